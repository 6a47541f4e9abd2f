// How a PDF-backed book opens: the reader remembered for each book and the
// default for books without one. "ask" (show the choice dialog) is never a
// stored value: it is the absence of an entry or of the default key.

export type PdfReaderMode = 'pdf' | 'flip' | 'slides'
export type PdfReaderChoice = PdfReaderMode | 'ask'

export const PDF_READER_CHOICES_KEY = 'qv-daverazez.pdfReaderChoices.v1'
export const PDF_READER_DEFAULT_KEY = 'qv-daverazez.pdfReaderDefault.v1'
/** Where earlier versions kept the default reader (also "ask" as a value). */
export const LEGACY_PDF_READER_DEFAULT_KEY = 'qv-daverazez.defaultPdfReader'

export const isPdfReaderMode = (v: unknown): v is PdfReaderMode => v === 'pdf' || v === 'flip' || v === 'slides'

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage
  } catch {
    return null
  }
}

function readMap(): Record<string, PdfReaderMode> {
  try {
    const parsed: unknown = JSON.parse(storage()?.getItem(PDF_READER_CHOICES_KEY) ?? '{}')
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return {}
    return Object.fromEntries(Object.entries(parsed).filter(([, v]) => isPdfReaderMode(v))) as Record<string, PdfReaderMode>
  } catch {
    return {}
  }
}

function writeMap(map: Record<string, PdfReaderMode>): void {
  try {
    storage()?.setItem(PDF_READER_CHOICES_KEY, JSON.stringify(map))
  } catch {
    /* write failures are ignored */
  }
}

/** Moves the default of earlier versions to its key; a stored "ask" simply goes. */
export function migratePdfReaderDefault(): void {
  const s = storage()
  if (!s) return
  try {
    const old = s.getItem(LEGACY_PDF_READER_DEFAULT_KEY)
    if (old === null) return
    if (isPdfReaderMode(old) && !isPdfReaderMode(s.getItem(PDF_READER_DEFAULT_KEY))) s.setItem(PDF_READER_DEFAULT_KEY, old)
    s.removeItem(LEGACY_PDF_READER_DEFAULT_KEY)
  } catch {
    /* storage unavailable: the old value stays for the next start */
  }
}

export function getPdfReaderChoice(bookId: string): PdfReaderChoice {
  return readMap()[bookId] ?? 'ask'
}

export function setPdfReaderChoices(bookIds: readonly string[], mode: PdfReaderChoice): void {
  const ids = bookIds.filter((id) => typeof id === 'string' && id !== '')
  if (!ids.length) return
  const map = readMap()
  for (const id of ids) {
    if (isPdfReaderMode(mode)) map[id] = mode
    else delete map[id]
  }
  writeMap(map)
}

export function setPdfReaderChoice(bookId: string, mode: PdfReaderChoice): void {
  const map = readMap()
  if (isPdfReaderMode(mode)) map[bookId] = mode
  else delete map[bookId]
  writeMap(map)
}

export function getDefaultPdfReader(): PdfReaderChoice {
  migratePdfReaderDefault()
  try {
    const v = storage()?.getItem(PDF_READER_DEFAULT_KEY)
    return isPdfReaderMode(v) ? v : 'ask'
  } catch {
    return 'ask'
  }
}

export function setDefaultPdfReader(mode: PdfReaderChoice): void {
  migratePdfReaderDefault()
  try {
    if (isPdfReaderMode(mode)) storage()?.setItem(PDF_READER_DEFAULT_KEY, mode)
    else storage()?.removeItem(PDF_READER_DEFAULT_KEY)
  } catch {
    /* write failures are ignored */
  }
}

export function resolvePdfReader(bookId: string, useDefault = true): PdfReaderChoice {
  const own = getPdfReaderChoice(bookId)
  if (own !== 'ask') return own
  return useDefault ? getDefaultPdfReader() : 'ask'
}
