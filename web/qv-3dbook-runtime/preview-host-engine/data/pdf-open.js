// Opening a PDF with pdf.js: the library, its worker, character maps, fonts
// and decoders all come from the runtime's own files.
import { codedError } from '../shared/coded-error.js'
import { adjustLegacyAssetPath, getRuntimeBaseUrl, resolveRuntimeUrl } from '../shared/runtime-url.js'

/** Loads pdf.js from the runtime's own files and opens the PDF (inline base64 or a URL). */
export async function openPdfDocument(pdfBase64, pdfUrl) {
  const base = getRuntimeBaseUrl()
  const libUrl = resolveRuntimeUrl('../preview-host-engine/libs/pdfjs/pdf.min.mjs', base)
  let pdfjs
  try {
    pdfjs = await import(/* @vite-ignore */ libUrl)
  } catch (cause) {
    const error = codedError('pageSourceUnavailable', {}, `pdf.js could not be loaded: ${cause?.message ?? cause}`)
    error.cause = cause
    throw error
  }
  pdfjs.GlobalWorkerOptions.workerSrc = resolveRuntimeUrl('../preview-host-engine/libs/pdfjs/pdf.worker.min.js', base)
  const params = {
    cMapUrl: resolveRuntimeUrl('../preview-host-engine/libs/pdfjs/cmaps/', base),
    cMapPacked: true,
    standardFontDataUrl: resolveRuntimeUrl('../preview-host-engine/libs/pdfjs/standard_fonts/', base),
    wasmUrl: resolveRuntimeUrl('../preview-host-engine/libs/pdfjs/wasm/', base),
  }
  if (pdfBase64) {
    const b64 = pdfBase64.replace(/^data:application\/pdf;base64,/i, '')
    const binary = atob(b64)
    const data = new Uint8Array(binary.length)
    for (let i = 0; i < binary.length; i += 1) data[i] = binary.charCodeAt(i)
    params.data = data
  } else {
    params.url = resolveRuntimeUrl(adjustLegacyAssetPath(pdfUrl), base)
  }
  let doc
  try {
    doc = await pdfjs.getDocument(params).promise
  } catch (cause) {
    const error = codedError('pageSourceUnavailable', {}, cause?.message ?? String(cause))
    error.cause = cause
    throw error
  }
  if (!doc.numPages) throw codedError('pdfNoPages')
  return doc
}
