// Renders PDF pages into base and detail images for the instant-open cache
// and the exports. Where the engine can, workers draw and encode whole pages
// on several cores (pdfRenderWorkers.ts); else one canvas serves every page
// here, and drawn pages are encoded by workers while the next page is drawn.
import { loadPdfJs, pdfDocumentOptions } from '../shared/pdfLoaders'
import { PageImageEncoders } from './pageImageEncoders'
import { encodePageImage, PAGE_IMAGE_RULE } from './pageImageFormat'
import { PageRenderFailure, PdfRenderWorkers, type WorkerTask } from './pdfRenderWorkers'

export const PDF_BASE_LONG_SIDE = 2000
export const PDF_DETAIL_LONG_SIDE = 2800
export const PDF_PIXEL_BUDGET = 4_200_000
const MAX_SCALE = 8
const MIN_SCALE = 0.05

export interface RenderedPdfPage {
  base: Uint8Array
  baseWidth: number
  baseHeight: number
  baseExt: 'png' | 'jpg'
  detail: Uint8Array
  detailWidth: number
  detailHeight: number
  detailExt: 'png' | 'jpg'
}

export interface RenderPdfOptions {
  maxPages?: number
  includeDetail?: boolean
  onProgress?: (text: string, fraction: number) => void
}

export function renderScale(longSide: number, w: number, h: number): number {
  return Math.max(MIN_SCALE, Math.min(longSide / Math.max(1, w, h), Math.sqrt(PDF_PIXEL_BUDGET / Math.max(1, w * h)), MAX_SCALE))
}

function canvasBlob(canvas: HTMLCanvasElement, type: string, quality?: number): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob(resolve, type, quality))
}

// Below this many pages the workers' start costs more than they save (a cover, a first page).
const WORKER_PAGES = 3

interface EncodedImage {
  bytes: Uint8Array
  width: number
  height: number
  ext: 'png' | 'jpg'
}

const message = (e: unknown) => (e instanceof Error ? e.message : String(e ?? ''))
const progressText = (f: number, n: number) => `正在渲染第 ${f}/${n} 页（导出时生成页面图，页数多时会慢）…`
const renderFailure = (f: number, text: string) => new Error(`PDF 第 ${f} 页渲染失败：${text || '画布不可用'}`)
const RENDER_FAILURE_TEXT = /no render capability|canvas|getContext|Cannot read properties/i

/** Every page drawn and encoded by workers; null where the engine cannot draw pdf.js pages in a worker. */
async function renderInWorkers(
  src: Uint8Array,
  wanted: number,
  options: RenderPdfOptions,
  workerSrc: string,
): Promise<RenderedPdfPage[] | null> {
  const { data: _data, ...docOptions } = pdfDocumentOptions(new Uint8Array(0))
  const workers = await PdfRenderWorkers.open(src, workerSrc, docOptions, wanted)
  if (!workers) return null
  try {
    const shared = {
      pixelBudget: PDF_PIXEL_BUDGET,
      minScale: MIN_SCALE,
      maxScale: MAX_SCALE,
      ...PAGE_IMAGE_RULE,
    }
    const withDetail = options.includeDetail !== false
    const tasks: WorkerTask[] = []
    for (let f = 1; f <= wanted; f++) {
      tasks.push({ page: f, longSide: PDF_BASE_LONG_SIDE, ...shared })
      if (withDetail) tasks.push({ page: f, longSide: PDF_DETAIL_LONG_SIDE, ...shared })
    }
    let images
    try {
      images = await workers.run(tasks, (i) => {
        const f = tasks[i].page
        if (tasks[i].longSide === PDF_BASE_LONG_SIDE) options.onProgress?.(progressText(f, wanted), (f - 1) / wanted)
      })
    } catch (e) {
      if (!(e instanceof PageRenderFailure)) throw e
      if (e.stage === 'encode') throw new Error('画布导出 PNG 失败，无法渲染 PDF 页面。')
      if (RENDER_FAILURE_TEXT.test(e.message)) throw renderFailure(e.page, e.message)
      throw new Error(e.message)
    }
    const step = withDetail ? 2 : 1
    const pages: RenderedPdfPage[] = []
    for (let f = 1; f <= wanted; f++) {
      const base = images[(f - 1) * step]
      const detail = images[(f - 1) * step + step - 1]
      if (base.bytes.length === 0 || detail.bytes.length === 0) throw new Error(`PDF 第 ${f} 页渲染结果为空。`)
      pages.push({
        base: base.bytes,
        baseWidth: base.width,
        baseHeight: base.height,
        baseExt: base.ext,
        detail: detail.bytes,
        detailWidth: detail.width,
        detailHeight: detail.height,
        detailExt: detail.ext,
      })
    }
    return pages
  } finally {
    workers.dispose()
  }
}
const isPasswordError = (text: string) => /password|encrypt|密码|加密/i.test(text)

