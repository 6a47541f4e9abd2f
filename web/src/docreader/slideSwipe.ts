// Swiping a slide show by pointer: once the pointer has travelled 8 px
// sideways (more than up or down) the neighbour slide is shown and the page
// effect follows the finger as paused animations; on release the turn stands
// when far or quick enough, else everything springs back. The PDF slide show
// and the sandboxed Office frame (bundled into it at build time) share it.
import type { PageTransition, TransitionStyle } from '../shared/pageTransitions'
import * as R from './docReaderRules'

const SPEED_WINDOW = 40

export interface SwipeHost {
  viewport: HTMLElement
  stage: HTMLElement
  /** Whether a press may start a swipe now (zoom at most 1, slides shown, nothing loading). */
  canSwipe: () => boolean
  /** Ends any running change, copies the shown slide into the effect layer and shows the neighbour. */
  begin: (direction: 1 | -1) => { transition: PageTransition | null; snapshot: HTMLElement | null }
  /** Clears the effect layer; a swipe that did not stand shows its starting slide again. */
  settle: (stands: boolean) => void
  /** Clicks right after a swipe are not page turns. */
  quiet: () => void
}

interface Swipe {
  id: number
  x0: number
  y0: number
  samples: { x: number; t: number }[]
  speed: number
  started: boolean
  dir: 1 | -1
  anims: Animation[]
  frames: Keyframe[][]
  length: number
  progress: number
  /** The animation frame that will set the animations to `progress`, 0 when none is due. */
  frame: number
  t: PageTransition | null
}

const keyframe = (st: TransitionStyle, base = ''): Keyframe => ({
  transform: `${base} ${st.transform === 'none' ? '' : st.transform}`.trim() || 'none',
  opacity: st.opacity ?? '1',
  filter: st.filter ?? 'none',
  clipPath: st.clipPath ?? 'none',
})

/** When the input happened, on the clock of `performance.now()` (the time of handling where none is given). */
const eventTime = (e: Event) => (e.timeStamp > 0 ? e.timeStamp : performance.now())

export function attachSwipe(host: SwipeHost) {
  const { viewport, stage } = host
  let swipe: Swipe | null = null

  function begin(sw: Swipe, dx: number) {
    sw.started = true
    sw.dir = dx < 0 ? 1 : -1
    const { transition, snapshot } = host.begin(sw.dir)
    sw.t = transition
    if (!transition || !snapshot) return
    const base = stage.style.transform === 'none' ? '' : stage.style.transform
    sw.length = Math.max(80, transition.duration)
    const opts: KeyframeAnimationOptions = { duration: sw.length, easing: 'linear', fill: 'both' }
    sw.frames = [
      [keyframe(transition.fromLeaving), keyframe(transition.toLeaving)],
      [keyframe(transition.fromIncoming, base), keyframe(transition.toIncoming, base)],
    ]
    sw.anims = [snapshot.animate(sw.frames[0], opts), stage.animate(sw.frames[1], opts)]
    sw.anims.forEach((a) => a.pause())
  }

  // The speed is measured against the position at least 40 ms back: moves that arrive together (a busy
  // page delivers them in one go) would otherwise look like a flick. Times are the events' own, when the
  // pointer moved: a page busy drawing the neighbour slide handles a quick flick's moves late, and timed on
  // arrival the flick would look slow.
  function move(sw: Swipe, e: PointerEvent) {
    const now = eventTime(e)
    const ref = [...sw.samples].reverse().find((p) => p.t <= now - SPEED_WINDOW) ?? sw.samples[0]
    sw.speed = (e.clientX - ref.x) / Math.max(1, now - ref.t)
    sw.samples.push({ x: e.clientX, t: now })
    while (sw.samples.length > 2 && sw.samples[1].t <= now - SPEED_WINDOW) sw.samples.shift()
    const dx = e.clientX - sw.x0
    if (!sw.started) {
      const b = R.swipeBegins(dx, e.clientY - sw.y0)
      if (b === 'drop') swipe = null
      if (b !== 'begin') return
      begin(sw, dx)
    }
    sw.progress = Math.min(1, Math.max(0, (-sw.dir * dx) / R.swipeTravel(viewport.clientWidth)))
    // Moves can come faster than frames: the animations follow once per frame.
    if (!sw.frame) sw.frame = requestAnimationFrame(() => follow(sw))
  }

  function follow(sw: Swipe) {
    cancelAnimationFrame(sw.frame)
    sw.frame = 0
    sw.anims.forEach((a) => (a.currentTime = sw.progress * sw.length))
  }

  function end(sw: Swipe, cancelled: boolean) {
    swipe = null
    if (!sw.started) return
    follow(sw)
    host.quiet()
    const stands = R.swipeStands(sw.progress, -sw.dir * sw.speed, cancelled)
    let done = false
    const finish = () => {
      if (done) return
      done = true
      sw.anims.forEach((a) => a.cancel())
      host.settle(stands)
    }
    if (!sw.anims.length) return finish()
    const ms = R.swipeFinishDurations(sw.t?.duration ?? 400, sw.progress)
    // Both elements go on from where the finger left them: to the turned page with the effect's
    // easing, or springing back to where they were.
    const finishers = sw.anims.map((a, i) => {
      const el = (a.effect as KeyframeEffect | null)?.target as HTMLElement | null
      const cs = el ? getComputedStyle(el) : null
      const now: Keyframe = cs ? { transform: cs.transform, opacity: cs.opacity, filter: cs.filter, clipPath: cs.clipPath } : {}
      a.cancel()
      const target = sw.frames[i][stands ? 1 : 0]
      return el?.animate([now, target], {
        duration: stands ? ms.commit : ms.back,
        easing: stands ? (sw.t?.easing ?? 'ease') : 'cubic-bezier(.32,1.34,.42,1)',
        fill: 'forwards',
      })
    })
    sw.anims = finishers.filter((a): a is Animation => !!a)
    if (finishers[0]) finishers[0].onfinish = finish
    setTimeout(finish, sw.length + 240 + Math.max(ms.commit, ms.back))
  }

  const onDown = (e: PointerEvent) => {
    if ((e.pointerType === 'mouse' && e.button !== 0) || !host.canSwipe()) return
    swipe = {
      id: e.pointerId,
      x0: e.clientX,
      y0: e.clientY,
      samples: [{ x: e.clientX, t: eventTime(e) }],
      speed: 0,
      started: false,
      dir: 1,
      anims: [],
      frames: [],
      length: 0,
      progress: 0,
      frame: 0,
      t: null,
    }
  }
  const onMove = (e: PointerEvent) => swipe?.id === e.pointerId && move(swipe, e)
  const onUp = (e: PointerEvent) => swipe?.id === e.pointerId && end(swipe, false)
  const onCancel = (e: PointerEvent) => swipe?.id === e.pointerId && end(swipe, true)
  viewport.addEventListener('pointerdown', onDown)
  window.addEventListener('pointermove', onMove, true)
  window.addEventListener('pointerup', onUp, true)
  window.addEventListener('pointercancel', onCancel, true)
  return {
    active: () => swipe !== null,
    /** A swipe has begun (the pointer went past the start distance) and not been released yet. */
    moving: () => swipe?.started === true,
    detach() {
      viewport.removeEventListener('pointerdown', onDown)
      window.removeEventListener('pointermove', onMove, true)
      window.removeEventListener('pointerup', onUp, true)
      window.removeEventListener('pointercancel', onCancel, true)
    },
  }
}
