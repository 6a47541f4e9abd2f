// Changing the current page: jumps, steps, turns finished by the renderer or
// by a drag, the document strip's scrolling, and the state pushed to the shell.
// Mixed into PreviewBookApp.
import { showMessage } from '../../shared/message.js'
import { BOUNDARY_TOAST_MS, boundaryToastKey, describeTransition, normalizeFlipSpeed, toolbarSwapped } from '../navigation.js'
import { getNearbyActualPages } from '../page-retention.js'
import * as hostFeatures from '../host-features.js'
import { nextFrame } from '../next-frame.js'

// How much longer a jump's turn may take while the pages it lands on are still loading.
export const JUMP_LANDING_WAIT_MS = 900

export class PageTurnMethods {
  /** Jumps to a display page (animated unless asked otherwise); answers success. */
  async goToDisplayPage(page, options = {}) {
    if (!this.model) return false
    const target = this.normalizeNavigationPage(page)
    if (target === this.currentDisplayPage) {
      if (this.config.readingMode === 'document')
        this.renderer?.scrollToPage?.(target, {
          behavior: options.animate === false ? 'auto' : 'smooth',
          duration: Math.max(100, 760 / normalizeFlipSpeed(this.config.flipSpeed)),
        })
      this.updateUiState()
      return true
    }
    return this._applySpread(target, options)
  }

  async _applySpread(target, { animate = true, source = '', continuousBurst = false } = {}) {
    const timelineContext = this._stepContext(target, continuousBurst)
    const from = this.currentDisplayPage
    const fromSpread = this.currentSpread
    const spread = this.spreadOf(target)
    const token = ++this.navigationToken
    const wheel = source === 'wheel'
    const focusShift = this.isPortraitBrowsing() && fromSpread && fromSpread.displayPage === spread.displayPage
    const transition = describeTransition({
      from,
      to: target,
      readingMode: this.config.readingMode,
      focusShift,
      effect: this.config.slideshowEffect,
      flipSpeed: this.config.flipSpeed,
    })
    const animated = animate !== false && !!this.renderer && !!this.currentSpread && typeof this.renderer.animateToSpread === 'function'
    this._primeJumpTarget(spread, { wheel, animated, direction: transition.direction })
    const payloads = this.buildSpreadPayloadSnapshot(spread, { ensurePages: false })
    this._warmAround(spread, transition.direction, wheel ? 2 : 6, animated)
    if (!animated) {
      this._setState(target, spread, payloads)
      this.renderer?.setSpread(spread, payloads)
      this._syncUiAfterNavigation()
      await this.refreshDragTargets()
      void this.scheduleVisibleSpreadRefresh()
      return token === this.navigationToken
    }
    if (transition.kind === 'focus-shift') {
      this._setState(target, spread, payloads)
      this.renderer.setSpreadFocus?.(target, { animate: true, duration: transition.duration, payloads })
      this._syncUiAfterNavigation()
      return true
    }
    const fromPayloads = this.currentPayloads ?? this.buildSpreadPayloadSnapshot(fromSpread, { ensurePages: false })
    const forward = transition.direction === 'forward'
    this._setState(target, spread, payloads)
    this._syncUiAfterNavigation({ dragTargets: false })
    const turn = this.renderer.animateToSpread(fromSpread, spread, payloads, {
      direction: transition.direction,
      duration: transition.duration,
      jumpSteps: transition.steps,
      continuousBurst,
      timelineContext,
      fromPayloads,
      flipFrontPayload: forward ? fromPayloads.right : fromPayloads.left,
      flipBackPayload: forward ? payloads.left : payloads.right,
      source,
      ...this._jumpLanding(from, target, spread, transition.direction),
    })
    this.syncInteractionPriority()
    hostFeatures.playFlipSound(this)
    await turn
    return token === this.navigationToken || this.currentDisplayPage === target
  }

