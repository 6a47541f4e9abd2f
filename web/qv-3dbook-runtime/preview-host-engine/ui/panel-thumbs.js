// The thumbnail panel: its page images, the current page marked, and the
// pages scrolled into view reported so their thumbnails load. Mixed into SidePanels.
import { el } from './shell-dom.js'

const VIEW_MARGIN = 140

export class ThumbPanelMethods {
  setThumbItems(items, currentDisplayPage) {
    const list = Array.isArray(items) ? items : []
    const body = this.panels.thumbs.body
    this.panels.thumbs.root.classList.toggle('is-single-page', list.length === 1)
    const keep = new Set()
    list.forEach((item, index) => {
      const key = item.actualPage ?? item.displayPage
      keep.add(key)
      let entry = this.thumbEntries.get(key)
      if (!entry) {
        const button = el('button', 'qv-engine-thumb', { type: 'button' })
        const preview = el('span', 'qv-engine-thumb-preview')
        const placeholder = el('span', 'qv-engine-thumb-placeholder')
        const label = el('span', 'qv-engine-thumb-label')
        preview.appendChild(placeholder)
        button.append(preview, label)
        button.addEventListener('click', () => {
          this.shell.handlers.onThumbSelect?.(entry.item.displayPage)
          if (this.shell.closesPanelsOnSelect?.()) this.toggle('thumbs', false)
        })
        entry = { button, preview, placeholder, label, image: null, item }
        this.thumbEntries.set(key, entry)
      }
      entry.item = item
      this._fillThumb(entry, item, currentDisplayPage)
      if (body.children[index] !== entry.button) body.insertBefore(entry.button, body.children[index] ?? null)
    })
    for (const [key, entry] of this.thumbEntries) {
      if (keep.has(key)) continue
      entry.button.remove()
      this.thumbEntries.delete(key)
    }
    if (this.open.has('thumbs')) requestAnimationFrame(() => this._reportVisibleThumbs())
    if (list.length === 1) requestAnimationFrame(() => this._measureSingleThumb())
  }

  _measureSingleThumb() {
    const { root, header, body } = this.panels.thumbs
    const thumb = body.querySelector('.qv-engine-thumb')
    if (!thumb) return
    const px = (value) => parseFloat(value) || 0
    const b = getComputedStyle(body)
    const t = getComputedStyle(thumb)
    const inner = px(b.paddingTop) + px(b.paddingBottom) + px(t.marginTop) + px(t.marginBottom)
    const height = Math.max(180, Math.max(54, header.offsetHeight) + thumb.offsetHeight + inner)
    this.singleThumbHeight = Math.ceil(height)
    root.style.setProperty('--qv-single-thumb-panel-height', `${this.singleThumbHeight}px`)
    this.place()
  }

  _fillThumb(entry, item, currentDisplayPage = this.shell.state.displayPage) {
    const url = item.thumbUrl || ''
    const state = item.thumbState ?? (url ? 'ready' : 'loading')
    entry.preview.style.setProperty('--qv-thumb-aspect', String(item.aspectRatio > 0 ? item.aspectRatio : 0.707))
    entry.preview.dataset.state = state
    entry.placeholder.textContent = state === 'error' ? this.shell.t('failed') : this.shell.t('loading')
    entry.label.textContent = item.label ?? String(item.displayPage)
    if (url) {
      if (!entry.image) {
        entry.image = el('img', 'qv-engine-thumb-image', { draggable: 'false', decoding: 'async' })
        entry.preview.appendChild(entry.image)
      }
      if (entry.image.getAttribute('src') !== url) entry.image.src = url
      entry.image.alt = this.shell.tf('pageAlt', { page: item.actualPage ?? item.displayPage })
    } else if (entry.image) {
      entry.image.remove()
      entry.image = null
    }
    entry.button.classList.toggle('is-active', item.active === true || item.displayPage === currentDisplayPage)
  }

  _reportVisibleThumbs() {
    if (!this.open.has('thumbs')) return
    const box = this.panels.thumbs.body.getBoundingClientRect()
    const pages = []
    for (const entry of this.thumbEntries.values()) {
      const r = entry.button.getBoundingClientRect()
      if (r.bottom >= box.top - VIEW_MARGIN && r.top <= box.bottom + VIEW_MARGIN)
        pages.push(entry.item.actualPage ?? entry.item.displayPage)
    }
    this.shell.handlers.onThumbViewportChange?.(pages)
  }
}
