// The clickable link layer over the drawn pages: one page element per visible
// page with links, projected onto the page's on-screen frame, holding one
// button per link placed in percent of the page. It is rebuilt only when asked
// (navigation, a settled zoom or pan, a finished turn or scroll, pages becoming
// ready), never on every frame, so an idle reader does no DOM work for it.
import { LINK_HIT_CLASS } from '../shared/overlay-classes.js'
import { clampLinkRect } from './text-geometry.js'
import { framePlacement } from './text-layer.js'

const SCROLL_RETRY_MS = 180
const MOVE_RETRY_MS = 96

const el = (tag, className) => {
  const node = document.createElement(tag)
  node.className = className
  return node
}

/** The title a link button shows: its own title, else its address or page. */
export function linkTitle(link, t) {
  if (link?.title) return String(link.title)
  if (link?.type === 'external') return link.url || t('openLink')
  return link?.page ? t('jumpToPage', { page: link.page }) : t('jumpPage')
}

/** Buttons of one page: percent boxes kept on the page; empty links dropped. */
export function linkButtons(links, t) {
  const out = []
  for (const link of links ?? []) {
    const r = clampLinkRect(link)
    if (!r) continue
    const pct = (v) => `${Math.round(v * 1e6) / 1e4}%`
    out.push({ link, title: linkTitle(link, t), left: pct(r.left), top: pct(r.top), width: pct(r.width), height: pct(r.height) })
  }
  return out
}

/** Frames → the rebuild signature: page, slot, surface and rounded rectangle (quads left out). */
export function linkFrameSignature(frames, linkCount = () => 0) {
  return frames
    .map((f) => {
      const r = f.rect
      return `${f.actualPage}:${f.slot}:${f.surface}:${Math.round(r.left)},${Math.round(r.top)},${Math.round(r.width)},${Math.round(r.height)}#${linkCount(f.actualPage)}`
    })
    .join('|')
}

export class LinkLayer {
  /**
   * app: the reader (renderer, pageSource, shell, textSelectionEnabled, isRefreshBlocked, isTurnActive);
   * linksOf(page) → the page's links (may be a promise); translate(key, values) → an interface text;
   * onOpen(link) → follow it.
   */
  constructor(app, { linksOf, translate, onOpen }) {
    this.app = app
    this.linksOf = linksOf
    this.translate = translate
    this.onOpen = onOpen
    this.signature = ''
    this.raf = 0
    this.retry = 0
    this.token = 0
    this.scrolling = false
    this.stats = { refreshes: 0, builds: 0 }
    this.root = el('div', 'qv-engine-link-layer')
    this.root.hidden = true
    // A wheel over a link still scrolls a document strip.
    this.root.addEventListener(
      'wheel',
      (e) => {
        const r = this.app.renderer
        if (typeof r?.handleExternalWheel === 'function' && r.handleExternalWheel(e)) {
          e.preventDefault()
          e.stopPropagation()
        }
      },
      { passive: false },
    )
  }

  /** Document scrolling: the layer hides while the strip moves and is rebuilt once it stops. */
  setScrolling(flag) {
    this.scrolling = flag === true
    if (this.scrolling) this.root.hidden = true
    else this.requestRefresh()
  }

  /** Asks for one rebuild check on the next animation frame. */
  requestRefresh() {
    if (this.raf || this.destroyed) return
    clearTimeout(this.retry)
    this.retry = 0
    this.raf = requestAnimationFrame(() => {
      this.raf = 0
      void this.#refresh()
    })
  }

  /** A language change: the buttons are rebuilt with the new titles. */
  retitle() {
    this.signature = ''
    this.requestRefresh()
  }

  /** Removes every button (text-copy mode on, or no frames to follow). */
  clear() {
    cancelAnimationFrame(this.raf)
    clearTimeout(this.retry)
    this.raf = 0
    this.retry = 0
    this.token += 1
    this.signature = ''
    this.root.replaceChildren()
    this.root.hidden = true
  }

  #later(ms) {
    clearTimeout(this.retry)
    this.retry = setTimeout(() => {
      this.retry = 0
      this.requestRefresh()
    }, ms)
  }

  async #refresh() {
    const app = this.app
    if (this.destroyed || app.textSelectionEnabled) return
    this.stats.refreshes += 1
    const stage = app.shell?.getStageElement?.()
    if (stage && this.root.parentNode !== stage) stage.append(this.root)
    if (this.scrolling) {
      this.root.hidden = true
      return this.#later(SCROLL_RETRY_MS)
    }
    // A turn reports no frames: the last buttons stay until the turn has ended.
    if (app.isTurnActive?.()) return this.#later(MOVE_RETRY_MS)
    if (app.isRefreshBlocked?.()) {
      this.root.hidden = true
      return this.#later(MOVE_RETRY_MS)
    }
    const all = app.renderer?.getVisiblePageFrames?.()
    if (!all) return this.clear()
    if (!all.length) return
    const frames = all.filter((f, i) => all.findIndex((g) => g.actualPage === f.actualPage) === i)
    const token = ++this.token
    const links = new Map()
    await Promise.all(
      frames.map(async (f) => {
        links.set(f.actualPage, (await this.linksOf(f.actualPage)) ?? [])
      }),
    )
    if (token !== this.token || this.destroyed || app.textSelectionEnabled) return
    const signature = linkFrameSignature(frames, (p) => links.get(p).length)
    if (signature === this.signature) {
      this.root.hidden = !this.root.childElementCount
      return
    }
    this.signature = signature
    this.#build(frames, links)
  }

  #build(frames, links) {
    this.stats.builds += 1
    const t = (key, values) => this.translate(key, values)
    const pages = []
    for (const frame of frames) {
      const buttons = linkButtons(links.get(frame.actualPage), t)
      if (!buttons.length) continue
      // The page box is the frame's own size, so an unprojected page sits at its rectangle unscaled.
      const width = Math.max(1, Math.round(frame.rect.width))
      const height = Math.max(1, Math.round(frame.rect.height))
      const node = el('div', 'qv-engine-link-page')
      node.dataset.page = String(frame.actualPage)
      Object.assign(node.style, { width: `${width}px`, height: `${height}px`, transform: framePlacement(frame, width, height).css })
      for (const b of buttons) {
        const button = el('button', LINK_HIT_CLASS)
        button.type = 'button'
        button.title = b.title
        button.setAttribute('aria-label', b.title)
        Object.assign(button.style, { left: b.left, top: b.top, width: b.width, height: b.height })
        button.addEventListener('click', (e) => {
          e.stopPropagation()
          e.preventDefault()
          this.onOpen(b.link)
        })
        node.append(button)
      }
      pages.push(node)
    }
    this.root.replaceChildren(...pages)
    this.root.hidden = !pages.length
  }

  destroy() {
    this.clear()
    this.destroyed = true
    this.root.remove()
  }
}
