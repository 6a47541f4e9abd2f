// One frame of the shelf: due layouts, scrolling (wheel, edge scroll while
// dragging, page glide), the shelf offset, hover, book motion, the camera
// orbit and the draw. The frame loop (frameLoop.ts) calls it only while
// something moves or waits. While nothing but new books' hop moves, the hop is
// left to the page (hopOverlay.ts) and the scene is not drawn again; where that
// cannot be, the hop is drawn at a bounded rate (paced frames).
import { frameFactor, pageAt, scaledRate, stepScroll } from './paging'
import { TEXT } from './sceneText'
import { clamp } from './metrics'
import { edgeScrollSpeed } from './dragModel'
import { stepSpotlightBlend } from './bookMotion'
import { stepBooks, type BooksMotion } from './bookFrame'
import type { FrameVerdict } from './frameLoop'
import type { BookState } from './shelfBooks'
import { requestAddedPage, runLayoutIfDue } from './shelfLayout'
import { updateDrag } from './shelfDrag'
import { localX, positionTooltip, setHover } from './shelfPointer'
import { endHops, goToPage, range, shellFits, shellWidth, showToast, type ShelfState } from './shelfState'
import type { HopScene } from './hopOverlay'

// Anything still to come that needs frames at full rate; a layout that cannot run yet waits for the resize or scene.
const waiting = (s: ShelfState) =>
  s.mode !== 'idle' ||
  s.hoverNextFrame ||
  s.scroll.wheel.pending ||
  ((s.layoutRequestedAt !== null || s.layoutPending) && !!s.look && !s.paused && shellFits(s))

// The books that hopped in the last frame (reused between frames).
const hopping: BookState[] = []

// One frame of the loop; answers whether nothing changed (undefined before mounting). A shelf without
// size (hidden under a reader) stops the loop, hopping books too: showing it again is a resize.
export function frameStep(s: ShelfState, time: number, elapsed: number): FrameVerdict {
  const c = frameFactor(elapsed)
  const dt = Math.min(24, Math.max(0, elapsed))
  const shell = s.shell.value
  if (!shell) return undefined
  if (!shellWidth(s) || !shell.clientHeight) {
    s.loop.stop()
    return undefined
  }
  const { scroll, orbit } = s
  const before = {
    position: scroll.motion.position,
    velocity: scroll.motion.velocity,
    offset: scroll.offset,
    blend: s.spotlightBlend,
    yaw: orbit.yaw,
    pitch: orbit.pitch,
  }
  const motion = step(s, time, elapsed, c, dt)
  const restOfSceneStill =
    !waiting(s) &&
    scroll.motion.target === null &&
    before.position === scroll.motion.position &&
    before.velocity === scroll.motion.velocity &&
    before.offset === scroll.offset &&
    before.blend === s.spotlightBlend &&
    before.yaw === orbit.yaw &&
    before.pitch === orbit.pitch
  // Under reduced motion the books do not hop, so a flash alone needs no frames.
  const onlyHop = restOfSceneStill && motion !== 'moved' && s.flashIds.length > 0 && !s.reducedMotion.value
  if (onlyHop && s.look && !s.paused) {
    positionTooltip(s)
    // Nothing that hops is on the shelf.
    if (!hopping.length) return true
    // Shown already, and nothing else asked for a frame: the page bounces the pictures.
    if (s.hops.shows(hopping) && !s.loop.woken) return true
    const host = s.hopHost.value
    if (host && s.hops.show(hopScene(s, host))) return true
    draw(s)
    return 'paced'
  }
  endHops(s)
  if (motion !== null) draw(s)
  return motion !== 'moved' && restOfSceneStill
}

function hopScene(s: ShelfState, host: HTMLElement): HopScene {
  return {
    look: s.look!,
    host,
    books: hopping,
    rowSpacing: s.view.value.rowSpacing,
    flashStart: s.flashStart,
    spotlight: { on: s.spotlightOn, id: s.spotlightId, blend: s.spotlightBlend },
  }
}

function draw(s: ShelfState): void {
  positionTooltip(s)
  try {
    s.look?.render()
  } catch {
    console.warn(TEXT.frameFailedWarn)
    s.paused = true
    showToast(s, TEXT.recovering, 6000)
  }
}

// One frame; answers what moved ('moved' also when the look still changes), null when nothing is drawn.
function step(s: ShelfState, time: number, elapsed: number, c: number, dt: number): BooksMotion | null {
  const { scroll, currentPage, pageCount } = s
  const reduced = s.reducedMotion.value
  if (s.look && !s.paused) runLayoutIfDue(s, time)

  // Scrolling.
  const r = range(s)
  const wheelStep = scroll.wheel.due(time)
  if (wheelStep) goToPage(s, currentPage.value + wheelStep)
  let edgeScrolled = false
  if (s.mode === 'drag') {
    const edge = edgeScrollSpeed(localX(s, s.pointerClient.x), shellWidth(s))
    // A pending page target (e.g. the page just added) wins over edge scrolling.
    if (edge.speed && r > 0 && scroll.motion.target === null) {
      const position = clamp(scroll.motion.position + edge.speed * c, 0, r)
      edgeScrolled = position !== scroll.motion.position
      scroll.motion = { position, velocity: 0, target: null }
    }
    const atLast = r <= 0 || currentPage.value >= pageCount.value - 1
    if (s.edgeRequest.update(localX(s, s.pointerClient.x), shellWidth(s), atLast)) requestAddedPage(s)
  }
  if (s.mode !== 'pan' && !edgeScrolled) scroll.motion = stepScroll(scroll.motion, r, elapsed, reduced)
  scroll.write()
  if (s.mode !== 'pan' && scroll.motion.target === null)
    currentPage.value = pageAt(clamp(scroll.motion.position, 0, r), pageCount.value, shellWidth(s))
  scroll.updateGoal()

  const { look, shelfGroup } = s
  if (!look || s.paused || !shelfGroup) return null
  const previousOffset = scroll.offset
  scroll.offset = reduced ? scroll.offsetGoal : scroll.offset + (scroll.offsetGoal - scroll.offset) * scaledRate(0.18, c)
  if (Math.abs(scroll.offset - scroll.offsetGoal) < 0.0005) scroll.offset = scroll.offsetGoal
  shelfGroup.position.x = scroll.offset
  // The shelf moved under a resting pointer: the dragged book and its preview follow.
  if (s.mode === 'drag' && scroll.offset !== previousOffset) updateDrag(s)

  if (s.hoverNextFrame && s.mode === 'idle') {
    s.hoverNextFrame = false
    setHover(s, s.bookAt(s.pointerClient.x, s.pointerClient.y))
  }
  s.spotlightBlend = stepSpotlightBlend(s.spotlightBlend, s.spotlightOn, c, reduced)
  const booksMoved = stepBooks(
    s.books,
    {
      time,
      c,
      dt,
      reduced,
      rowSpacing: s.view.value.rowSpacing,
      mode: s.mode,
      pressBookId: s.pressBookId,
      dragPos: s.dragPos,
      hoveredId: s.hoveredId,
      flashIds: s.flashIds,
      flashStart: s.flashStart,
      spotlightOn: s.spotlightOn,
      spotlightId: s.spotlightId,
      spotlightBlend: s.spotlightBlend,
    },
    hopping,
  )
  s.orbit.step(look.camera, c, s.orbiting.value)
  const lookBusy = look.frame({
    elapsedMs: elapsed,
    spotlightBlend: s.spotlightBlend,
    pageOffsetX: scroll.offset,
    layoutVersion: s.layoutVersion,
  })
  return lookBusy ? 'moved' : booksMoved
}
