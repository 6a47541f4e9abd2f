// The viewport's geometry: portrait framing and the page in focus, the
// content size of each mode, the fit into the safe area and the pan bounds.
// Lent to ViewportController with mixMethods; the state stays there.
import { computeFit, focusPageBounds, isPortraitViewport, panBounds, safeArea } from './viewport-fit.js'
import { closedRingBounds } from './binding-style.js'

function focusSide(spread, focusPage) {
  const page = focusPage ?? spread.focusLogicalPage ?? spread.leftLogicalPage
  return page === spread.rightLogicalPage && page !== spread.leftLogicalPage ? 'right' : 'left'
}

export class ViewportGeometry {
  portrait() {
    const w = this.layoutWidth > 0 && this.layoutHeight > 0 ? this.layoutWidth : this.r.viewportWidth
    const h = this.layoutWidth > 0 && this.layoutHeight > 0 ? this.layoutHeight : this.r.viewportHeight
    return isPortraitViewport(w, h)
  }

  /** Portrait framing: one page of the spread at a time. */
  singlePageFit() {
    const r = this.r
    return !this.forceDouble && r.pageSpreadMode === 'double' && r.pageFlipAxis === 'horizontal' && this.portrait()
  }

  /** Focus offset of a spread (0 unless the portrait framing applies to an open spread). */
  focusOffsetFor(spread, focusPage) {
    const r = this.r
    if (!spread || !this.singlePageFit() || r.resolveMode(spread) !== 'spread') return 0
    if (spread.leftLogicalPage == null || spread.rightLogicalPage == null) return 0
    const side = focusSide(spread, focusPage)
    const key = `${spread.displayPage}|${side}|${r.pageWidth}|${0.045}|${r.pageFlipAxis}`
    const bounds = this.focusCache.get(key, () => focusPageBounds(side, r.pageWidth, 0.045))
    return -(bounds.min + bounds.max) / 2
  }

  referenceMode() {
    const r = this.r
    if (r.pageSpreadMode === 'single' || this.singlePageFit()) return 'single-focus'
    if (r.totalPages < 2) return r.currentMode
    return 'spread'
  }

  /** Visible content size (world units) of a mode, in screen orientation. */
  contentSize(mode = this.referenceMode()) {
    const r = this.r
    const w = r.pageWidth
    const h = r.pageHeight
    const gap = r.ringGapActive() ? r.ring.pageGap : 0
    let width = w
    if (r.binding === 'ring' && r.pageSpreadMode === 'double' && (mode === 'single-right' || mode === 'single-left')) {
      const b = closedRingBounds(mode, r.ring, w)
      width = b.max - b.min
    } else if (this.singlePageFit()) {
      const spread = r.turns?.active && r.turns.pool.newest ? r.turns.pool.newest.layout.fromSpread : r.spread
      if (r.totalPages < 2) width = w
      else if (spread && spread.leftLogicalPage != null && spread.rightLogicalPage != null) {
        const b = focusPageBounds(focusSide(spread), w, 0.045)
        width = b.max - b.min
      } else width = w + Math.max(3.2 * 0.045, 0.018 * w, 0.12) + Math.max(1.6 * 0.045, 0.006 * w, 0.05)
    } else if (mode === 'single-focus') width = w
    else if (mode === 'spread') width = 2 * w + 2 * gap
    return r.pageFlipAxis === 'vertical' ? { w: h, h: width } : { w: width, h }
  }

  updateFit() {
    const r = this.r
    const size = this.contentSize()
    const signature = [
      r.camera.fov,
      r.viewportWidth,
      r.viewportHeight,
      this.insets.top,
      this.insets.right,
      this.insets.bottom,
      this.insets.left,
      this.referenceMode(),
      size.w,
      size.h,
      r.renderTilt,
    ].join('|')
    if (signature === this.fitSignature) return this.fit
    if (this.transition?.reason === 'zoom' || r.compositor?.zoomState) return this.fit
    this.fitSignature = signature
    const { fit } = computeFit({
      viewportW: r.viewportWidth,
      viewportH: r.viewportHeight,
      insets: this.insets,
      contentW: size.w,
      contentH: size.h,
      tiltDeg: r.renderTilt,
      thickness: 0.045,
      horizontal: r.pageFlipAxis === 'horizontal',
    })
    this.fit = fit
    r.fitScale = fit
    return fit
  }

  area() {
    return safeArea(this.r.viewportWidth, this.r.viewportHeight, this.insets)
  }

  bounds(S = this.worldScale) {
    const size = this.contentSize()
    return panBounds(size.w, size.h, S, this.area())
  }
}
