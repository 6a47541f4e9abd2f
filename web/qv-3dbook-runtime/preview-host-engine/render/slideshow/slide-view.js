// Where the element slideshow's page sits: its box inside the insets, the
// corner radius and shadow strength, and the eased zoom with its pan.
import { cornerRadiusPx, easeInOutCubic, pageBox, shadowStrength } from './slideshow-transitions.js'

export class SlideView {
  constructor(renderer) {
    this.r = renderer
  }

  updateLayout() {
    const r = this.r
    const width = r.root.clientWidth
    const height = r.root.clientHeight
    for (const node of r.viewport.children) {
      const info =
        node === r.slide?.slide
          ? r.slide
          : r.transition?.outgoing?.slide === node
            ? r.transition.outgoing
            : r.drag?.incoming?.slide === node
              ? r.drag.incoming
              : null
      if (!info) continue
      const box = pageBox({
        width,
        height,
        insets: r.insets,
        aspect: info.aspect,
        zoom: r.displayZoom,
        panX: r.panX,
        panY: r.panY,
      })
      const p = info.page.style
      p.width = `${box.width}px`
      p.height = `${box.height}px`
      p.left = `calc(50% + ${(r.insets.left - r.insets.right) / 2 + r.panX}px)`
      p.top = `calc(50% + ${(r.insets.top - r.insets.bottom) / 2 + r.panY}px)`
      p.marginLeft = `${-box.width / 2}px`
      p.marginTop = `${-box.height / 2}px`
      const radius = `${cornerRadiusPx(r.pageRadius, box.width, box.height)}px`
      p.borderRadius = radius
      p.setProperty('--qv-slideshow-page-radius', radius)
      p.setProperty('--qv-slideshow-aspect', String(info.aspect))
      p.setProperty('--qv-slideshow-shadow-strength', shadowStrength(r.spineShadow))
    }
  }

  setZoom(value, options = {}) {
    const r = this.r
    const target = Math.min(4, Math.max(1, Number(value) || 1))
    r.zoom = target
    const to = { zoom: target, x: target === 1 ? 0 : r.panX, y: target === 1 ? 0 : r.panY }
    cancelAnimationFrame(r.zoomAnimationFrame)
    r.zoomAnimationFrame = 0
    const reduced = globalThis.matchMedia?.('(prefers-reduced-motion: reduce)')?.matches
    r.root.classList.toggle('is-zoomed', target > 1)
    if (options.animate === false || reduced) {
      this.setDisplayed(to.zoom, to.x, to.y)
      r.handlers.onZoomAnimationComplete?.()
      return
    }
    const from = { zoom: r.displayZoom, x: r.panX, y: r.panY }
    const ms = Math.max(160, Number(options.duration) || 320)
    const start = performance.now()
    r.root.classList.add('is-zoom-animating')
    const step = (now) => {
      const t = Math.min(1, (now - start) / ms)
      const e = easeInOutCubic(t)
      this.setDisplayed(from.zoom + (to.zoom - from.zoom) * e, from.x + (to.x - from.x) * e, from.y + (to.y - from.y) * e)
      if (t < 1) r.zoomAnimationFrame = requestAnimationFrame(step)
      else {
        r.zoomAnimationFrame = 0
        r.root.classList.remove('is-zoom-animating')
        r.handlers.onZoomAnimationComplete?.()
      }
    }
    r.zoomAnimationFrame = requestAnimationFrame(step)
  }

  setDisplayed(zoom, x, y) {
    const r = this.r
    r.displayZoom = zoom
    r.panX = x
    r.panY = y
    r.updateLayout()
  }
}
