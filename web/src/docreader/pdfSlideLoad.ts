// Opens a PDF book for the slide show: its bytes (given, else fetched), the
// document through the studio's one pdf.js set-up with embedded code switched
// off, and the first slide drawn. A load that became stale releases what it
// opened and answers null.
import { loadPdfJs, pdfDocumentOptions } from '../shared/pdfLoaders'
import type { PdfDoc } from '../pdfreader/pdfTypes'
import { createPdfSlideShow, type PdfSlideHooks, type PdfSlideShow } from './pdfSlideShow'

export interface PdfSlides {
  show: PdfSlideShow
  release: () => void
}
interface PdfBook {
  fileUrl: string
  sourceBytes?: Uint8Array | null
  pageCount?: number
}
type Maybe<T> = { [K in keyof T]: T[K] | null }

export async function openPdfSlides(
  book: PdfBook,
  els: Maybe<{ viewport: HTMLElement; stage: HTMLElement; container: HTMLElement; fx: HTMLElement }>,
  hooks: PdfSlideHooks,
  startFor: (count: number) => number,
  effect: string,
  stale: () => boolean,
): Promise<PdfSlides | null> {
  const { viewport, stage, container, fx } = els
  let bytes: Uint8Array
  if (book.sourceBytes && book.sourceBytes.length) bytes = book.sourceBytes.slice()
  else {
    const res = await fetch(book.fileUrl)
    if (!res.ok) throw new Error(`无法读取文档文件 (${res.status})。`)
    bytes = new Uint8Array(await res.arrayBuffer())
  }
  if (stale()) return null
  const pdfjs = await loadPdfJs()
  if (!viewport || !stage || !container || !fx) throw new Error('PDF 演示区域未准备完成。')
  const task = pdfjs.getDocument({ ...pdfDocumentOptions(bytes), isEvalSupported: false })
  let doc: PdfDoc | null = null
  let show: PdfSlideShow | null = null
  const release = () => {
    show?.destroy()
    show = null
    void doc?.destroy().catch(() => {})
    void task.destroy().catch(() => {})
  }
  try {
    doc = await task.promise
    if (stale()) return (release(), null)
    const count = doc.numPages || Math.max(0, Math.round(Number(book.pageCount) || 0))
    if (!count) throw new Error('这份 PDF 没有可显示的页面。')
    show = createPdfSlideShow({ viewport, stage, container, fx }, hooks)
    show.setEffect(effect)
    await show.open(doc, count, startFor(count))
    if (stale()) return (release(), null)
    const opened = show
    return { show: opened, release }
  } catch (e) {
    release()
    throw e
  }
}
