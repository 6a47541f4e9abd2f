// Page modes and navigation pages: single or double spreads, page-by-page
// reading on a portrait screen, and the page numbers a step or a jump lands on.
// Mixed into PreviewBookApp.

export class PageModeMethods {
  _isMobileClass() {
    if (this.shell?.isMobileStyleDevice) return this.shell.isMobileStyleDevice()
    return /Android|iPhone|iPad|iPod|Mobile|Tablet/i.test(navigator.userAgent)
  }

  _resolvedPageMode() {
    const c = this.config
    if (c.readingMode === 'slideshow' || c.readingMode === 'document') return 'single'
    const mode = this._isMobileClass() ? c.mobilePageMode : c.desktopPageMode
    return mode === 'single' || mode === 'double' ? mode : 'auto'
  }

  _effectiveSpreadMode() {
    return this._resolvedPageMode() === 'single' ? 'single' : 'double'
  }

  _viewportSize() {
    const vp = this.shell?.root?.__qvLayoutViewport
    if (vp) return { width: vp.width, height: vp.height }
    const root = this.shell?.root
    if (root?.clientWidth && root?.clientHeight) return { width: root.clientWidth, height: root.clientHeight }
    return { width: window.innerWidth, height: window.innerHeight }
  }

  /** Page-by-page reading of a double book on a portrait screen. */
  isPortraitBrowsing() {
    if (!this.model || this.config.readingMode !== 'book' || this.model.pageSpreadMode !== 'double') return false
    if (this.config.pageFlipAxis === 'vertical' || this._resolvedPageMode() !== 'auto') return false
    const { width, height } = this._viewportSize()
    return height > 1.02 * width
  }

  normalizeNavigationPage(page) {
    return this.isPortraitBrowsing() ? this.model.clampDisplayPage(page) : this.model.normalizeDisplayPage(page)
  }

  spreadOf(page) {
    const portrait = this.isPortraitBrowsing()
    const p = this.normalizeNavigationPage(page)
    return { ...this.model.getSpread(p), focusLogicalPage: portrait ? p : null }
  }

  _lastNavigationPage() {
    return this.isPortraitBrowsing() ? this.model.totalPages : this.model.getLastDisplayPage()
  }

  _neighbour(page, direction) {
    if (this.isPortraitBrowsing()) {
      const p = this.model.clampDisplayPage(page)
      return direction === 'forward' ? Math.min(this.model.totalPages, p + 1) : Math.max(1, p - 1)
    }
    return direction === 'forward' ? this.model.getNextDisplayPage(page) : this.model.getPrevDisplayPage(page)
  }

  _canGo(direction, page = this.currentDisplayPage) {
    if (!this.model) return false
    return this._neighbour(page, direction) !== this.normalizeNavigationPage(page)
  }

  navigationPageOfActual(page) {
    return this.isPortraitBrowsing() ? this.model.clampDisplayPage(page) : this.model.getDisplayPageFromActualPage(page)
  }

  _label(page) {
    return this.isPortraitBrowsing() ? `${this.model.clampDisplayPage(page)} / ${this.model.totalPages}` : this.model.getPageLabel(page)
  }

  currentActualPages() {
    const s = this.currentSpread
    if (!s) return []
    if (this.model.pageSpreadMode === 'single') return [s.rightLogicalPage].filter(Boolean)
    if (this.isPortraitBrowsing()) return [s.focusLogicalPage].filter(Boolean)
    return [s.leftLogicalPage, s.rightLogicalPage].filter(Boolean).sort((a, b) => a - b)
  }
}
