// The two-card effects' drags on the WebGL stage: the star-gate pushing drag
// (the shown page pushed towards the viewer while the target page is pulled
// in) and the cinema-reel card drag (the shown card follows the press; a long
// swipe steps from the dragged pose), with their short settles.
import { easeOutCubic } from '../flip-motion.js'
import { easeOutBack, primaryPayload } from './slideshow-transitions.js'
import {
  READING_STATE,
  mixPose,
  pushCancelDuration,
  pushCommitDuration,
  pushDragCommits,
  pushDragProgress,
  pushDragStates,
  reelDragPose,
  reelReturnDuration,
} from './card-pair-effects.js'

export class CardPairDrags {
  /** `kit`: the stage's card helpers; `host`: targets, pointer, stepRunning, clearAnnotations, keepsCard. */
  constructor(kit, host) {
    this.kit = kit
    this.host = host
    this.push = null
    this.reel = null
    this.seed = null
    this.settling = false
    this.token = 0
  }

  /** A drag, its settle or a carried pose is in the way of page frames. */
  get active() {
    return !!(this.push || this.reel || this.settling || this.seed)
  }

  sizes(dx, dy) {
    const vertical = this.kit.axis() === 'vertical'
    const root = this.kit.root
    return {
      primary: vertical ? dy : dx,
      secondary: vertical ? dx : dy,
      along: vertical ? root.clientHeight : root.clientWidth,
      across: vertical ? root.clientWidth : root.clientHeight,
    }
  }

  /** Star-gate: the press pushes the shown page towards the viewer and pulls the target page in. */
  pushMove(dx, dy) {
    const m = this.sizes(dx, dy)
    const d = m.primary > 0 ? -1 : 1
    const targets = this.host.targets()
    const target = d < 0 ? targets.prev : targets.next
    if (Math.abs(m.primary) >= 12 && target && (!this.push || this.push.d !== d || this.push.target !== target)) {
      this.drop()
      this.push = { d, target, incoming: this.kit.build(primaryPayload(target.payloads)), progress: 0, cross: 0 }
      this.host.pointer().pageFlipActive = true
      this.host.clearAnnotations()
    }
    if (!this.push) return
    Object.assign(this.push, pushDragProgress(m))
    this.#drawPush(this.push.progress, this.push.cross)
  }

  #drawPush(progress, cross) {
    const poses = pushDragStates(this.push.d, progress, cross, this.kit.axis())
    this.kit.apply(this.kit.current(), poses.outgoing)
    this.kit.apply(this.push.incoming, poses.incoming)
    this.kit.layout()
  }

  /** Ends a push or reel drag; false when none ran. */
  release(primary, threshold) {
    if (this.push) this.#pushRelease(primary, threshold)
    else if (this.reel) this.#reelRelease(primary, threshold)
    else return false
    return true
  }

  #pushRelease(primary, threshold) {
    const push = this.push
    const speed = this.kit.flipSpeed()
    const commit = pushDragCommits({ progress: push.progress, primary, threshold })
    const ms = commit ? pushCommitDuration(push.progress, speed) : pushCancelDuration(speed)
    const from = { p: push.progress, c: push.cross }
    this.#settle(
      ms,
      commit ? easeOutCubic : easeOutBack,
      (k) => this.#drawPush(from.p + ((commit ? 1 : 0) - from.p) * k, from.c * (1 - k)),
      () => {
        this.push = null
        if (commit) {
          this.kit.dispose(this.kit.current())
          this.kit.setCurrent(push.incoming)
        } else this.kit.dispose(push.incoming)
        this.kit.apply(this.kit.current(), READING_STATE)
        this.kit.layout()
        if (commit) {
          this.kit.handlers().onDragFlipCommit?.(push.target)
          this.kit.handlers().onAnimationComplete?.()
        }
      },
    )
  }

  /** Cinema reel: the shown card follows the press; a long swipe steps from the dragged pose. */
  reelMove(dx, dy) {
    if (!this.reel) {
      this.reel = { base: { ...READING_STATE }, pose: { ...READING_STATE } }
      this.host.clearAnnotations()
    }
    this.reel.pose = reelDragPose(this.reel.base, this.sizes(dx, dy), this.kit.axis())
    this.kit.apply(this.kit.current(), this.reel.pose)
    this.kit.layout()
  }

  #reelRelease(primary, threshold) {
    const reel = this.reel
    this.reel = null
    if (Math.abs(primary) >= threshold) {
      this.seed = reel.pose
      if (primary > 0) this.kit.handlers().onTapLeft?.()
      else this.kit.handlers().onTapRight?.()
      // A refused step (first or last page) leaves nothing to carry the pose: bring the card back.
      requestAnimationFrame(() => {
        if (this.seed === reel.pose && !this.host.stepRunning()) this.#reelReturn(reel.pose)
      })
      return
    }
    this.#reelReturn(reel.pose)
  }

  #reelReturn(pose) {
    this.seed = null
    this.#settle(reelReturnDuration(this.kit.flipSpeed()), easeOutCubic, (k) => {
      this.kit.apply(this.kit.current(), mixPose(pose, READING_STATE, k))
      this.kit.layout()
    })
  }

  /** Runs a short settle animation by frames; the renderer counts as animating meanwhile. */
  #settle(ms, ease, draw, done = () => this.kit.layout()) {
    const start = performance.now()
    this.kit.animating(true)
    const token = ++this.token
    this.settling = true
    const frame = (now) => {
      if (token !== this.token) return
      const t = Math.min(1, (now - start) / ms)
      draw(ease(t))
      if (t < 1) {
        requestAnimationFrame(frame)
        return
      }
      this.settling = false
      this.kit.animating(false)
      this.host.pointer().pageFlipActive = false
      done()
    }
    requestAnimationFrame(frame)
  }

  /** Drops a drag or settle at once, the shown card back at rest. */
  drop() {
    this.token += 1
    if (this.settling) {
      this.settling = false
      this.kit.animating(false)
    }
    if (this.push) {
      this.kit.dispose(this.push.incoming)
      this.push = null
    }
    this.reel = null
    // A card standing in a kept ring or track keeps its place there.
    const card = this.kit.current()
    if (card && !this.seed && !this.host.keepsCard()) this.kit.apply(card, READING_STATE)
  }
}
