// The portrait focus drag: on a spread framed one page at a time, a drag
// slides the framing to the other page (rubber-banded past the end), then
// commits or springs back.
import { FOCUS_COMMIT_PROGRESS, focusDragSpanPx, focusReturnMs, focusRubberBand } from './flip-motion.js'

const lerp = (a, b, t) => a + (b - a) * t
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))

export class FocusDrag {
  constructor(turns) {
    this.t = turns
    this.r = turns.r
  }

  move(press, distance) {
    const r = this.r
    const extent = r.pageFlipAxis === 'vertical' ? r.viewportHeight : r.viewportWidth
    if (!this.t.focusDrag) {
      if (Math.abs(distance) < 4) return false
      const from = r.viewport.focusOffset
      const to = r.viewport.focusOffsetFor(press.target.spread, press.target.focusLogicalPage)
      this.t.focusDrag = { target: press.target, from, to, span: focusDragSpanPx(extent), raw: 0 }
      // Small touch screens move a widened, once-drawn canvas instead of redrawing.
      if (r.smallTouch) this.t.focusDrag.preview = r.compositor.startFocusPreview(to - from)
    }
    const f = this.t.focusDrag
    f.raw = distance <= 0 ? 0 : distance / f.span
    const shown = focusRubberBand(f.raw)
    r.viewport.focusOffset = lerp(f.from, f.to, shown)
    if (f.preview && r.compositor.moveFocusPreview(r.viewport.focusOffset)) return true
    r.viewport.applyTransform({ focusMotion: true })
    r.markSceneDirty()
    return true
  }

  release(cancelled) {
    const r = this.r
    const f = this.t.focusDrag
    r.compositor.restoreFocusPreview()
    if (!cancelled && Math.min(1, f.raw) >= FOCUS_COMMIT_PROGRESS) {
      this.t.focusDrag = null
      r.handlers.onDragFlipCommit?.(f.target)
      return
    }
    f.returning = { start: r.now(), duration: focusReturnMs(r.flipSpeed), fromOffset: r.viewport.focusOffset }
    r.markSceneDirty()
  }

  advanceReturn(now) {
    const r = this.r
    const f = this.t.focusDrag
    const u = clamp((now - f.returning.start) / f.returning.duration, 0, 1)
    const e = 1 + 2.70158 * (u - 1) ** 3 + 1.70158 * (u - 1) ** 2
    r.viewport.focusOffset = lerp(f.returning.fromOffset, f.from, e)
    r.viewport.applyTransform({ focusMotion: true })
    if (u >= 1) this.t.focusDrag = null
  }
}