  /**
   * The pages a jump or turn needs first, loaded at once ahead of other waiting
   * loads (the turn shows placeholders meanwhile): the nearby pages of the target, and on
   * the track effects the pages of the cards beside it; with detail in use the
   * target's visible pages are queued at detail quality too.
   */
  _primeJumpTarget(spread, { wheel = false, animated = false, direction = null } = {}) {
    if (this.config.readingMode === 'document' || !this.pageSource) return []
    const portrait = this.isPortraitBrowsing()
    const count = portrait ? 4 : wheel || animated ? 2 : 3
    const pages = getNearbyActualPages(spread, this.totalPages, count, direction)
    if (['timeline-track', 'depth-tunnel-track'].includes(this.config.slideshowEffect) && this.config.readingMode === 'slideshow') {
      for (const step of ['backward', 'forward']) {
        const page = this._neighbour(spread.displayPage, step)
        if (page === spread.displayPage) continue
        const next = this.spreadOf(page)
        for (const p of [next.leftLogicalPage, next.rightLogicalPage]) if (p && !pages.includes(p)) pages.push(p)
      }
    }
    // Ahead of every load still waiting: these are the pages the reader sees next.
    void this.pageSource.primePages(pages, { first: true })
    if (this.config.readingMode === 'book' && this.qualityForZoom() === 'detail') {
      const visible = [spread.leftLogicalPage, spread.rightLogicalPage].filter(Boolean)
      this.pageSource.warmPages(visible, { quality: 'detail', priority: 'high' })
    }
    return pages
  }

  /**
   * A jump past the neighbouring spread lands with its pages: while they are still loading the turn
   * slows down, within a bounded wait (a single step, whose pages were loaded ahead, never waits).
   */
  _jumpLanding(from, target, spread, direction) {
    if (target === this._neighbour(from, direction) || !this.pageSource) return {}
    const pages = [spread.leftLogicalPage, spread.rightLogicalPage].filter(Boolean)
    return {
      landingPending: () => !this.destroyed && pages.some((p) => ['idle', 'loading'].includes(this.pageSource.getRecord(p).status)),
      landingWaitMs: this.jumpLandingWaitMs ?? JUMP_LANDING_WAIT_MS,
    }
  }

  /** Background loading waits while the book moves; focused pages get their detail at rest. */
  syncInteractionPriority() {
    if (!this.pageSource) return
    const busy = this.isRefreshBlocked() || performance.now() < (this.detailUpgradeDeadline ?? 0)
    this.pageSource.setBackgroundSuspended(busy)
    if (busy || !this.isDetailInUse() || this.config.readingMode !== 'book') return
    for (const page of new Set([...this.currentActualPages(), ...this.preferredDetailPages()])) {
      const detail = this.pageSource.getRecord(page).variants?.detail
      if (detail && detail.status !== 'ready' && detail.status !== 'loading') void this.pageSource.ensurePage(page, { quality: 'detail' })
    }
  }

  _setState(page, spread, payloads) {
    this.currentDisplayPage = page
    this.currentSpread = spread
    this.currentPayloads = payloads
    this.refreshSignature = ''
  }

  /** One step backward or forward; at an end the boundary toast and false. */
  async requestStepFlip(direction, options = {}) {
    if (!this.model) return false
    const dir = direction === 'backward' ? 'backward' : 'forward'
    if (!this._canGo(dir)) {
      this.showBoundaryToast(dir)
      return false
    }
    const source = options.source ?? ''
    const continuousBurst = this.config.readingMode === 'slideshow' && this.bursts.noteStep(this.config.slideshowEffect, source)
    if (continuousBurst) this.renderer?.cancelPendingFocusSettleForBurst?.()
    return this.goToDisplayPage(this._neighbour(this.currentDisplayPage, dir), { animate: options.animate, source, continuousBurst })
  }

