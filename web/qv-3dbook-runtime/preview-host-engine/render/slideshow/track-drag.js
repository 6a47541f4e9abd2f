// Dragging the timeline track or the depth tunnel: the press asks the core
// for the neighbour pages, the drag reveals the track and slides along it,
// the release commits to the nearest page or returns to the start.
import { easeOutCubic } from '../flip-motion.js'
import { mixView, trackView, trackViewAt } from './track-layout.js'
import { trackDragDurations, trackDragMetrics, trackDragRelease, trackDragState, trackDragView } from './track-phases.js'

export class TrackDrag {
  constructor(stage, kit) {
    this.stage = stage
    this.kit = kit
    this.state = null
  }

  get active() {
    return !!this.state?.track
  }

  press() {
    const ask = this.kit.handlers().requestTimelineDragContext
    const state = { context: null, delta: 0, frame: 0 }
    this.state = state
    Promise.resolve(ask?.())
      .then((context) => {
        if (this.state === state && context?.contexts?.length) state.context = context
      })
      .catch(() => {})
  }

  /** Pointer moves are drawn once per animation frame. */
  move(delta, rootSize) {
    const s = this.state
    if (!s) return false
    s.delta = delta
    s.metrics ??= trackDragMetrics(this.stage.effect, rootSize)
    if (!s.track && (Math.abs(delta) < s.metrics.activation || !s.context)) return false
    if (!s.frame) s.frame = requestAnimationFrame(() => this.#draw())
    return true
  }

  #draw() {
    const s = this.state
    if (!s) return
    s.frame = 0
    if (!s.track) {
      s.track = this.stage.buildTrack(s.context, 1)
      s.track.current = s.track.target = s.start = s.context.currentIndex
      this.kit.annotations?.()
    }
    s.now = trackDragState(s.metrics, { start: s.start, count: s.track.cards.length, delta: s.delta })
    this.stage.applyView(s.track, trackDragView(s.track.layout, { start: s.start, ...s.now }), s.now.reveal)
  }

  /** Ends the drag (a cancelled pointer returns to the start); false when it never became a track drag. */
  release({ cancelled = false } = {}) {
    const s = this.state
    this.state = null
    if (!s) return false
    cancelAnimationFrame(s.frame)
    if (!s.track) return false
    s.now ??= { index: s.start, reveal: 0, target: s.start, shift: 0 }
    const decision = cancelled ? { commit: false } : trackDragRelease(s.metrics, { start: s.start, ...s.now })
    const ms = trackDragDurations(this.stage.effect, this.kit.flipSpeed())
    const t = s.track
    const from = t.view
    this.kit.animating(true)
    if (!decision.commit) {
      const to = trackView(t.layout, s.start, 'focus')
      this.#run(
        ms.back,
        ms.backEase,
        (k) => this.stage.applyView(t, mixView(from, to, k), s.now.reveal * (1 - k)),
        () => this.#finish(),
      )
      return true
    }
    // Align on the target, then come in to its focus view while the core answers with the page.
    const aligned = trackViewAt(t.layout, decision.target, 'track')
    const blended = mixView(trackView(t.layout, s.start, 'focus'), aligned, easeOutCubic(s.now.reveal))
    this.#run(
      ms.align,
      easeOutCubic,
      (k) => this.stage.applyView(t, mixView(from, blended, k), 1),
      () => {
        const entry = t.entries[decision.target]
        t.target = decision.target
        this.stage.land(t, false)
        this.kit.setCurrent(t.cards[decision.target])
        this.kit.handlers().onDragFlipCommit?.(entry)
        const full = Promise.resolve(this.kit.handlers().requestTimelineCommitContext?.(entry.displayPage)).catch(() => null)
        const focus = trackView(t.layout, decision.target, 'focus')
        this.#run(
          ms.focus,
          easeOutCubic,
          (k) => this.stage.applyView(t, mixView(blended, focus, k), 1 - k),
          async () => {
            const answer = await full
            const payload = answer?.payloads ? (answer.payloads.right ?? answer.payloads.left) : null
            if (payload && this.stage.track === t) t.full.set(decision.target, payload)
            if (this.stage.track === t) this.stage.land(t, true, { keep: false })
            this.#finish()
          },
        )
      },
    )
    return true
  }

  #run(ms, ease, draw, done) {
    const start = performance.now()
    const frame = (now) => {
      if (!this.stage.track) return
      const k = Math.min(1, (now - start) / ms)
      draw(ease(k))
      if (k < 1) requestAnimationFrame(frame)
      else done()
    }
    requestAnimationFrame(frame)
  }

  #finish() {
    this.stage.end()
    this.kit.layout()
    this.kit.animating(false)
    this.kit.handlers().onAnimationComplete?.()
  }

  cancel() {
    if (this.state?.frame) cancelAnimationFrame(this.state.frame)
    this.state = null
  }
}
