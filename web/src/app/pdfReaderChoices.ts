// The reader remembered for each PDF-backed book, and the default reader.

export type PdfReaderChoice = 'pdf' | 'flip' | 'slides' | 'ask'
export const PDF_READER_CHOICES_KEY = 'qv-daverazez.pdfReaderChoices.v1'
export const DEFAULT_PDF_READER_KEY = 'qv-daverazez.defaultPdfReader'

const valid = (v: unknown): v is PdfReaderChoice => v === 'pdf' || v === 'flip' || v === 'slides' || v === 'ask'

function readMap(): Record<string, PdfReaderChoice> {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(PDF_READER_CHOICES_KEY) ?? '{}')
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return {}
    return Object.fromEntries(Object.entries(parsed).filter(([, v]) => valid(v))) as Record<string, PdfReaderChoice>
  } catch {
    return {}
  }
}

export function rememberedPdfReader(bookId: string): PdfReaderChoice | undefined {
  const v = readMap()[bookId]
  return v && v !== 'ask' ? v : undefined
}

export function rememberPdfReader(bookId: string, choice: PdfReaderChoice): void {
  const map = readMap()
  if (choice === 'ask') delete map[bookId]
  else map[bookId] = choice
  try { localStorage.setItem(PDF_READER_CHOICES_KEY, JSON.stringify(map)) } catch { /* storage unavailable */ }
}

export function defaultPdfReader(): PdfReaderChoice {
  try {
    const v = localStorage.getItem(DEFAULT_PDF_READER_KEY)
    return valid(v) ? v : 'ask'
  } catch {
    return 'ask'
  }
}

export function setDefaultPdfReader(choice: PdfReaderChoice): void {
  try { localStorage.setItem(DEFAULT_PDF_READER_KEY, choice) } catch { /* storage unavailable */ }
}
