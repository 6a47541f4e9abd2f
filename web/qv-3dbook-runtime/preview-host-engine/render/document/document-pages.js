// One page of the document strip: its wrapper and page elements, the payload
// it shows, and how a page-source record becomes that payload.
import { qualityRank } from './document-layout.js'

const el = (tag, className) => {
  const node = document.createElement(tag)
  node.className = className
  return node
}

/** Payload of a record for a wanted quality: that variant when ready, else base when ready. */
export function payloadFromRecord(record, quality) {
  if (!record) return null
  const wanted = record.variants?.[quality]
  const base = record.variants?.base
  const variant = wanted?.status === 'ready' ? wanted : base?.status === 'ready' ? base : null
  const source = variant?.canvas ?? (variant ? record.canvas : null) ?? variant?.image ?? null
  return {
    actualPage: record.pageNumber,
    status: source ? 'ready' : record.status,
    quality: variant?.quality ?? quality,
    source,
    viewportWidth: variant?.viewportWidth ?? record.viewportWidth ?? 0,
    viewportHeight: variant?.viewportHeight ?? record.viewportHeight ?? 0,
    annotations: record.annotations ?? [],
  }
}

export class DocumentPage {
  constructor(page) {
    this.page = page
    this.payload = null
    this.mounted = false
    this.pendingQuality = null
    this.failed = new Set()
    this.access = 0
    this.shown = null
    this.wrap = el('div', 'qv-document-page-wrap')
    this.el = el('div', 'qv-document-page')
    this.surface = el('div', 'qv-document-page-surface')
    this.wrap.dataset.page = String(page)
    this.el.dataset.page = String(page)
    this.el.append(this.surface)
    this.wrap.append(this.el)
  }

  get ready() {
    return this.payload?.status === 'ready'
  }

  /** Sizes from a layout metric. */
  place(metric, axis) {
    const vertical = axis !== 'horizontal'
    const ws = this.wrap.style
    ws.width = `${vertical ? metric.across : metric.along}px`
    ws.height = `${vertical ? metric.along : metric.across}px`
    const s = this.el.style
    s.width = `${metric.width}px`
    s.height = `${metric.height}px`
    s.setProperty('--qv-document-page-width', `${metric.width}px`)
    s.setProperty('--qv-document-page-height', `${metric.height}px`)
    s.setProperty('--qv-document-page-aspect', String(metric.width / metric.height))
  }

  /** Takes a payload unless it would downgrade what is shown; answers whether it did. */
  accept(payload) {
    if (!payload) return false
    const cur = this.payload
    if (cur?.status === 'ready' && payload.status !== 'ready') return false
    if (cur?.status === 'ready' && qualityRank(payload.quality) < qualityRank(cur.quality)) return false
    if (payload.status === 'error') this.failed.add(payload.quality)
    this.payload = payload
    return true
  }

  /** Shows the image (the page source's own element) or the loading block. */
  mount(texts, onAnnotation) {
    this.mounted = true
    const p = this.payload
    if (p?.status === 'ready' && p.source) {
      if (this.shown === p.source) return
      const src = p.source
      src.classList?.add(src.tagName === 'CANVAS' ? 'qv-document-canvas' : 'qv-document-image')
      if (src.tagName === 'IMG') src.draggable = false
      this.surface.replaceChildren(src, this.#annotations(p.annotations, onAnnotation))
      this.shown = src
      this.el.dataset.status = 'ready'
      return
    }
    this.shown = null
    const block = el('div', 'qv-document-loading')
    const text = el('div', 'qv-document-loading-text')
    text.textContent = p?.status === 'error' ? texts.failed : texts.loading
    block.append(el('div', 'qv-document-loading-spinner'), text)
    this.surface.replaceChildren(block)
    this.el.dataset.status = p?.status === 'error' ? 'error' : 'loading'
  }

  unmount() {
    if (!this.mounted) return
    this.mounted = false
    this.shown = null
    this.surface.replaceChildren()
    delete this.el.dataset.status
  }

  /** Forgets the payload so that the page source may release its image. */
  drop() {
    this.unmount()
    this.payload = null
    this.failed.clear()
  }

  relabel(texts) {
    const text = this.surface.querySelector('.qv-document-loading-text')
    if (text) text.textContent = this.payload?.status === 'error' ? texts.failed : texts.loading
  }

  #annotations(list, onAnnotation) {
    const layer = el('div', 'qv-document-annotations')
    const frac = (v) => `${Math.min(1, Math.max(0, Number(v) || 0)) * 100}%`
    for (const a of Array.isArray(list) ? list : []) {
      if (!(Number(a.width) > 0 && Number(a.height) > 0)) continue
      const button = el('button', 'qv-document-annotation')
      button.type = 'button'
      if (a.title) button.title = a.title
      Object.assign(button.style, { left: frac(a.left), top: frac(a.top), width: frac(a.width), height: frac(a.height) })
      button.addEventListener('click', (e) => {
        e.stopPropagation()
        onAnnotation?.(a)
      })
      layer.append(button)
    }
    return layer
  }
}
