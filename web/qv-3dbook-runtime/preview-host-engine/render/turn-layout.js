// What a page turn shows: the turning card's two faces, its start and end
// rotation, and the static pages laid out under it (only those the turn
// uncovers, so the target page never shows before the turning page reveals it).

export const LEFT_TURN_DEPTH = 0.02
export const RIGHT_TURN_DEPTH = 0.04
export const ACTIVE_DEPTH = 0.12
export const FORWARD_LANDING_SWAP = 0.965
export const BACKWARD_RIGHT_DROP = 0.58

/**
 * options: direction ("forward"/"backward", physical), fromPayloads,
 * toPayloads, fromMode, toMode, singleRtl (single-page right-to-left).
 * A slot entry is { visible: payload on the face seen, hidden: payload on the
 * face turned away } or null (hidden card). In single focus `primary` and
 * `aux` name the slots ("right"/"left").
 */
export function layoutTurn({ direction, fromPayloads = {}, toPayloads = {}, fromMode = 'spread', toMode = 'spread', singleRtl = false }) {
  const forward = direction === 'forward'
  const from = fromPayloads ?? {}
  const to = toPayloads ?? {}
  const singleFocus = fromMode === 'single-focus' || toMode === 'single-focus'
  const out = {
    direction: forward ? 'forward' : 'backward',
    singleFocus,
    singleFocusBackward: singleFocus && !forward,
    curveSign: null,
    activeDepth: ACTIVE_DEPTH,
    left: null,
    right: null,
    landing: null,
  }
  if (singleFocus) {
    const primary = singleRtl ? 'left' : 'right'
    out.primary = primary
    out.aux = primary === 'left' ? 'right' : 'left'
    if (forward) {
      out[primary] = to.right ? { visible: to.right, hidden: to.right, washed: true } : null
      out.turning = { front: from.right ?? null, back: from.right ?? null, washedBack: true }
    } else {
      out[primary] = from.right ? { visible: from.right, hidden: from.right, washed: true } : null
      out.turning = { front: to.right ?? null, back: to.right ?? null, washedBack: true }
    }
    out[out.aux] = null
    if (singleRtl) {
      // The page lifts from the left of the spine and lands on the right.
      out.start = forward ? -Math.PI : 0
      out.end = forward ? 0 : -Math.PI
      out.deformSide = forward ? 'left' : 'right'
      if (!forward) out.curveSign = -1
    } else {
      out.start = forward ? 0 : -Math.PI
      out.end = forward ? -Math.PI : 0
      out.deformSide = forward ? 'right' : 'left'
    }
    return out
  }
  if (forward) {
    out.left = fromMode !== 'single-right' && from.left ? { visible: from.left, hidden: from.leftBack ?? null } : null
    out.right =
      toMode !== 'single-left' && to.right ? { visible: to.right, hidden: toMode === 'single-right' ? null : (to.rightBack ?? null) } : null
    out.turning = { front: from.right ?? null, back: to.left ?? null }
    out.start = 0
    out.end = -Math.PI
    out.deformSide = 'right'
    if (fromMode === 'spread' && toMode === 'spread' && to.left) {
      out.landing = { at: FORWARD_LANDING_SWAP, left: { visible: to.left, hidden: to.leftBack ?? null } }
    }
  } else {
    out.left = toMode !== 'single-right' && to.left ? { visible: to.left, hidden: to.leftBack ?? null } : null
    out.right =
      fromMode !== 'single-left' && from.right
        ? { visible: from.right, hidden: fromMode === 'single-right' ? null : (from.rightBack ?? null) }
        : null
    out.turning = { front: to.right ?? null, back: from.left ?? null }
    out.start = -Math.PI
    out.end = 0
    out.deformSide = 'left'
    if (fromMode === 'spread' && toMode === 'spread') out.landing = { dropRightAt: BACKWARD_RIGHT_DROP, rightDepth: 0.03 }
  }
  return out
}

/** Static left/right payloads a forward turn shows at progress p (landing swap included). */
export function staticAt(layout, p) {
  const left = layout.landing?.left && p >= layout.landing.at ? layout.landing.left : layout.left
  return { left, right: layout.right }
}
