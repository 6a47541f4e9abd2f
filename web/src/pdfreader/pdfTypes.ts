// pdf.js types the reader's pieces share, and the book the reader is given.
import type { loadPdfJs } from '../shared/pdfLoaders'

export type PdfJs = Awaited<ReturnType<typeof loadPdfJs>>
export type PdfDoc = Awaited<ReturnType<PdfJs['getDocument']>['promise']>
export type PdfPage = Awaited<ReturnType<PdfDoc['getPage']>>
export type PdfViewport = ReturnType<PdfPage['getViewport']>

export interface PdfReaderBook {
  kind?: string
  bookId?: string
  title?: string
  author?: string
  sourceBytes?: Uint8Array | null
  pdfUrl?: string
  pageCount?: number
  chapters?: { title: string; page?: number; depth?: number }[]
}

export const isCancel = (e: unknown) => {
  const err = e as { name?: unknown; message?: unknown } | null
  return !!err && (err.name === 'RenderingCancelledException' || /cancel/i.test(String(err.message ?? '')))
}
export const messageOf = (e: unknown) => (e instanceof Error && e.message ? e.message : typeof e === 'string' ? e : '')
