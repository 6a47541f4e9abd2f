// The element slideshow's interactive drag: a drag past the activation
// distance builds the neighbour's slide, the effect's drag visuals follow the
// pointer, and the release settles to a commit or back.
import {
  DRAGGABLE_EFFECTS,
  composeTransform,
  dragCancelDuration,
  dragCommitDuration,
  dragCommits,
  dragProgress,
  dragVisuals,
  easeOutBack,
  easeOutCubic,
  primaryPayload,
  swipeThreshold,
} from './slideshow-transitions.js'

export class SlideDrag {
  constructor(renderer) {
    this.r = renderer
  }

  dragMove(dx, dy) {
    const r = this.r
    if (r.isAnimating || r.zoom > 1 || !DRAGGABLE_EFFECTS.includes(r.effect) || !r.slide) return
    if (Math.max(Math.abs(dx), Math.abs(dy)) < 4) return
    const vertical = r.axis === 'vertical'
    const primary = vertical ? dy : dx
    const secondary = vertical ? dx : dy
    const d = primary > 0 ? -1 : 1
    const target = d < 0 ? r.dragTargets.prev : r.dragTargets.next
    const activation = r.effect === 'reverse' ? 8 : 10
    if (Math.abs(primary) >= activation && target && (!r.drag || r.drag.d !== d || r.drag.target !== target)) {
      this.dropDrag()
      const incoming = r.slides.buildSlide(primaryPayload(target.payloads))
      for (const info of [r.slide, incoming]) r.slides.resetSlide(info)
      r.slides.showSlides(r.slide, incoming)
      r.drag = { target, d, outgoing: r.slide, incoming, progress: 0, drift: 0, primary: 0 }
      r.pointerState.pageFlipActive = true
      r.updateLayout()
    }
    if (!r.drag) return
    const { progress, drift } = dragProgress({
      effect: r.effect,
      primary,
      secondary,
      along: vertical ? r.root.clientHeight : r.root.clientWidth,
      across: vertical ? r.root.clientWidth : r.root.clientHeight,
    })
    Object.assign(r.drag, { progress, drift, primary })
    this.drawDrag(progress, drift)
  }

  drawDrag(p, c) {
    const r = this.r
    const { outgoing, incoming, d } = r.drag
    const look = dragVisuals(r.effect, d, p, c, r.axis)
    const cross = r.axis === 'vertical' ? 'translateX' : 'translateY'
    for (const [info, state, above] of [
      [outgoing, look.out, !look.incomingAbove],
      [incoming, look.inc, look.incomingAbove],
    ]) {
      info.slide.style.transform = composeTransform(state.parts, r.axis)
      info.slide.style.opacity = String(state.opacity)
      info.slide.style.zIndex = above ? '2' : '1'
      info.slide.style.backfaceVisibility = r.effect === 'reverse' ? 'hidden' : ''
      info.surface.style.transform = state.surfaceShift ? `${cross}(${state.surfaceShift}%)` : ''
      r.slides.applyShade(info, state.shade)
    }
  }

  dropDrag() {
    const r = this.r
    if (!r.drag) return
    r.drag.incoming.slide.remove()
    r.slides.resetSlide(r.drag.outgoing)
    r.drag.outgoing.surface.style.transform = ''
    r.drag = null
  }

  dragRelease(dx, dy) {
    const r = this.r
    const vertical = r.axis === 'vertical'
    const threshold = swipeThreshold(vertical ? r.root.clientHeight : r.root.clientWidth)
    const commit = dragCommits({ effect: r.effect, progress: r.drag.progress, primary: vertical ? dy : dx, threshold })
    this.dragSettle(commit)
  }

  /** Animates a released drag to its end (commit) or back (cancel). */
  dragSettle(commit) {
    const r = this.r
    const drag = r.drag
    const from = { p: drag.progress, c: drag.drift }
    const ms = commit ? dragCommitDuration(drag.progress, r.flipSpeed) : dragCancelDuration(r.flipSpeed)
    const ease = commit ? easeOutCubic : easeOutBack
    const start = performance.now()
    const token = ++r.animationToken
    r.isAnimating = true
    const step = (now) => {
      if (token !== r.animationToken) return
      const t = Math.min(1, (now - start) / ms)
      const e = ease(t)
      this.drawDrag(from.p + ((commit ? 1 : 0) - from.p) * e, from.c * (1 - e))
      if (t < 1) {
        requestAnimationFrame(step)
        return
      }
      r.isAnimating = false
      r.pointerState.pageFlipActive = false
      const keep = commit ? drag.incoming : drag.outgoing
      r.drag = null
      r.slides.resetSlide(keep)
      keep.surface.style.transform = ''
      r.slides.showSlides(keep)
      r.slide = keep
      if (commit) {
        r.currentSpread = drag.target.spread
        r.currentPayloads = drag.target.payloads
      }
      r.updateLayout()
      if (commit) {
        r.handlers.onDragFlipCommit?.(drag.target)
        r.handlers.onAnimationComplete?.()
      }
    }
    requestAnimationFrame(step)
  }
}
