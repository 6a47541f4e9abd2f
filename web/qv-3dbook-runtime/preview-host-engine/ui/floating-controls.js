// The shell's floating controls: the reading-progress slider with its page
// preview, the tilt slider and the corner QR-code entry.
import { createIcon, el, shieldFromBook } from './shell-dom.js'

const PREVIEW_CACHE_LIMIT = 32
const COMMIT_REPEAT_MS = 320

/** "第 N 页", "第 N 頁" or "Page N" with N rounded and at least 1. */
export function progressPageLabel(language, page) {
  const n = Math.max(1, Math.round(Number(page) || 1))
  if (language === 'zh-CN') return `第 ${n} 页`
  if (language === 'zh-TW') return `第 ${n} 頁`
  return `Page ${n}`
}

/** Rounds and clamps a tilt to -35..0; a non-number keeps the current value. */
export function clampTilt(value, current) {
  const n = Number(value)
  if (typeof value === 'boolean' || value === null || value === '' || !Number.isFinite(n)) return current
  return Math.min(0, Math.max(-35, Math.round(n)))
}

/** Page under a pointer: the track is the box less 6 px at each end (at most half the width). */
export function pageAtPointer(clientX, rect, total) {
  const inset = Math.min(6, rect.width / 2)
  const width = Math.max(1, rect.width - inset * 2)
  const ratio = Math.min(1, Math.max(0, (clientX - rect.left - inset) / width))
  return Math.min(total, Math.max(1, Math.round(1 + ratio * (total - 1))))
}

/** A bounded map that forgets its oldest entry first. */
export class PreviewCache {
  constructor(limit = PREVIEW_CACHE_LIMIT) {
    this.limit = limit
    this.map = new Map()
  }
  get(page) {
    return this.map.get(page)
  }
  set(page, value) {
    this.map.delete(page)
    this.map.set(page, value)
    while (this.map.size > this.limit) this.map.delete(this.map.keys().next().value)
  }
}

export class FloatingControls {
  constructor(shell) {
    this.shell = shell
    const o = shell.options
    this.progress = { page: 1, total: 1, dragging: false, previewPage: 0, token: 0, cache: new PreviewCache(), pending: new Map() }
    this.lastCommit = { page: 0, at: 0 }
    this.progressOptions = { enabled: o.enableProgressSlider === true, position: o.progressSliderPosition === 'top' ? 'top' : 'bottom' }
    this.tiltValue = clampTilt(o.renderTilt, 0)
    this.tiltOptions = { enabled: o.enableTiltSlider === true, position: o.tiltSliderPosition === 'top-left' ? 'top-left' : 'top-right' }
    this.qr = {
      enabled: o.enableQrCode === true,
      position: o.qrCodePosition === 'bottom-left' ? 'bottom-left' : 'bottom-right',
      markup: '',
      src: '',
    }
    this.#buildProgress()
    this.#buildTilt()
    this.#buildQr()
    this.setProgressSliderOptions(this.progressOptions)
    this.setTiltSliderOptions(this.tiltOptions)
    this.setQrCodeOptions({ enabled: this.qr.enabled, position: this.qr.position })
  }

  // ---- progress ------------------------------------------------------------------------

