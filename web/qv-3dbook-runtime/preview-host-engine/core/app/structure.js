// Live changes of the book's structure (reading mode, effect, page modes,
// direction): a new model and renderer, the page in view kept.
// Mixed into PreviewBookApp.
import { normalizePageMode } from '../../shared/config.js'
import { BookModel } from '../book-model.js'
import { normalizeSlideshowEffect } from '../../shared/slideshow-effects.js'
import { refreshPageModeControl, refreshTiltSlider, refreshViewportControls } from '../host-features.js'

export class StructureMethods {
  /** Rebuilds model and renderer for the current configuration, keeping the page in view. */
  async rebuildRuntimeStructure() {
    if (!this.model) return false
    const token = ++this.rebuildToken
    const old = {
      model: this.model,
      renderer: this.renderer,
      page: this.currentDisplayPage,
      spread: this.currentSpread,
      payloads: this.currentPayloads,
    }
    const shownPage = this.currentActualPages()[0] ?? this.currentDisplayPage
    const c = this.config
    const rtl = c.readingMode === 'book' && c.rtl === true
    this.model = new BookModel({ totalPages: old.model.totalPages, pageSpreadMode: this._effectiveSpreadMode(), rtl })
    c.rtl = this.model.rtl
    let renderer = null
    try {
      const oldCanvas = old.renderer?.renderer?.domElement
      if (oldCanvas) oldCanvas.style.pointerEvents = 'none'
      renderer = this._createRenderer()
      this.renderer = renderer
      const page = this.navigationPageOfActual(shownPage)
      const spread = this.spreadOf(page)
      this._dropSpreadCaches()
      this.settledRects = {}
      const payloads = this.buildSpreadPayloadSnapshot(spread)
      renderer.setViewportInsets?.(this.shell.applyViewportInsetsToStage())
      renderer.resize?.()
      renderer.setSpread(spread, payloads)
      if (token !== this.rebuildToken) throw new Error('superseded')
      this._setState(page, spread, payloads)
      old.renderer?.destroy()
      refreshViewportControls(this)
      this.updateUiState()
      await this.refreshDragTargets()
      void this.scheduleVisibleSpreadRefresh()
      return true
    } catch (error) {
      if (renderer && renderer !== old.renderer) renderer.destroy?.()
      if (token === this.rebuildToken) {
        Object.assign(this, {
          model: old.model,
          renderer: old.renderer,
          currentDisplayPage: old.page,
          currentSpread: old.spread,
          currentPayloads: old.payloads,
        })
        const oldCanvas = old.renderer?.renderer?.domElement
        if (oldCanvas) oldCanvas.style.pointerEvents = ''
      }
      if (error?.message !== 'superseded') throw error
      return false
    }
  }

  /** Live change of reading mode, effect, page modes or direction. */
  async applyRuntimeStructure(changes = {}) {
    const c = this.config
    const next = { ...c }
    if (changes.readingMode !== undefined)
      next.readingMode = ['slideshow', 'document'].includes(changes.readingMode) ? changes.readingMode : 'book'
    if (changes.slideshowEffect !== undefined) next.slideshowEffect = normalizeSlideshowEffect(changes.slideshowEffect, { live: true })
    for (const key of ['desktopPageMode', 'mobilePageMode'])
      if (changes[key] !== undefined) next[key] = normalizePageMode(changes[key], 'auto')
    if (changes.singlePage !== undefined) next.singlePage = changes.singlePage === true
    if (changes.singlePageHideLeftPageAfterFlip !== undefined)
      next.singlePageHideLeftPageAfterFlip = changes.singlePageHideLeftPageAfterFlip !== false
    if (changes.rtl !== undefined) next.rtl = changes.rtl === true
    if (next.desktopPageMode === 'double' || next.mobilePageMode === 'double') next.singlePageHideLeftPageAfterFlip = false
    if (next.readingMode !== 'book') next.rtl = false
    const keys = [
      'readingMode',
      'slideshowEffect',
      'desktopPageMode',
      'mobilePageMode',
      'singlePage',
      'singlePageHideLeftPageAfterFlip',
      'rtl',
    ]
    if (keys.every((k) => next[k] === c[k])) return false
    for (const k of keys) c[k] = next[k]
    c.pageSpreadMode = this._effectiveSpreadMode()
    refreshTiltSlider(this)
    refreshPageModeControl(this)
    await new Promise((r) => this._later(r, 120))
    return this.rebuildRuntimeStructure()
  }

  applyRuntimePageMode(mode) {
    const key = this._isMobileClass() ? 'mobilePageMode' : 'desktopPageMode'
    return this.applyRuntimeStructure({ [key]: normalizePageMode(mode, 'auto') })
  }
}
