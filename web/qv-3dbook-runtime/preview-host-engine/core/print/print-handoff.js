// Hands a prepared print document to the web view's print dialog. The page
// images go into a portal element of the reader's own document, with style
// sheets that show only the portal on paper; everything is removed again on
// the return from the dialog, on failure, and when the reader page goes away.
// It never touches the embedding page: the reader may be closed mid-print and
// nothing it made may stay behind there.
import { codedError } from '../../shared/coded-error.js'
import { hideLoadingOverlay } from '../../shared/loading-screen.js'

export const PORTAL_TAG = 'qv-preview-print-portal'
export const PRINT_TIMING = {
  imageTimeoutMs: 15000,
  finalCleanupMs: 600000,
  fallbackHideMs: 8000,
  pollMs: 100,
  pollForMs: 10000,
  blockedMs: 400,
  unblockedHideMs: 1500,
  returnCleanupMs: 320,
}

const HIDDEN_PORTAL =
  'position: fixed; inset: 0; overflow: hidden; pointer-events: none; opacity: 0; visibility: hidden; z-index: -1; background: #fff;'

const ISOLATION_RULES = `
html, body { position: static !important; width: auto !important; height: auto !important; min-height: 0 !important;
  margin: 0 !important; padding: 0 !important; transform: none !important; overflow: visible !important;
  clip-path: none !important; background: #fff !important; }
#qv-preview-loading { display: none !important; }
body > :not(${PORTAL_TAG}) { display: none !important; }
${PORTAL_TAG} { position: static !important; display: block !important; width: 100% !important; height: auto !important;
  overflow: visible !important; visibility: visible !important; opacity: 1 !important; z-index: auto !important; }`

const RECOVERY_RULES = `
${PORTAL_TAG} { visibility: hidden !important; pointer-events: none !important; z-index: -2147483647 !important; }
body > :not(${PORTAL_TAG}) { visibility: visible !important; pointer-events: auto !important; }`

const captureRules = (landscape) => `@media screen {
${PORTAL_TAG} { position: fixed !important; inset: 0 !important; opacity: 0 !important; visibility: hidden !important;
  pointer-events: none !important; z-index: -2147483647 !important; }
${PORTAL_TAG} .qv-print-page { width: ${landscape ? 297 : 210}mm !important; height: ${landscape ? 210 : 297}mm !important; }
}`

const wait = (win, ms) => new Promise((r) => win.setTimeout(r, ms))
const frame = (win) => new Promise((r) => win.requestAnimationFrame(() => r()))

/** One print hand-off; `open` resolves once the print call returned. */
export class PrintHandoff {
  constructor(win = window, { timing = PRINT_TIMING, onCleanup } = {}) {
    this.win = win
    this.doc = win.document
    this.timing = timing
    this.onCleanup = onCleanup
    this.timers = new Set()
    this.offs = []
    this.sheets = {}
    this.portal = null
    this.saved = []
    this.started = false
    this.returned = false
    this.printActive = false
    this.hidden = false
    this.done = false
    this.objectUrls = []
  }

