// Every page's text runs and links of a PDF, read by the flip-book runtime's own
// page reader, so a flip-book opened from page images searches, selects and
// follows links exactly as one read from the PDF does.
import { readPdfPageText } from '../../qv-3dbook-runtime/preview-host-engine/data/pdf-text.js'
import type { Obj } from '../bookfiles/packageText'

/** One page's text fields as the runtime's page-image manifest holds them. */
export interface PdfPageText {
  page: number
  textContent: string
  textItems: Obj[]
  annotations: Obj[]
}

/** What the reader needs of an open pdf.js document. */
export type PdfTextDocument = Parameters<typeof readPdfPageText>[0] & { numPages: number }

/** Reads pages 1..count (all by default); a page whose text cannot be read keeps empty fields. */
export async function readDocumentPageTexts(doc: PdfTextDocument, count = doc.numPages): Promise<PdfPageText[]> {
  const out: PdfPageText[] = []
  const last = Math.min(count, doc.numPages)
  for (let page = 1; page <= last; page++) {
    try {
      const t = await readPdfPageText(doc, page)
      out.push({ page, textContent: t.textContent, textItems: t.textItems, annotations: t.annotations })
    } catch (e) {
      console.warn('[open-cache] PDF 页面文字读取失败', page, e)
      out.push({ page, textContent: '', textItems: [], annotations: [] })
    }
  }
  return out
}

/** Opens the PDF with the studio's pdf.js and reads every page's text and links. */
export async function readPdfPageTexts(bytes: Uint8Array): Promise<PdfPageText[]> {
  const { loadPdfJs, pdfDocumentOptions } = await import('../shared/pdfLoaders')
  const pdfjs = await loadPdfJs()
  // The worker takes the buffer over: hand it a copy.
  const doc = await pdfjs.getDocument(pdfDocumentOptions(bytes.slice())).promise
  try {
    return await readDocumentPageTexts(doc as unknown as PdfTextDocument)
  } finally {
    void doc.destroy()
  }
}
