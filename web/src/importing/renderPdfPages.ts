// Renders PDF pages into base and detail images for the instant-open cache
// and the exports; one canvas serves every page. Where the page can, drawn
// pages are encoded by workers while the next page is drawn.
import { loadPdfJs, pdfDocumentOptions } from '../shared/pdfLoaders'
import { PageImageEncoders } from './pageImageEncoders'

export const PDF_BASE_LONG_SIDE = 2000
export const PDF_DETAIL_LONG_SIDE = 2800
export const PDF_PIXEL_BUDGET = 4_200_000
const MAX_SCALE = 8
const MIN_SCALE = 0.05
const JPEG_TRY_BYTES = 600_000
const JPEG_QUALITY = 0.86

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
    encoders = wanted >= WORKER_PAGES ? await PageImageEncoders.create() : null
    let failure: unknown = null
    for (let f = 1; f <= wanted; f++) {
      if (failure) throw failure
      options.onProgress?.(`正在渲染第 ${f}/${wanted} 页（导出时生成页面图，页数多时会慢）…`, (f - 1) / wanted)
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
            if (/no render capability|canvas|getContext|Cannot read properties/i.test(text)) {
              throw new Error(`PDF 第 ${f} 页渲染失败：${text || '画布不可用'}`)
            }
            throw e
          }
          const width = canvas.width
          const height = canvas.height
          if (encoders) {
            const { answer } = await encoders.encode(canvas, JPEG_TRY_BYTES, JPEG_QUALITY)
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
          const png = await canvasBlob(canvas, 'image/png')
          if (!png) throw new Error('画布导出 PNG 失败，无法渲染 PDF 页面。')
          let blob = png
          let ext: 'png' | 'jpg' = 'png'
          if (png.size > JPEG_TRY_BYTES) {
            const jpg = await canvasBlob(canvas, 'image/jpeg', JPEG_QUALITY)
            if (jpg && jpg.size > 0 && jpg.size < png.size) {
              blob = jpg
              ext = 'jpg'
            }
          }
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
