// The pages around a slideshow step: the ring's and the tracks' neighbour
// contexts, the tracks' thumbnails, and settling after a burst of steps.
// Mixed into PreviewBookApp.
import { BURST_EFFECTS, BURST_SETTLE_MS, neighbourContext } from '../slideshow-bursts.js'
import { SLOTS, thumbPayload } from '../spread-payloads.js'

export class SlideshowStepMethods {
  /** The pages around a ring or track step; other effects need none. */
  _stepContext(target, continuousBurst) {
    if (this.config.readingMode !== 'slideshow' || !BURST_EFFECTS.includes(this.config.slideshowEffect) || !this.model) return undefined
    const context = neighbourContext({
      current: this.currentDisplayPage,
      target,
      total: this.model.totalPages,
      previous: continuousBurst ? this.stepContext : null,
      entryOf: (page) => this._contextEntry(page),
    })
    this._warmTrackThumbs(context)
    this.stepContext = context
    return context
  }

  _isTrackEffect() {
    return this.config.slideshowEffect === 'timeline-track' || this.config.slideshowEffect === 'depth-tunnel-track'
  }

  /** A context entry: track cards get the pages' thumbnails, the ring the full pages. */
  _contextEntry(page) {
    const spread = this.spreadOf(page)
    if (!this._isTrackEffect())
      return { displayPage: page, spread, payloads: this.buildSpreadPayloadSnapshot(spread, { ensurePages: false }) }
    const pages = this._slotPages(spread)
    const payloads = Object.fromEntries(SLOTS.map((k) => [k, k === 'left' || k === 'right' ? this.thumbPayloadFor(pages[k]) : null]))
    return { displayPage: page, spread, payloads }
  }

  thumbPayloadFor(page) {
    return thumbPayload(this.pageSource, page, { total: this.totalPages, spreadMode: this.model?.pageSpreadMode })
  }

  /** Thumbnails of a track's pages load in the background, in page order. */
  _warmTrackThumbs(context) {
    if (context) this._warmThumbsOf(context.contexts.map((e) => e.displayPage))
  }

  /**
   * Thumbnails of display pages that have none yet are queued. Loading waits while the book
   * moves, so the pages a next step's track will hold are asked for at rest, ahead of use.
   */
  _warmThumbsOf(displayPages) {
    if (!this._isTrackEffect() || !this.pageSource) return
    const pages = displayPages
      .flatMap((d) => {
        const slots = this._slotPages(this.spreadOf(d))
        return [slots.left, slots.right]
      })
      .filter((p) => p && this.pageSource.getRecord(p).variants?.thumb?.status !== 'ready')
    if (pages.length) this.pageSource.warmPages?.([...new Set(pages)], { quality: 'thumb', priority: 'normal' })
  }

  /** A thumbnail that became ready replaces the waiting one in the kept context and in the track's cards. */
  _refreshTrackThumb(page) {
    const context = this.stepContext
    if (!context || !this._isTrackEffect()) return
    const thumb = this.thumbPayloadFor(page)
    if (thumb?.status !== 'ready') return
    let hit = false
    for (const entry of context.contexts) {
      for (const k of ['left', 'right']) {
        if (entry.payloads?.[k]?.actualPage !== page) continue
        entry.payloads = { ...entry.payloads, [k]: thumb }
        hit = true
      }
    }
    if (hit) this.renderer.refreshTimelineTrackPagePayload?.(page, thumb)
  }

  /** The pages around the shown one for a ring or track drag. */
  _dragContext() {
    if (!this.model) return null
    const current = this.currentDisplayPage
    const context = neighbourContext({
      current,
      target: current,
      total: this.model.totalPages,
      entryOf: (page) => this._contextEntry(page),
    })
    this._warmTrackThumbs(context)
    return context
  }

  /** After each turn of a burst: once input stops, the renderer settles on the current page. */
  _scheduleBurstSettle() {
    this.bursts.noteAnimationEnd()
    clearTimeout(this.burstSettleTimer)
    const check = () => {
      const delay = this.bursts.settleDelay(this.config.slideshowEffect)
      if (delay < 0 || this.destroyed) return
      if (delay > 0) this.burstSettleTimer = this._later(check, delay)
      else if (this.renderer?.isAnimating) this.burstSettleTimer = this._later(check, 16)
      else {
        this.bursts.reset()
        if (this.renderer?.burstViewActive) void this.renderer.settleCurrentCardToFocus?.(BURST_SETTLE_MS)
      }
    }
    check()
  }
}
