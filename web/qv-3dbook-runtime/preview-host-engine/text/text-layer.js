// The transparent text layer over the drawn pages: one page element per
// visible page, projected onto the page's on-screen quadrilateral, holding a
// span per text run. It carries search highlights and, in text-copy mode,
// the drag selection, the copy button and copying.
import { TEXT_SELECTION_LAYER_CLASS } from '../shared/overlay-classes.js'
import { applyProjective, invertProjective, projectiveToCss, solveProjective } from './text-geometry.js'
import { highlightRects, hitTestText, selectionParts, selectionRects, selectionText } from './text-geometry.js'

const el = (tag, className) => {
  const node = document.createElement(tag)
  node.className = className
  return node
}
const NO_TEXT_CLOSE_MS = 1200
const SETTLE_MS = 96
// A document strip scrolls by touch: a mouse press this soon after a touch is the same gesture.
const TOUCH_MOUSE_GUARD_MS = 700

/** Frames → one per actual page, and the signature that decides a rebuild. */
export function frameSignature(frames) {
  return frames
    .map((f) => {
      const r = f.rect
      const quad = (f.quad ?? []).map((p) => `${Math.round(p.x)},${Math.round(p.y)}`).join(';')
      return `${f.actualPage}:${f.slot}:${f.surface}:${Math.round(r.left)},${Math.round(r.top)},${Math.round(r.width)},${Math.round(r.height)}:${quad}`
    })
    .join('|')
}

/** The page-to-stage transform of a frame: the projective map onto its quad, else a scale onto its rectangle. */
export function framePlacement(frame, width, height) {
  const m = frame.quad?.length === 4 ? solveProjective(width, height, frame.quad) : null
  if (m) return { matrix: m, css: projectiveToCss(m) }
  const { left, top } = frame.rect
  const sx = frame.rect.width / width
  const sy = frame.rect.height / height
  const matrix = [sx, 0, left, 0, sy, top, 0, 0, 1]
  return { matrix, css: projectiveToCss(matrix) }
}