export async function renderPdfPages(
  bytes: Uint8Array | ArrayBuffer,
  options: RenderPdfOptions = {},
): Promise<{ pageCount: number; pages: RenderedPdfPage[] }> {
  const src = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes)
  if (src.length === 0) throw new Error('PDF 数据为空，无法渲染页面。')
  const pdfjs = await loadPdfJs()
  let doc: Awaited<ReturnType<typeof pdfjs.getDocument>['promise']> | null = null
  const canvas = document.createElement('canvas')
  let encoders: PageImageEncoders | null = null
  const pending: { base: Promise<EncodedImage>; detail: Promise<EncodedImage> }[] = []
  try {
    try {
      // The worker takes the buffer over: hand it a copy.
      doc = await pdfjs.getDocument(pdfDocumentOptions(src.slice())).promise
    } catch (e) {
      if (isPasswordError(message(e))) throw new Error(`PDF 受密码保护，无法渲染页面：${message(e)}`)
      throw e
    }
    const pageCount = doc.numPages
    const wanted = options.maxPages && options.maxPages > 0 ? Math.min(options.maxPages, pageCount) : pageCount
    if (wanted === 0) return { pageCount, pages: [] }
    const ctx = canvas.getContext('2d', { alpha: false })
    if (!ctx) throw new Error('无法创建 PDF 渲染画布。')
    if (wanted >= WORKER_PAGES) {
      const pages = await renderInWorkers(src, wanted, options, new URL(pdfjs.GlobalWorkerOptions.workerSrc, location.href).href)
      if (pages) return { pageCount, pages }
    }
    encoders = wanted >= WORKER_PAGES ? await PageImageEncoders.create() : null
    let failure: unknown = null
    for (let f = 1; f <= wanted; f++) {
      if (failure) throw failure
      options.onProgress?.(progressText(f, wanted), (f - 1) / wanted)
      const page = await doc.getPage(f)
      try {
        const unit = page.getViewport({ scale: 1 })
        const draw = async (longSide: number): Promise<{ encoding: Promise<EncodedImage> }> => {
          const viewport = page.getViewport({ scale: renderScale(longSide, unit.width, unit.height) })
          canvas.width = Math.max(1, Math.round(viewport.width))
          canvas.height = Math.max(1, Math.round(viewport.height))
          ctx.setTransform(1, 0, 0, 1, 0, 0)
          ctx.imageSmoothingEnabled = true
          ctx.imageSmoothingQuality = 'high'
          ctx.fillStyle = '#ffffff'
          ctx.fillRect(0, 0, canvas.width, canvas.height)
          try {
            await page.render({ canvas, canvasContext: ctx, viewport }).promise
          } catch (e) {
            const text = message(e)
            if (RENDER_FAILURE_TEXT.test(text)) throw renderFailure(f, text)
            throw e
          }
          const width = canvas.width
          const height = canvas.height
          if (encoders) {
            const { answer } = await encoders.encode(canvas, PAGE_IMAGE_RULE.jpegTryBytes, PAGE_IMAGE_RULE.jpegQuality)
            const encoding = answer.then(
              ({ bytes: out, ext }): EncodedImage => {
                if (out.length === 0) throw new Error(`PDF 第 ${f} 页渲染结果为空。`)
                return { bytes: out, width, height, ext }
              },
              (): EncodedImage => {
                throw new Error('画布导出 PNG 失败，无法渲染 PDF 页面。')
              },
            )
            // A failure ends the rendering at the next page rather than after the last.
            encoding.catch((e) => (failure ??= e))
            return { encoding }
          }
          const image = await encodePageImage((type, quality) => canvasBlob(canvas, type, quality), PAGE_IMAGE_RULE)
          if (!image) throw new Error('画布导出 PNG 失败，无法渲染 PDF 页面。')
          const { blob, ext } = image
          const out = new Uint8Array(await blob.arrayBuffer())
          if (out.length === 0) throw new Error(`PDF 第 ${f} 页渲染结果为空。`)
          return { encoding: Promise.resolve<EncodedImage>({ bytes: out, width, height, ext }) }
        }
        const base = (await draw(PDF_BASE_LONG_SIDE)).encoding
        const detail = options.includeDetail === false ? base : (await draw(PDF_DETAIL_LONG_SIDE)).encoding
        pending.push({ base, detail })
      } finally {
        page.cleanup()
      }
      await new Promise((r) => setTimeout(r, 0))
    }
    const pages: RenderedPdfPage[] = []
    for (const p of pending) {
      const base = await p.base
      const detail = await p.detail
      pages.push({
        base: base.bytes,
        baseWidth: base.width,
        baseHeight: base.height,
        baseExt: base.ext,
        detail: detail.bytes,
        detailWidth: detail.width,
        detailHeight: detail.height,
        detailExt: detail.ext,
      })
    }
    return { pageCount, pages }
  } catch (e) {
    const text = message(e)
    if (isPasswordError(text) && !text.startsWith('PDF 受密码保护')) throw new Error(`PDF 受密码保护，无法渲染页面：${text}`)
    throw e
  } finally {
    // Encodings still under way end before their workers do.
    await Promise.allSettled(pending.flatMap((p) => [p.base, p.detail]))
    encoders?.dispose()
    canvas.width = 0
    canvas.height = 0
    try {
      await doc?.destroy()
    } catch {
      /* already gone */
    }
  }
}