  /** The page the document strip was scrolled to becomes current without moving the strip. */
  adoptDocumentPage(page) {
    if (!this.model || this.config.readingMode !== 'document') return
    const target = this.normalizeNavigationPage(page)
    if (target === this.currentDisplayPage) return
    const spread = this.spreadOf(target)
    this.navigationToken += 1
    this._setState(target, spread, this.buildSpreadPayloadSnapshot(spread, { ensurePages: false }))
    this._syncUiAfterNavigation({ dragTargets: false })
    this.pageSource.warmPages(getNearbyActualPages(spread, this.totalPages, 6), { priority: 'normal' })
  }

  showBoundaryToast(direction) {
    const text =
      this.language === 'zh-CN' ? (direction === 'backward' ? '当前已是第一页' : '当前已是最后一页') : this.t(boundaryToastKey(direction))
    showMessage(text, { kind: 'toast', autoHideMs: BOUNDARY_TOAST_MS })
  }

  _syncUiAfterNavigation({ dragTargets = true } = {}) {
    this.updateUiState()
    this.text?.links.requestRefresh()
    this.refreshThumbs()
    if (dragTargets) void this.refreshDragTargets()
  }

  updateUiState() {
    if (this.destroyed || !this.shell || !this.model) return
    this.shell.updateState({
      label: this._label(this.currentDisplayPage),
      displayPage: this.currentDisplayPage,
      totalPages: this.model.totalPages,
      currentActualPages: this.currentActualPages(),
      canPrev: this._canGo('backward'),
      canNext: this._canGo('forward'),
      toolbarRtl: toolbarSwapped({ rtl: this.model.rtl, pageSpreadMode: this.model.pageSpreadMode }),
      soundEnabled: hostFeatures.soundButtonOn(this),
      autoplayEnabled: this.autoplay.enabled,
      textSelectionEnabled: this.textSelectionEnabled,
      zoomLevel: this.zoomLevel,
      wheelZoomLockUntil: this.wheelZoomLockUntil,
      readingMode: this.config.readingMode,
    })
  }

  onAnimationComplete() {
    this.syncInteractionPriority()
    this.text?.links.requestRefresh()
    if (this.bursts.active) this._scheduleBurstSettle()
    if (this.refreshQueue.deferred || this.refreshQueue.burstDeferred) {
      void this.refreshQueue.flushOwed()
    } else if (this._visiblePayloadWaiting()) {
      this._dropSpreadCaches()
      void this.scheduleVisibleSpreadRefresh()
    } else {
      void nextFrame().then(() => {
        if (this.destroyed) return
        this.updateUiState()
        void this.refreshDragTargets()
      })
    }
    // Textures were fitted to the resting rectangles; refit once the book has settled.
    clearTimeout(this.refitTimer)
    this.refitTimer = this._later(() => {
      if (this.isTurnActive()) return
      this._dropSpreadCaches()
      void this.scheduleVisibleSpreadRefresh()
    }, 260)
  }

  _visiblePayloadWaiting() {
    const p = this.currentPayloads ?? {}
    return ['left', 'right'].some(
      (k) => p[k] && p[k].status !== 'ready' && p[k].status !== 'error' && this.pageSource.getRecord(p[k].actualPage).status === 'ready',
    )
  }

  onDragFlipCommit(context = {}) {
    const page = this.normalizeNavigationPage(context.displayPage)
    const spread = context.spread ?? this.spreadOf(page)
    const payloads = context.payloads ?? this.buildSpreadPayloadSnapshot(spread, { ensurePages: false })
    this.navigationToken += 1
    this._setState(page, spread, payloads)
    if (context.navigationKind === 'focus-shift') {
      this.renderer.setSpreadFocus?.(page, {
        animate: true,
        duration: Math.max(100, Math.round(320 / normalizeFlipSpeed(this.config.flipSpeed))),
        transitionEase: 'back-out',
        payloads,
      })
    } else {
      this.renderer.setDragTargets?.(this._dragTargetsFromSnapshots())
      this._warmAround(spread, context.direction, 6, true)
      hostFeatures.playFlipSound(this)
    }
    this.updateUiState()
    return true
  }
}