export class TextLayer {
  constructor(app) {
    this.app = app
    this.enabled = false
    this.highlight = null // { page, start, end }
    this.selection = null // { page, anchor, focus }
    this.pages = []
    this.signature = ''
    this.pendingSignature = ''
    this.pendingSince = 0
    this.token = 0
    this.raf = 0
    this.drag = null
    this.noTextTimer = 0
    this.lastMessage = ''
    this.root = el('div', TEXT_SELECTION_LAYER_CLASS)
    this.root.hidden = true
    this.guard = el('div', 'qv-engine-text-selection-guard')
    this.copyButton = el('button', 'qv-engine-text-selection-copy')
    this.copyButton.type = 'button'
    this.copyButton.hidden = true
    this.root.append(this.guard, this.copyButton)
    this.copyButton.addEventListener('pointerdown', (e) => e.stopPropagation())
    this.copyButton.addEventListener('click', (e) => {
      e.stopPropagation()
      void this.copySelection()
    })
    this.root.addEventListener('pointerdown', (e) => this.#onPointerDown(e))
    this.root.addEventListener('pointermove', (e) => this.#onPointerMove(e))
    this.root.addEventListener('pointerup', (e) => this.#onPointerUp(e, false))
    this.root.addEventListener('pointercancel', (e) => this.#onPointerUp(e, true))
    this.root.addEventListener('wheel', (e) => this.#onWheel(e), { passive: false })
    this.root.addEventListener('dblclick', (e) => this.#onDoubleClick(e))
    this.lastTouchAt = -Infinity
    this.onKeyDown = (e) => this.#onKeyDown(e)
    this.onCopy = (e) => this.#onCopy(e)
    document.addEventListener('keydown', this.onKeyDown, true)
    document.addEventListener('copy', this.onCopy)
  }

  get active() {
    return this.enabled || !!this.highlight
  }

  selectedText() {
    const page = this.selection && this.pages.find((p) => p.page === this.selection.page)
    if (!page) return this.selection?.text ?? ''
    return selectionText(page.boxes, selectionParts(page.boxes, this.selection.anchor, this.selection.focus))
  }

  setEnabled(flag) {
    this.enabled = flag === true
    this.lastMessage = ''
    clearTimeout(this.noTextTimer)
    if (!this.enabled) {
      this.selection = null
      this.drag = null
      this.copyButton.hidden = true
    }
    this.#restart()
  }

  setHighlight(range) {
    this.highlight = range && range.page > 0 && range.end > range.start ? { ...range } : null
    this.#restart()
  }

  /** Forget the drawn pages so that the next frame rebuilds them. */
  requestRefresh() {
    this.signature = ''
    this.#restart()
  }

  #restart() {
    const stage = this.app.shell?.getStageElement?.()
    if (stage && this.root.parentNode !== stage) stage.append(this.root)
    this.root.classList.toggle('is-search-only', !this.enabled)
    this.copyButton.textContent = this.app.t?.('copy') ?? 'Copy'
    if (!this.active) {
      cancelAnimationFrame(this.raf)
      this.raf = 0
      this.root.hidden = true
      this.#clearPages()
      return
    }
    this.signature = ''
    this.#paint()
    if (!this.raf) this.raf = requestAnimationFrame(() => this.#tick())
  }

  #clearPages() {
    for (const p of this.pages) p.node.remove()
    this.pages = []
    this.signature = ''
  }

  // Follows the renderer's frames; a rebuild waits until they stop moving.
  #tick() {
    this.raf = 0
    if (!this.active) return
    this.raf = requestAnimationFrame(() => this.#tick())
    if (this.drag) return
    const frames = this.app.renderer?.getVisiblePageFrames?.() ?? null
    if (!frames) return this.#message('textSelectionModeUnsupported')
    const unique = frames.filter((f, i) => frames.findIndex((g) => g.actualPage === f.actualPage) === i)
    const signature = frameSignature(unique)
    if (!unique.length || signature !== this.pendingSignature) {
      this.pendingSignature = signature
      this.pendingSince = performance.now()
      if (signature !== this.signature) this.root.hidden = true
      return
    }
    if (signature === this.signature) {
      this.root.hidden = false
      return
    }
    // The pages must stand still for a moment: a re-fit or pan moves them over many frames.
    if (performance.now() - this.pendingSince < SETTLE_MS) return
    this.signature = signature
    void this.#build(unique)
  }

  async #build(frames) {
    const token = ++this.token
    const source = this.app.pageSource
    const infos = await Promise.all(
      frames.map(async (f) => {
        await source.ensurePageText?.(f.actualPage)
        return source.getPageTextLayerInfo(f.actualPage)
      }),
    )
    if (token !== this.token || !this.active) return
    this.#clearPages()
    this.signature = frameSignature(frames)
    // Spans are measured below: the layer must take part in layout.
    this.root.hidden = false
    frames.forEach((frame, i) => {
      const info = infos[i]
      // Run boxes start at the font's top; glyphs sit a little lower.
      const boxes = info.boxes
        .filter((b) => b.text.trim())
        .map((b) => (b.dir === 'ttb' ? b : { ...b, y: Math.max(0, Math.min(info.height - b.height, b.y + 0.16 * b.height)) }))
      if (!boxes.length) return
      const node = el('div', 'qv-engine-text-selection-page')
      const placement = framePlacement(frame, info.width, info.height)
      Object.assign(node.dataset, {
        page: String(frame.actualPage),
        slot: frame.slot ?? '',
        surface: frame.surface ?? '',
        width: String(info.width),
        height: String(info.height),
        quad: JSON.stringify(frame.quad ?? null),
      })
      node.style.width = `${info.width}px`
      node.style.height = `${info.height}px`
      node.style.transform = placement.css
      const spans = boxes.map((box, order) => {
        const span = el('span', 'qv-engine-text-selection-item')
        span.textContent = box.text
        Object.assign(span.dataset, { order: String(order + 1), start: String(box.start), end: String(box.end) })
        const size = box.dir === 'ttb' ? box.width : box.height
        Object.assign(span.style, { left: `${box.x}px`, top: `${box.y}px`, fontSize: `${Math.max(4, 0.84 * size)}px` })
        if (box.dir === 'ttb') span.style.writingMode = 'vertical-rl'
        node.append(span)
        return span
      })
      node.append(el('span', 'qv-engine-text-selection-end'))
      this.root.append(node)
      // Each span's natural length is stretched to its run's box.
      spans.forEach((span, k) => {
        const box = boxes[k]
        const vertical = box.dir === 'ttb'
        const natural = vertical ? span.offsetHeight : span.offsetWidth
        const factor = natural > 0 ? Math.min(20, Math.max(0.05, (vertical ? box.height : box.width) / natural)) : 1
        span.style.transform = vertical ? `scaleY(${factor})` : `scaleX(${factor})`
      })
      this.pages.push({ page: frame.actualPage, node, boxes, info, inverse: invertProjective(placement.matrix) })
    })
    if (!this.pages.length && this.enabled) this.#noText()
    this.root.hidden = false
    this.#paint()
  }

  #noText() {
    this.#message('textSelectionNoText')
    clearTimeout(this.noTextTimer)
    this.noTextTimer = setTimeout(() => {
      if (this.enabled && !this.pages.length) this.app.setTextSelectionEnabled?.(false)
    }, NO_TEXT_CLOSE_MS)
  }

  #message(key) {
    if (this.enabled && this.lastMessage !== key) this.app.shell?.showShellToast?.(this.app.t(key), 'info')
    this.lastMessage = key
  }

  // ---- highlights ----------------------------------------------------------------------

  #paint() {
    for (const p of this.pages) {
      p.node.querySelectorAll('.qv-engine-text-selection-highlight').forEach((n) => n.remove())
      const rects = []
      if (this.highlight?.page === p.page) {
        for (const r of highlightRects(p.boxes, this.highlight.start, this.highlight.end, p.info.width, p.info.height))
          rects.push({ ...r, search: true })
      }
      if (this.selection?.page === p.page) {
        const parts = selectionParts(p.boxes, this.selection.anchor, this.selection.focus)
        if (parts.length) rects.push(...selectionRects(p.boxes, parts))
        else {
          const { index, offset } = this.selection.focus
          if (p.boxes[index]) rects.push({ ...selectionRects(p.boxes, [{ index, from: offset, to: offset }])[0], caret: true })
        }
      }
      for (const r of rects) {
        if (!r || !(r.height > 0)) continue
        const node = el('div', 'qv-engine-text-selection-highlight')
        if (r.search) node.classList.add('is-search-result')
        if (r.caret) node.classList.add('is-caret')
        Object.assign(node.style, {
          left: `${r.x}px`,
          top: `${r.y}px`,
          width: `${Math.max(r.caret ? 2 : 1, r.width)}px`,
          height: `${r.height}px`,
        })
        p.node.prepend(node)
      }
    }
  }

  // ---- dragging ------------------------------------------------------------------------

  /** The page under a client point and the point in its coordinates. */
  #locate(clientX, clientY, onlyPage = 0) {
    const stage = this.root.getBoundingClientRect()
    let best = null
    for (const p of this.pages) {
      if (onlyPage && p.page !== onlyPage) continue
      if (!p.inverse) continue
      const local = applyProjective(p.inverse, clientX - stage.left, clientY - stage.top)
      const outside = Math.max(0, -local.x, local.x - p.info.width) + Math.max(0, -local.y, local.y - p.info.height)
      if (!best || outside < best.outside) best = { page: p, x: local.x, y: local.y, outside }
    }
    return best
  }