  #later(fn, ms) {
    const id = this.win.setTimeout(() => {
      this.timers.delete(id)
      fn()
    }, ms)
    this.timers.add(id)
    return id
  }

  #listen(target, type, fn) {
    target?.addEventListener?.(type, fn)
    this.offs.push(() => target?.removeEventListener?.(type, fn))
  }

  #sheet(name, css, { media = '', disabled = false } = {}) {
    const style = this.doc.createElement('style')
    style.dataset.qvPrint = name
    if (media) style.media = media
    style.textContent = css
    this.doc.head.append(style)
    style.disabled = disabled
    this.sheets[name] = style
    return style
  }

  #record() {
    const nodes = [this.doc.documentElement, this.doc.body, ...this.doc.body.children]
    this.saved = nodes.map((node) => ({ node, style: node.getAttribute('style') }))
  }

  #restoreInline() {
    for (const { node, style } of this.saved) {
      if (node === this.portal) continue
      if (style === null) node.removeAttribute('style')
      else node.setAttribute('style', style)
    }
  }

  /** Builds the portal from the print document; answers once the dialog call returned. */
  async open(html, { objectUrls = [], landscape = false } = {}) {
    this.objectUrls = objectUrls
    const parsed = new DOMParser().parseFromString(html, 'text/html')
    if (!parsed.body || !this.doc.body) throw codedError('printUnsupported')
    this.#record()
    const portal = this.doc.createElement(PORTAL_TAG)
    portal.setAttribute('aria-hidden', 'true')
    portal.setAttribute('style', HIDDEN_PORTAL)
    portal.append(...[...parsed.body.childNodes].map((n) => this.doc.importNode(n, true)))
    this.portal = portal
    const pageRules = [...parsed.querySelectorAll('style')].map((s) => s.textContent).join('\n')
    this.#sheet('page', pageRules, { media: 'print' })
    this.#sheet('isolation', ISOLATION_RULES, { media: 'print' })
    this.#sheet('recovery', RECOVERY_RULES, { disabled: true })
    this.doc.body.append(portal)
    // The reader page going away takes everything of the print with it.
    this.#listen(this.win, 'pagehide', () => this.cleanup())
    this.#listen(this.win, 'unload', () => this.cleanup())

    await this.#imagesReady()
    if (this.done) return false
    await this.doc.fonts?.ready
    void this.doc.body.offsetHeight
    await frame(this.win)
    await frame(this.win)
    await wait(this.win, 120)
    if (this.done) return false
    this.#sheet('capture', captureRules(landscape))
    hideLoadingOverlay()
    await frame(this.win)
    if (this.done) return false
    this.#later(() => this.cleanup(), this.timing.finalCleanupMs)
    this.#bindLifecycle()
    this.#armFallback()
    this.win.focus?.()
    this.started = true
    this.#startPolling()
    const t0 = performance.now()
    try {
      this.win.print()
    } finally {
      this.returned = true
    }
    if (performance.now() - t0 >= this.timing.blockedMs) {
      // A modal dialog that has already closed.
      this.hide()
      this.#later(() => this.cleanup(), 0)
    } else {
      this.#later(() => !this.done && this.hide(), this.timing.unblockedHideMs)
    }
    return true
  }

  #imagesReady() {
    const images = [...this.portal.querySelectorAll('img')]
    return Promise.all(
      images.map(
        (img) =>
          new Promise((resolve, reject) => {
            const ok = () => img.complete && img.naturalWidth > 0
            if (ok()) return resolve(img.decode?.().catch(() => {}))
            let timer = 0
            const settle = () => {
              this.win.clearTimeout(timer)
              img.removeEventListener('load', settle)
              img.removeEventListener('error', settle)
              if (ok()) resolve(img.decode?.().catch(() => {}))
              else reject(codedError('printImageLoadFailed'))
            }
            img.addEventListener('load', settle)
            img.addEventListener('error', settle)
            timer = this.win.setTimeout(settle, this.timing.imageTimeoutMs)
          }),
      ),
    )
  }

  #bindLifecycle() {
    const w = this.win
    const media = w.matchMedia?.('print')
    const onMedia = () => this.#onPrintMedia(media.matches)
    if (media?.addEventListener) {
      media.addEventListener('change', onMedia)
      this.offs.push(() => media.removeEventListener('change', onMedia))
    }
    this.media = media
    this.#listen(w, 'afterprint', () => (this.returned ? this.#onReturn() : this.#armFallback()))
    this.#listen(w, 'focus', () => this.returned && this.#onReturn())
    this.#listen(this.doc, 'visibilitychange', () => this.returned && this.doc.visibilityState === 'visible' && this.#onReturn())
  }

  #startPolling() {
    const until = performance.now() + this.timing.pollForMs
    const poll = () => {
      if (this.done || performance.now() > until || !this.media) return
      if (this.doc.visibilityState !== 'hidden') this.#onPrintMedia(this.media.matches)
      this.#later(poll, this.timing.pollMs)
    }
    this.#later(poll, this.timing.pollMs)
  }

  #onPrintMedia(active) {
    if (!this.started || this.done) return
    if (active) {
      if (!this.printActive) this.#applyPrintInline()
      this.printActive = true
    } else if (this.printActive && this.returned) this.#onReturn()
  }

  /** The print state inline too, for a snapshot taken before the print rules apply. */
  #applyPrintInline() {
    for (const node of [this.doc.documentElement, this.doc.body]) {
      Object.assign(node.style, { background: '#fff', visibility: 'visible', width: 'auto', height: 'auto', margin: '0' })
    }
    for (const child of this.doc.body.children) {
      if (child === this.portal) continue
      Object.assign(child.style, { display: 'none', visibility: 'hidden', opacity: '0', pointerEvents: 'none' })
    }
    this.portal.setAttribute('style', 'position: static; display: block; visibility: visible; opacity: 1;')
  }

  #armFallback() {
    this.win.clearTimeout(this.fallback)
    this.timers.delete(this.fallback)
    this.fallback = this.#later(() => this.hide(), this.timing.fallbackHideMs)
  }

  #onReturn() {
    if (this.done || this.returning) return
    this.returning = true
    this.hide()
    this.#later(() => this.cleanup(), this.timing.returnCleanupMs)
  }

  /** The reader shows again; the portal stays until the clean-up. */
  hide() {
    if (this.done) return
    this.hidden = true
    const s = this.sheets
    if (s.recovery) s.recovery.disabled = false
    for (const name of ['page', 'isolation', 'capture']) if (s[name]) s[name].disabled = true
    this.#restoreInline()
    this.portal?.setAttribute('style', `${HIDDEN_PORTAL} display: none;`)
    this.win.clearTimeout(this.fallback)
  }

  /** Removes the portal, the style sheets and the listeners; safe to call more than once. */
  cleanup() {
    if (this.done) return
    this.done = true
    for (const id of this.timers) this.win.clearTimeout(id)
    this.timers.clear()
    for (const off of this.offs.splice(0)) off()
    for (const url of this.objectUrls.splice(0)) URL.revokeObjectURL(url)
    this.portal?.remove()
    for (const style of Object.values(this.sheets)) style.remove()
    this.sheets = {}
    this.#restoreInline()
    this.onCleanup?.()
  }
}
