// Printing from the reader: the pages of a request are prepared one at a time
// (loaded, copied onto white, encoded as PNG, then released) and handed to the
// print dialog through a portal in the reader's own document.
import { codedError } from '../../shared/coded-error.js'
import { hostEnvironment } from '../../shared/host-bridge.js'
import { hideLoadingOverlay, setLoadingStatus, showLoadingOverlay } from '../../shared/loading-screen.js'
import { showMessage } from '../../shared/message.js'
import { getRuntimeBaseUrl } from '../../shared/runtime-url.js'
import { formatUiText } from '../../ui/host-shell.js'
import { buildPrintDocument, pagesToPrint, printImageSize, printPaper } from './print-pages.js'
import { PrintHandoff } from './print-handoff.js'

const ATTEMPTS = 3
const PASSES = 3
const passWait = (pass) => Math.min(900, 120 * pass)
const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

/** The best canvas of a page right now: detail, base, or the record's own. */
function bestCanvas(source, page) {
  const c = source.ensurePageCanvas?.(page, 'detail') ?? source.ensurePageCanvas?.(page, 'base') ?? source.getRecord(page)?.canvas
  const w = c?.naturalWidth || c?.width
  const h = c?.naturalHeight || c?.height
  return c && w > 1 && h > 1 ? { canvas: c, width: w, height: h } : null
}

/** Copies a page onto white, at most 2400 pixels on its long edge, as a PNG blob. */
async function encodePage({ canvas, width, height }) {
  const size = printImageSize(width, height)
  const out = document.createElement('canvas')
  out.width = size.width
  out.height = size.height
  const ctx = out.getContext('2d')
  if (!ctx) throw new Error('no 2d context')
  ctx.fillStyle = '#fff'
  ctx.fillRect(0, 0, size.width, size.height)
  ctx.imageSmoothingEnabled = true
  ctx.imageSmoothingQuality = 'high'
  ctx.drawImage(canvas, 0, 0, size.width, size.height)
  const blob = await new Promise((resolve) => out.toBlob(resolve, 'image/png'))
  out.width = 0
  out.height = 0
  if (!blob) throw new Error('encoding failed')
  return { blob, ...size }
}

const blobToDataUrl = (blob) =>
  new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(String(reader.result))
    reader.onerror = () => reject(reader.error)
    reader.readAsDataURL(blob)
  })

export class PrintController {
  constructor(app) {
    this.app = app
    this.handoff = null
    this.last = { mode: 'current', range: '' }
    this.busy = false
  }

  #pushState(extra = {}) {
    const app = this.app
    app.shell?.setPrintState?.({ mode: this.last.mode, range: this.last.range, busy: this.busy, ...extra })
  }

  /** Prepares one page: three attempts (the second prefers base), each trying both qualities in up to three passes. */
  async #preparePage(page) {
    const source = this.app.pageSource
    for (let attempt = 0; attempt < ATTEMPTS; attempt += 1) {
      const preferred = attempt === 1 ? 'base' : 'detail'
      const order = [preferred, preferred === 'base' ? 'detail' : 'base']
      for (let pass = 1; pass <= PASSES; pass += 1) {
        for (const quality of order) {
          try {
            await source.ensurePage(page, { quality })
            const best = bestCanvas(source, page)
            if (best) return await encodePage(best)
          } catch {
            // try the other quality, then the next pass
          }
        }
        await sleep(passWait(pass))
      }
    }
    throw codedError('printPagePrepareFailed', { page })
  }

  /** Decoded pages other than the current spread's go as soon as their image is made. */
  #releasePages() {
    const keep = this.app.currentActualPages?.() ?? []
    this.app.pageSource?.trimLoadedVariants?.(keep, { qualities: ['base', 'detail'], retainedReadyImageLimits: { base: 8, detail: 4 } })
  }

  /** Answers success; failures are shown in the message box. */
  async print(request = {}) {
    const app = this.app
    const { mode, pages, errorKey } = pagesToPrint(request, { currentPages: app.currentActualPages(), total: app.totalPages })
    this.last = { mode, range: typeof request.range === 'string' ? request.range : '' }
    if (errorKey) {
      this.#pushState()
      showMessage(app.t(errorKey), { kind: 'toast', tone: 'error', autoHideMs: 3200 })
      return false
    }
    this.#teardown()
    this.busy = true
    app.printing = true
    this.#pushState()
    showLoadingOverlay()
    setLoadingStatus(app.t('printPreparingPages'))
    const objectUrls = []
    try {
      const inline = hostEnvironment().hasStub
      const images = []
      for (const page of pages) {
        const { blob, width, height } = await this.#preparePage(page)
        let url
        if (inline) url = await blobToDataUrl(blob)
        else {
          url = URL.createObjectURL(blob)
          objectUrls.push(url)
        }
        images.push({ page, url, width, height })
        this.#releasePages()
      }
      const html = buildPrintDocument({
        pages: images,
        title: app.config.title || app.t('printPreviewTitle'),
        baseHref: getRuntimeBaseUrl(),
        altOf: (page) => `第 ${page} 页`,
      })
      const handoff = new PrintHandoff(window, { onCleanup: () => this.handoff === handoff && (this.handoff = null) })
      this.handoff = handoff
      await handoff.open(html, { objectUrls, landscape: printPaper(images[0]).landscape })
      return true
    } catch (error) {
      this.handoff?.cleanup()
      for (const url of objectUrls) URL.revokeObjectURL(url)
      const text = error?.code ? formatUiText(app.language, error.code, error.details ?? {}) : app.t('printPrepareFailed')
      showMessage(text, { kind: 'toast', tone: 'error', autoHideMs: 4000 })
      return false
    } finally {
      this.busy = false
      app.printing = false
      this.#pushState()
      hideLoadingOverlay()
      setTimeout(() => !app.destroyed && app.trimPageCache?.(), 360)
    }
  }

  #teardown() {
    this.handoff?.cleanup()
    this.handoff = null
  }

  /** The reader closes: nothing of a print may stay. */
  dispose() {
    this.#teardown()
  }
}