  #buildProgress() {
    const root = el('div', 'qv-engine-progress-slider')
    const rail = el('div', 'qv-engine-progress-slider-rail')
    const input = el('input', 'qv-engine-progress-slider-input', { type: 'range', min: '1', max: '1', step: '1' })
    const popover = el('div', 'qv-engine-progress-preview', { role: 'status' })
    const box = el('div', 'qv-engine-progress-preview-box')
    const placeholder = el('div', 'qv-engine-progress-preview-placeholder')
    placeholder.appendChild(el('span', 'qv-engine-spinner'))
    const image = el('img', 'qv-engine-progress-preview-image', { alt: '', draggable: 'false' })
    image.hidden = true
    const label = el('div', 'qv-engine-progress-preview-label')
    box.append(placeholder, image)
    popover.append(box, label)
    popover.hidden = true
    rail.appendChild(input)
    root.append(rail, popover)
    shieldFromBook(root)
    Object.assign(this, {
      progressRoot: root,
      progressInput: input,
      previewPopover: popover,
      previewImage: image,
      previewPlaceholder: placeholder,
      previewLabel: label,
    })
    const pageOf = (e) => pageAtPointer(e.clientX, input.getBoundingClientRect(), this.progress.total)
    input.addEventListener('pointerdown', () => (this.progress.dragging = true))
    input.addEventListener('pointermove', (e) => {
      if (e.pointerType !== 'touch' || this.progress.dragging) this.showPreview(this.progress.dragging ? Number(input.value) : pageOf(e))
    })
    input.addEventListener('input', () => this.showPreview(Number(input.value)))
    input.addEventListener('focus', () => this.showPreview(Number(input.value)))
    input.addEventListener('pointerleave', () => {
      if (!this.progress.dragging && document.activeElement !== input) this.hidePreview()
    })
    input.addEventListener('blur', () => this.hidePreview())
    const release = () => {
      if (!this.progress.dragging) return
      this.progress.dragging = false
      this.#commit(Number(input.value))
    }
    input.addEventListener('pointerup', release)
    input.addEventListener('pointercancel', release)
    input.addEventListener('change', () => {
      if (!this.progress.dragging) this.#commit(Number(input.value))
    })
    this.shell.root.appendChild(root)
  }

  #commit(page) {
    const p = Math.min(this.progress.total, Math.max(1, Math.round(page) || 1))
    const now = performance.now()
    if (p === this.lastCommit.page && now - this.lastCommit.at < COMMIT_REPEAT_MS) return false
    this.lastCommit = { page: p, at: now }
    this.shell.handlers.onProgressSelect?.(p)
    return true
  }

  setProgressSliderOptions({ enabled, enableProgressSlider, position, progressSliderPosition } = {}) {
    const on = enabled ?? enableProgressSlider
    const where = position ?? progressSliderPosition
    if (on !== undefined) this.progressOptions.enabled = on === true
    if (where !== undefined) this.progressOptions.position = where === 'top' ? 'top' : 'bottom'
    this.progressRoot.hidden = !this.progressOptions.enabled
    this.syncPlacement()
    return true
  }

  /** A visible progress slider keeps the resting book clear of its edge. */
  widenInsets(insets, root, m) {
    if (this.progressRoot.hidden) return
    const r = this.progressRoot.getBoundingClientRect()
    if (this.progressRoot.dataset.position === 'top') insets.top = Math.max(insets.top, r.bottom - root.top + 14 + m)
    else insets.bottom = Math.max(insets.bottom, root.bottom - r.top + 14 + m)
  }

  /** Effective side: away from the toolbar. */
  syncPlacement() {
    const layout = this.shell.theme?.uiLayout
    let position = this.progressOptions.position
    if (layout === 'top') position = 'bottom'
    else if (layout === 'bottom') position = 'top'
    this.progressRoot.dataset.position = position
    this.tiltRoot.dataset.position = this.tiltOptions.position
    this.qrRoot.dataset.position = this.qr.position
  }

  updateState({ displayPage, totalPages }) {
    const total = Math.max(1, Math.round(totalPages) || 1)
    const page = Math.min(total, Math.max(1, Math.round(displayPage) || 1))
    Object.assign(this.progress, { page, total })
    const input = this.progressInput
    input.max = String(total)
    if (!this.progress.dragging) input.value = String(page)
    input.style.setProperty('--qv-progress-value', String(total > 1 ? (page - 1) / (total - 1) : 0))
    input.setAttribute('aria-valuetext', progressPageLabel(this.shell.language, page))
  }

  showPreview(page) {
    const p = this.progress
    if (page === p.previewPage && !this.previewPopover.hidden) return
    p.previewPage = page
    const token = ++p.token
    this.previewPopover.hidden = false
    this.previewLabel.textContent = progressPageLabel(this.shell.language, page)
    const ratio = p.total > 1 ? (page - 1) / (p.total - 1) : 0
    this.previewPopover.style.setProperty('--qv-progress-preview-value', String(ratio))
    this.#placePreview(ratio)
    const cached = p.cache.get(page)
    if (cached) return this.#showPreviewResult(cached)
    this.previewImage.hidden = true
    this.previewPlaceholder.hidden = false
    const ask = this.shell.handlers.onProgressPreview
    if (!ask) return
    let pending = p.pending.get(page)
    if (!pending) {
      pending = Promise.resolve(ask(page)).finally(() => p.pending.delete(page))
      p.pending.set(page, pending)
    }
    pending.then(
      (result) => {
        if (result && (result.thumbUrl || result.status === 'error')) p.cache.set(page, result)
        if (token === p.token && result) this.#showPreviewResult(result)
      },
      () => {},
    )
  }

  /** Centred over the thumb's point, kept 8 px inside the root and the window; the arrow 12 px from the ends. */
  #placePreview(ratio) {
    const pop = this.previewPopover
    const input = this.progressInput.getBoundingClientRect()
    const host = this.progressRoot.getBoundingClientRect()
    const root = this.shell.root.getBoundingClientRect()
    const inset = Math.min(6, input.width / 2)
    const x = input.left + inset + ratio * Math.max(0, input.width - inset * 2)
    const w = pop.offsetWidth || 134
    const lo = Math.max(root.left, 0) + 8
    const hi = Math.min(root.right, window.innerWidth) - 8 - w
    const left = Math.max(lo, Math.min(hi, x - w / 2))
    pop.style.left = `${Math.round(left - host.left)}px`
    pop.style.transform = 'none'
    const anchor = Math.max(12, Math.min(w - 12, x - left))
    pop.style.setProperty('--qv-progress-preview-position', `${Math.round(left - host.left)}px`)
    pop.style.setProperty('--qv-progress-preview-anchor', `${Math.round(anchor)}px`)
  }

  #showPreviewResult(result) {
    const small = window.innerWidth <= 640 || window.innerHeight <= 540
    const [maxW, maxH] = small ? [90, 104] : [118, 134]
    const aspect = result.aspectRatio > 0 ? result.aspectRatio : 0.707
    const w = Math.min(maxW, maxH * aspect)
    Object.assign(this.previewPopover.querySelector('.qv-engine-progress-preview-box').style, {
      width: `${Math.round(w)}px`,
      height: `${Math.round(w / aspect)}px`,
    })
    if (!result.thumbUrl) {
      this.previewImage.hidden = true
      this.previewPlaceholder.hidden = false
      return
    }
    const img = this.previewImage
    img.onload = () => {
      img.hidden = false
      this.previewPlaceholder.hidden = true
    }
    img.onerror = () => {
      img.hidden = true
      this.previewPlaceholder.hidden = false
    }
    if (img.getAttribute('src') !== result.thumbUrl) img.src = result.thumbUrl
    else if (img.complete && img.naturalWidth > 0) img.onload()
  }

  hidePreview() {
    this.previewPopover.hidden = true
    this.progress.previewPage = 0
  }

  // ---- tilt ----------------------------------------------------------------------------

  #buildTilt() {
    const root = el('div', 'qv-engine-tilt-slider')
    const input = el('input', 'qv-engine-tilt-slider-input', { type: 'range', min: '-35', max: '0', step: '1' })
    input.value = String(this.tiltValue)
    input.addEventListener('input', () => {
      this.tiltValue = clampTilt(input.value, this.tiltValue)
      this.shell.handlers.onTiltChange?.(this.tiltValue)
    })
    root.appendChild(input)
    shieldFromBook(root)
    this.tiltRoot = root
    this.tiltInput = input
    this.shell.root.appendChild(root)
  }

  setTiltSliderValue(value) {
    this.tiltValue = clampTilt(value, this.tiltValue)
    this.tiltInput.value = String(this.tiltValue)
    return this.tiltValue
  }

  setTiltSliderOptions({ enabled, position, value } = {}) {
    if (enabled !== undefined) this.tiltOptions.enabled = enabled === true
    if (position !== undefined) this.tiltOptions.position = position === 'top-left' ? 'top-left' : 'top-right'
    if (value !== undefined) this.setTiltSliderValue(value)
    this.tiltRoot.hidden = !this.tiltOptions.enabled
    this.syncPlacement()
    return true
  }

  // ---- QR entry ------------------------------------------------------------------------

  #buildQr() {
    const root = el('div', 'qv-engine-qr-entry')
    root.dataset.state = 'idle'
    const trigger = el('button', 'qv-engine-qr-trigger', { type: 'button' })
    trigger.appendChild(createIcon('qr'))
    const popover = el('div', 'qv-engine-qr-popover')
    popover.hidden = true
    const frame = el('div', 'qv-engine-qr-frame')
    const svgHolder = el('div', 'qv-engine-qr-svg')
    const image = el('img', 'qv-engine-qr-image', { width: '240', height: '240', alt: '' })
    image.hidden = true
    const status = el('div', 'qv-engine-qr-status')
    status.append(el('span', 'qv-engine-spinner'), el('span', 'qv-engine-qr-status-text'))
    frame.append(svgHolder, image, status)
    const hint = el('div', 'qv-engine-qr-hint')
    popover.append(frame, hint)
    root.append(trigger, popover)
    shieldFromBook(root)
    const open = () => {
      popover.hidden = false
      root.classList.add('is-open')
      this.shell.handlers.onQrActivate?.()
    }
    const close = () => {
      popover.hidden = true
      root.classList.remove('is-open')
    }
    const fine = () => window.matchMedia?.('(hover: hover) and (pointer: fine)').matches === true
    root.addEventListener('pointerenter', () => fine() && open())
    root.addEventListener('pointerleave', () => fine() && close())
    root.addEventListener('focusin', open)
    root.addEventListener('focusout', (e) => !root.contains(e.relatedTarget) && close())
    trigger.addEventListener('click', () => (!fine() && !popover.hidden ? close() : open()))
    this.shell.root.addEventListener('pointerdown', (e) => !root.contains(e.target) && close())
    window.addEventListener('keydown', (e) => e.key === 'Escape' && close())
    Object.assign(this, {
      qrRoot: root,
      qrTrigger: trigger,
      qrPopover: popover,
      qrSvg: svgHolder,
      qrImage: image,
      qrStatus: status,
      qrHint: hint,
      closeQr: close,
    })
    this.shell.root.appendChild(root)
  }

  #qrState(state, textKey = '') {
    this.qrRoot.dataset.state = state
    this.qrStatus.hidden = state === 'ready'
    this.qrStatus.querySelector('.qv-engine-spinner').hidden = state !== 'loading'
    this.qrStatus.querySelector('.qv-engine-qr-status-text').textContent = textKey ? this.shell.t(textKey) : ''
  }

  setQrCodeOptions({ enabled, position, svgMarkup, imageSrc, loading } = {}) {
    const q = this.qr
    if (enabled !== undefined) q.enabled = enabled === true
    if (position !== undefined) q.position = position === 'bottom-left' ? 'bottom-left' : 'bottom-right'
    this.qrRoot.hidden = !q.enabled
    if (!q.enabled) this.closeQr()
    this.syncPlacement()
    if (svgMarkup) {
      if (svgMarkup !== q.markup) {
        q.markup = svgMarkup
        this.qrSvg.innerHTML = svgMarkup
      }
      const svg = this.qrSvg.querySelector('svg')
      if (svg) {
        svg.setAttribute('role', 'img')
        svg.setAttribute('aria-label', this.shell.t('qrAlt'))
        this.qrSvg.hidden = false
        this.qrImage.hidden = true
        this.#qrState('ready')
        return true
      }
      this.qrSvg.replaceChildren()
      q.markup = ''
    }
    this.qrSvg.hidden = true
    if (imageSrc && (imageSrc !== q.src || this.qrRoot.dataset.state === 'error')) {
      q.src = imageSrc
      this.#qrState('loading', 'qrLoading')
      const img = this.qrImage
      img.onload = () => {
        if (q.src !== imageSrc) return
        img.hidden = false
        this.#qrState('ready')
      }
      img.onerror = () => q.src === imageSrc && this.#qrState('error', 'qrError')
      img.src = imageSrc
    } else if (imageSrc && this.qrRoot.dataset.state === 'ready') {
      this.qrImage.hidden = false
    } else if (!imageSrc) {
      this.qrImage.hidden = true
      if (loading === false) this.#qrState('error', 'qrError')
      else this.#qrState('loading', 'qrLoading')
    }
    return true
  }

  applyTexts() {
    this.progressInput.setAttribute('aria-label', '阅读进度')
    this.tiltInput.setAttribute('aria-label', this.shell.t('tiltAngle'))
    this.qrTrigger.setAttribute('aria-label', this.shell.t('qrHint'))
    this.qrHint.textContent = this.shell.t('qrHint')
    this.updateState({ displayPage: this.progress.page, totalPages: this.progress.total })
  }
}