  /** A document strip scrolls and zooms its pages itself; the layer over it hands those gestures on. */
  #documentRenderer() {
    const r = this.app.renderer
    return this.app.config?.readingMode === 'document' && typeof r?.handleExternalWheel === 'function' ? r : null
  }

  #onWheel(e) {
    if (!this.enabled || this.drag) return
    const r = this.#documentRenderer()
    if (!r?.handleExternalWheel(e)) return
    // The pages move: the layer shows again once they have stood still (see #tick).
    this.root.hidden = true
    e.preventDefault()
    e.stopPropagation()
  }

  #onDoubleClick(e) {
    if (!this.enabled) return
    const r = this.#documentRenderer()
    if (!r?.handleExternalPageDoubleTap?.(e.clientX, e.clientY)) return
    if (this.drag) this.drag = null
    e.preventDefault()
  }

  #onPointerDown(e) {
    if (e.pointerType === 'touch') this.lastTouchAt = performance.now()
    if (!this.enabled || e.button !== 0) return
    if (this.#documentRenderer() && (e.pointerType === 'touch' || performance.now() - this.lastTouchAt < TOUCH_MOUSE_GUARD_MS)) return
    const at = this.#locate(e.clientX, e.clientY)
    const hit = at && hitTestText(at.page.boxes, at.x, at.y)
    if (!hit) return
    if (document.activeElement instanceof HTMLElement && document.activeElement !== document.body) document.activeElement.blur()
    e.preventDefault()
    this.root.setPointerCapture?.(e.pointerId)
    this.copyButton.hidden = true
    this.drag = { page: at.page.page, startX: e.clientX }
    this.selection = { page: at.page.page, anchor: hit, focus: hit }
    this.#paint()
  }

  #onPointerMove(e) {
    if (!this.drag) return
    const at = this.#locate(e.clientX, e.clientY, this.drag.page)
    const hit = at && hitTestText(at.page.boxes, at.x, at.y)
    if (hit) this.selection.focus = hit
    window.getSelection?.()?.removeAllRanges()
    this.#paint()
  }

  #onPointerUp(e, cancelled) {
    if (!this.drag) return
    const drag = this.drag
    this.drag = null
    this.root.releasePointerCapture?.(e.pointerId)
    if (this.selection) this.selection.text = this.selectedText()
    if (cancelled || e.pointerType === 'touch' || !this.selection?.text) return
    this.#placeCopyButton(e.clientX, e.clientY, e.clientX < drag.startX)
  }

  #placeCopyButton(clientX, clientY, backwards) {
    const stage = this.root.getBoundingClientRect()
    const button = this.copyButton
    button.hidden = false
    const w = button.offsetWidth
    const h = button.offsetHeight
    const x = clientX - stage.left
    let left = backwards ? x - 12 - w : x + 12
    if (left < 8 || left + w > stage.width - 8) left = backwards ? x + 12 : x - 12 - w
    left = Math.min(stage.width - 8 - w, Math.max(8, left))
    const top = Math.min(stage.height - 8 - h, Math.max(8, clientY - stage.top - h / 2))
    Object.assign(button.style, { left: `${left}px`, top: `${top}px` })
  }

  // ---- copying -------------------------------------------------------------------------

  async copySelection() {
    const text = this.selectedText()
    if (!text) return false
    let ok = false
    const area = document.createElement('textarea')
    area.value = text
    area.setAttribute('readonly', '')
    Object.assign(area.style, { position: 'fixed', left: '-9999px', top: '0', opacity: '0' })
    document.body.append(area)
    area.select()
    try {
      ok = document.execCommand('copy')
    } catch {
      ok = false
    }
    area.remove()
    try {
      await navigator.clipboard?.writeText(text)
      ok = true
    } catch {
      // The synchronous copy above may still have worked.
    }
    this.app.shell?.showShellToast?.(this.app.t(ok ? 'copySuccess' : 'copyFailed'), ok ? 'success' : 'error')
    return ok
  }

  #onKeyDown(e) {
    if (!(e.ctrlKey || e.metaKey) || e.altKey || e.repeat || e.key?.toLowerCase() !== 'c') return
    if (!this.enabled || !this.selectedText()) return
    const t = e.target
    if (t instanceof HTMLElement && !this.root.contains(t) && (t.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(t.tagName))) return
    e.preventDefault()
    void this.copySelection()
  }

  #onCopy(e) {
    const text = this.enabled ? this.selectedText() : ''
    if (!text || !e.clipboardData) return
    e.clipboardData.setData('text/plain', text)
    e.preventDefault()
  }

  destroy() {
    cancelAnimationFrame(this.raf)
    clearTimeout(this.noTextTimer)
    document.removeEventListener('keydown', this.onKeyDown, true)
    document.removeEventListener('copy', this.onCopy)
    this.root.remove()
  }
}
