// Draws and encodes PDF pages off the page's thread: pdf.js runs here on its
// own copy of the document and draws into an OffscreenCanvas, and each image
// is encoded where it was drawn, so no pixels are read back or copied between
// threads. Several of these work on different pages at once.
import { ensureStreamIteration } from '../shared/streamIteration'
import * as pdfjs from 'pdfjs-dist'
import { encodePageImage, type PageImageExt } from './pageImageFormat'

export interface RenderWorkerOpen {
  kind: 'open'
  bytes: ArrayBuffer
  workerSrc: string
  options: Record<string, unknown>
}
export interface RenderWorkerPage {
  kind: 'page'
  page: number
  longSide: number
  pixelBudget: number
  minScale: number
  maxScale: number
  jpegTryBytes: number
  jpegQuality: number
}
export type RenderWorkerRequest = RenderWorkerOpen | RenderWorkerPage

export type RenderWorkerReply =
  | { kind: 'opened'; ok: true; pageCount: number }
  | { kind: 'page'; ok: true; page: number; bytes: ArrayBuffer; width: number; height: number; ext: PageImageExt }
  | { kind: 'opened' | 'page'; ok: false; page?: number; error: string; stage: 'open' | 'render' | 'encode' }

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<RenderWorkerRequest>) => void) | null
  postMessage: (m: RenderWorkerReply, t?: Transferable[]) => void
  fonts?: unknown
}

// pdf.js makes its scratch canvases through this: there is no document here.
class OffscreenCanvasFactory {
  create(width: number, height: number) {
    if (width <= 0 || height <= 0) throw new Error('Invalid canvas size')
    const canvas = new OffscreenCanvas(width, height)
    return { canvas, context: canvas.getContext('2d', { willReadFrequently: true }) }
  }
  reset(target: { canvas: OffscreenCanvas | null }, width: number, height: number) {
    if (!target.canvas) throw new Error('Canvas is not specified')
    target.canvas.width = width
    target.canvas.height = height
  }
  destroy(target: { canvas: OffscreenCanvas | null; context: unknown }) {
    if (target.canvas) target.canvas.width = target.canvas.height = 0
    target.canvas = null
    target.context = null
  }
}

// SVG filters (transfer functions, high-contrast modes) need a document; pages draw without them, as pdf.js
// does wherever it has none.
class NoFilterFactory {
  addFilter() {
    return 'none'
  }
  addHCMFilter() {
    return 'none'
  }
  addAlphaFilter() {
    return 'none'
  }
  addLuminosityFilter() {
    return 'none'
  }
  addHighlightHCMFilter() {
    return 'none'
  }
  destroy() {}
}

const message = (e: unknown) => (e instanceof Error ? e.message : String(e ?? ''))

let doc: pdfjs.PDFDocumentProxy | null = null
const canvas = typeof OffscreenCanvas === 'undefined' ? null : new OffscreenCanvas(1, 1)

async function open({ bytes, workerSrc, options }: RenderWorkerOpen): Promise<void> {
  try {
    ensureStreamIteration()
    // pdf.js looks for its parsing worker through `window`, which a worker lacks: it gets its port here.
    pdfjs.GlobalWorkerOptions.workerPort = new Worker(workerSrc, { type: 'module' })
    const fonts = scope.fonts
    doc = await pdfjs.getDocument({
      ...options,
      data: new Uint8Array(bytes),
      // cMaps, fonts and decoders are fetched by pdf.js's own worker (their addresses are absolute).
      useWorkerFetch: true,
      CanvasFactory: OffscreenCanvasFactory,
      FilterFactory: NoFilterFactory,
      // Embedded fonts load into this worker's own font set; without one, glyphs are drawn as paths.
      ...(fonts ? { ownerDocument: { fonts } } : { disableFontFace: true }),
    } as Parameters<typeof pdfjs.getDocument>[0]).promise
    scope.postMessage({ kind: 'opened', ok: true, pageCount: doc.numPages })
  } catch (e) {
    scope.postMessage({ kind: 'opened', ok: false, error: message(e), stage: 'open' })
  }
}

async function render(r: RenderWorkerPage): Promise<void> {
  let stage: 'render' | 'encode' = 'render'
  try {
    if (!doc || !canvas) throw new Error('no document')
    const ctx = canvas.getContext('2d', { alpha: false })
    if (!ctx) throw new Error('no 2d context')
    const page = await doc.getPage(r.page)
    try {
      const unit = page.getViewport({ scale: 1 })
      const w = unit.width
      const h = unit.height
      const scale = Math.max(
        r.minScale,
        Math.min(r.longSide / Math.max(1, w, h), Math.sqrt(r.pixelBudget / Math.max(1, w * h)), r.maxScale),
      )
      const viewport = page.getViewport({ scale })
      canvas.width = Math.max(1, Math.round(viewport.width))
      canvas.height = Math.max(1, Math.round(viewport.height))
      ctx.setTransform(1, 0, 0, 1, 0, 0)
      ctx.imageSmoothingEnabled = true
      ctx.imageSmoothingQuality = 'high'
      ctx.fillStyle = '#ffffff'
      ctx.fillRect(0, 0, canvas.width, canvas.height)
      await page.render({
        canvas: canvas as unknown as HTMLCanvasElement,
        canvasContext: ctx as unknown as CanvasRenderingContext2D,
        viewport,
      }).promise
    } finally {
      page.cleanup()
    }
    stage = 'encode'
    const image = await encodePageImage((type, quality) => canvas.convertToBlob({ type, quality }), r)
    if (!image) throw new Error('no image')
    const { blob, ext } = image
    const bytes = await blob.arrayBuffer()
    scope.postMessage({ kind: 'page', ok: true, page: r.page, bytes, width: canvas.width, height: canvas.height, ext }, [bytes])
  } catch (e) {
    scope.postMessage({ kind: 'page', ok: false, page: r.page, error: message(e), stage })
  }
}

// Requests are handled one after the other, in the order they came.
let queue: Promise<void> = Promise.resolve()
scope.onmessage = (e) => {
  const request = e.data
  queue = queue.then(() => (request.kind === 'open' ? open(request) : render(request)))
}
