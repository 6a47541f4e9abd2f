// The element slideshow's slides: a slide per page (the page canvas, its
// annotation buttons or the loading label, the shade and specular chrome),
// which slides stay in the viewport, and the transition states put on them.
import { composeTransform, payloadReady } from './slideshow-transitions.js'

export const el = (tag, className) => {
  const node = document.createElement(tag)
  node.className = className
  return node
}

export class SlideElements {
  constructor(renderer) {
    this.r = renderer
  }

  buildSlide(payload) {
    const r = this.r
    const slide = el('div', 'qv-slideshow-slide')
    const page = el('div', 'qv-slideshow-page')
    const surface = el('div', 'qv-slideshow-surface')
    const chrome = el('div', 'qv-slideshow-chrome')
    chrome.append(el('div', 'qv-slideshow-side-shade'), el('div', 'qv-slideshow-specular'))
    page.append(surface, chrome)
    slide.append(page)
    const info = {
      slide,
      page,
      surface,
      chrome,
      actualPage: payload?.actualPage ?? 0,
      source: null,
      role: '',
      quality: '',
      aspect: r.pageAspect,
    }
    slide.dataset.actualPage = String(info.actualPage)
    page.dataset.actualPage = String(info.actualPage)
    this.fillSlide(info, payload)
    return info
  }

  fillSlide(info, payload) {
    const r = this.r
    const { page, surface } = info
    page.dataset.status = payload?.status ?? 'loading'
    if (payloadReady(payload)) {
      const src = payload.canvas ?? payload.image
      const role = payload.textureRole ?? 'full'
      const quality = payload.quality ?? ''
      if (info.source !== src || info.role !== role || info.quality !== quality) {
        const w = src.naturalWidth ?? src.width
        const h = src.naturalHeight ?? src.height
        const canvas = el('canvas', 'qv-slideshow-canvas')
        canvas.width = w
        canvas.height = h
        const ctx = canvas.getContext('2d', { alpha: false })
        if (ctx) {
          ctx.globalCompositeOperation = 'copy'
          ctx.drawImage(src, 0, 0, w, h)
        }
        surface.replaceChildren(canvas)
        Object.assign(info, { source: src, role, quality, aspect: w / h })
      } else {
        surface.querySelector('.qv-slideshow-annotations')?.remove()
      }
      surface.append(this.#annotations(payload.annotations))
    } else {
      const loading = el('div', 'qv-slideshow-loading')
      const label = el('div', 'qv-slideshow-loading-label')
      label.textContent = payload?.status === 'error' ? r.loadFailedText : r.loadingText
      loading.append(el('div', 'qv-slideshow-loading-spinner'), label)
      surface.replaceChildren(loading)
      Object.assign(info, { source: null, role: '', quality: '', aspect: r.pageAspect })
    }
  }

  #annotations(list) {
    const r = this.r
    const layer = el('div', 'qv-slideshow-annotations')
    const frac = (v) => `${Math.min(1, Math.max(0, Number(v) || 0)) * 100}%`
    for (const a of Array.isArray(list) ? list : []) {
      const b = el('button', 'qv-slideshow-annotation')
      b.type = 'button'
      Object.assign(b.style, { left: frac(a.left), top: frac(a.top), width: frac(a.width), height: frac(a.height) })
      if (a.title) b.title = a.title
      b.addEventListener('click', (e) => {
        e.stopPropagation()
        r.handlers.onAnnotation?.(a)
      })
      layer.append(b)
    }
    return layer
  }

  /**
   * Leaves exactly these slides in the viewport, in this order. Slides already
   * there stay in place: WebKit shows a page canvas that was taken out of the
   * document and put back as blank paper while its slide moves.
   */
  showSlides(...infos) {
    const r = this.r
    const wanted = infos.map((i) => i.slide)
    for (const node of [...r.viewport.children]) if (!wanted.includes(node)) node.remove()
    let before = r.viewport.firstChild
    for (const node of wanted) {
      if (node !== before) r.viewport.insertBefore(node, before)
      before = node.nextSibling
    }
  }

  resetSlide(info) {
    const s = info.slide.style
    s.transition = ''
    s.transform = ''
    s.clipPath = ''
    s.filter = ''
    s.opacity = '1'
    s.transformOrigin = '50% 50%'
    s.zIndex = ''
    s.backfaceVisibility = ''
    info.page.style.boxShadow = ''
    this.applyShade(info, null)
  }

  applyShade(info, shade) {
    const p = info.page.style
    p.setProperty('--qv-slideshow-side-shade-opacity', String(shade?.side ?? 0))
    p.setProperty('--qv-slideshow-specular-opacity', String(shade?.specular ?? 0))
    p.setProperty('--qv-slideshow-side-shade-angle', `${shade?.sideAngle ?? 90}deg`)
    p.setProperty('--qv-slideshow-specular-angle', `${shade?.specularAngle ?? 270}deg`)
  }

  applyState(info, state) {
    const r = this.r
    const s = info.slide.style
    s.transform = composeTransform(state.parts, r.axis)
    s.opacity = String(state.opacity)
    s.clipPath = state.clipPath || ''
    s.transformOrigin = state.origin
    info.page.style.boxShadow = state.shadow || ''
    this.applyShade(info, state.shade)
  }
}
