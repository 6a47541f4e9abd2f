// "[pdf]" console lines of the reader, written only while diagnostics are on:
// a "pdfdebug" query parameter, "1" under "qv-pdf-debug", or a page served
// over http from this machine. Asked at every line; it never changes behaviour.

export const PDF_DEBUG_KEY = 'qv-pdf-debug'

export function pdfDiagnosticsEnabled(): boolean {
  try {
    const loc = window.location
    if (new URLSearchParams(loc.search).has('pdfdebug')) return true
    if (loc.protocol === 'http:' && (loc.hostname === 'localhost' || loc.hostname === '127.0.0.1')) return true
  } catch {
    /* no location */
  }
  try {
    return localStorage.getItem(PDF_DEBUG_KEY) === '1'
  } catch {
    return false
  }
}

export function pdfLog(step: string, ...details: unknown[]): void {
  if (!pdfDiagnosticsEnabled()) return
  console.info('[pdf] ' + step, ...details)
}
