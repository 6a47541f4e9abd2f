// The manual turn on a stand-in renderer: real cards and turn logic, no WebGL.
import { describe, expect, test } from 'vitest'
import { TurnController } from './turn-controller.js'
import { PageCard } from './page-card.js'
import { refreshTurningPayload } from './turn-payloads.js'

function fakeRenderer({ flipSpeed = 3 } = {}) {
  let now = 1000
  const card = (name) => new PageCard({ pageWidth: 6, pageHeight: 8.6, columns: 4, rows: 2, name })
  const calls = []
  const spreadOf = (n) => ({ displayPage: n, leftLogicalPage: n, rightLogicalPage: n + 1, isFirst: false, isLast: false })
  const payloadsOf = (n) => ({
    left: { actualPage: n },
    right: { actualPage: n + 1 },
    leftBack: { actualPage: n - 1 },
    rightBack: { actualPage: n + 2 },
  })
  const r = {
    slots: { left: card('left'), right: card('right'), flip: card('flip'), leftUnder: card('lu'), rightUnder: card('ru') },
    pool: Array.from({ length: 8 }, (_, i) => card(`pool-${i}`)),
    pageSpreadMode: 'double',
    pageFlipAxis: 'horizontal',
    totalPages: 20,
    flexibility: 8,
    flipSpeed,
    renderTilt: 0,
    pageWidth: 6,
    pageHeight: 8.6,
    viewportWidth: 1000,
    viewportHeight: 700,
    currentMode: 'spread',
    modeOffset: 0,
    spread: spreadOf(4),
    payloads: payloadsOf(4),
    spreadToken: 0,
    isAnimating: false,
    pointerState: { down: true },
    dragTargets: {
      prev: { direction: 'backward', displayPage: 2, spread: spreadOf(2), payloads: payloadsOf(2), navigationKind: 'spread-flip' },
      next: { direction: 'forward', displayPage: 6, spread: spreadOf(6), payloads: payloadsOf(6), navigationKind: 'spread-flip' },
    },
    handlers: {
      onDragFlipCommit: (t) => calls.push(['commit', t.displayPage, r.turns.manual?.mode, r.slots.flip.group.visible]),
      onAnimationComplete: (s) => calls.push(['complete', s.displayPage]),
    },
    viewport: {
      focusOffsetFor: () => 0,
      applyTransform() {},
      worldScale: 0.5,
      focusOffset: 0,
      zoom: 1,
      busy: () => false,
      endZoomTransition() {},
    },
    compositor: { restoreAll() {}, restoreFocusPreview() {} },
    shadows: { invalidateCasters() {}, requestUpdate() {} },
    ring: { pageGap: 0 },
    now: () => now,
    resolveMode: () => 'spread',
    singleRtl: () => false,
    horizontalRtl: () => false,
    modeOffsetFor: () => 0,
    ringGapActive: () => false,
    showPage(slot, side, front, back) {
      slot.group.visible = true
      slot.faces.front.payload = front
      slot.faces.back.payload = back
    },
    bindFace(slot, face, payload) {
      slot.faces[face].payload = payload
    },
    releaseFaces() {},
    applyCardShadow: () => false,
    applyRestingShadow: () => false,
    // As the renderer's own: laying the spread out hides the flip card unless a manual turn holds it.
    layoutStatic() {
      calls.push(['static', r.spread.displayPage])
      if (!r.turns.manual) {
        r.slots.flip.group.visible = false
        r.slots.flip.faces.front.payload = null
        r.slots.flip.faces.back.payload = null
      }
    },
    scheduleReadyCommit() {},
    cancelIdleTasks() {},
    markSceneDirty() {},
    ensureStageSize() {},
  }
  r.turns = new TurnController(r)
  return {
    r,
    calls,
    advance: (ms) => {
      now += ms
      r.turns.advance(now)
    },
  }
}

/** Presses the right page at x 800 and drags leftwards by `px` pixels, then releases. */
function dragAndRelease(env, px) {
  const { r } = env
  r.turns.press({ slotName: 'right' }, 800, 350)
  r.turns.move(800 - 3, 350)
  r.turns.move(800 - px, 350)
  const progress = r.turns.manual?.progress ?? 0
  r.turns.release()
  return progress
}

describe('manual turn release', () => {
  // Span at a 1000 px stage: max(320, 0.62 × 1000) = 620 px.
  test.each([
    { px: 0.15 * 620, commits: false },
    { px: 0.16 * 620, commits: true },
    { px: 0.5 * 620, commits: true },
  ])('release after $px px', ({ px, commits }) => {
    const env = fakeRenderer()
    const progress = dragAndRelease(env, px)
    expect(progress).toBeCloseTo(px / 620, 9)
    const m = env.r.turns.manual
    expect(m.mode).toBe(commits ? 'settle-commit' : 'settle-cancel')
    if (commits) {
      // Called at once on release, while the page is still turning on the flip card.
      expect(env.calls[0]).toEqual(['commit', 6, 'settle-commit', true])
      expect(env.r.spread.displayPage).toBe(6)
    } else {
      expect(env.calls.filter((c) => c[0] === 'commit')).toEqual([])
    }
    const duration = m.settle.duration
    env.advance(duration - 1)
    expect(env.r.turns.manual).not.toBeNull()
    env.advance(1)
    expect(env.r.turns.manual).toBeNull()
    expect(env.calls.at(-1)).toEqual(['complete', commits ? 6 : 4])
    expect(env.r.slots.flip.group.visible).toBe(false)
  })

  test('with flip speed 3 a commit settle from 0.5 lasts 150 ms and eases from 0.5 to 1', () => {
    const env = fakeRenderer({ flipSpeed: 3 })
    dragAndRelease(env, 310)
    const m = env.r.turns.manual
    expect(m.settle).toMatchObject({ from: 0.5, to: 1, duration: 150 })
    env.advance(75)
    expect(m.progress).toBeCloseTo(0.75, 9)
    expect(env.r.slots.flip.group.rotation.y).toBeCloseTo(-0.75 * Math.PI, 9)
  })

  test('a short move never starts a turn; a drag towards a missing neighbour does nothing', () => {
    const env = fakeRenderer()
    env.r.turns.press({ slotName: 'right' }, 800, 350)
    env.r.turns.move(796, 350)
    expect(env.r.turns.manual).toBeNull()
    env.r.turns.release()
    env.r.dragTargets.next = null
    env.r.dragTargets.prev = null
    expect(env.r.turns.press({ slotName: 'right' }, 800, 350)).toBe(false)
    expect(env.r.turns.move(500, 350)).toBe(false)
    expect(env.r.turns.manual).toBeNull()
  })
})

describe('a drag from a hover lift', () => {
  test.each([
    { kind: 'corner', lift: 0.6 },
    { kind: 'cover', lift: 0.78 },
  ])('continues from a $kind lift on the flip card, without laying the spread out again', ({ kind, lift }) => {
    const env = fakeRenderer()
    const { r } = env
    r.turns.hover.right = { kind, side: 'bottom', current: lift, target: lift }
    r.slots.right.group.rotation.set(0, kind === 'cover' ? -lift * 0.22 : 0, 0)
    r.turns.press({ slotName: 'right' }, 800, 350)
    r.turns.move(800 - 3, 350)
    r.turns.move(800 - 60, 350)
    const m = r.turns.manual
    expect(m.mode).toBe('drag')
    expect(r.slots.flip.group.visible).toBe(true)
    expect(r.slots.flip.faces.front.payload).toEqual({ actualPage: 5 })
    expect(r.slots.flip.faces.back.payload).toEqual({ actualPage: 6 })
    expect(env.calls.filter((c) => c[0] === 'static')).toEqual([])
    // The lifted card lies flat again under the turning page, which carries the lift on.
    expect(r.slots.right.group.rotation.y).toBe(0)
    expect(r.turns.hover.right.current).toBe(0)
    if (kind === 'corner') expect(m.layout.cornerCarry).toEqual({ side: 'bottom', amount: lift })
    else expect(m.base).toBeCloseTo((lift * 0.22) / Math.PI, 9)
    expect(m.progress).toBeCloseTo(m.base + 60 / 620, 9)
  })
})

describe('a page that becomes ready while pages turn', () => {
  test('goes onto the turning and uncovered cards at once and stays there through the turn and its landing', () => {
    const env = fakeRenderer()
    const { r } = env
    const loading = (n) => ({ actualPage: n, status: 'loading' })
    const to = { left: loading(24), right: loading(25), leftBack: loading(23), rightBack: loading(26) }
    const far = { displayPage: 24, leftLogicalPage: 24, rightLogicalPage: 25, isFirst: false, isLast: false }
    void r.turns.animateToSpread(r.spread, far, to, { direction: 'forward', duration: 600 })
    const card = r.turns.pool.newest.card
    expect(card.faces.back.payload).toBe(to.left)
    expect(r.slots.right.faces.front.payload).toBe(to.right)
    const readyLeft = { actualPage: 24, status: 'ready' }
    const readyRight = { actualPage: 25, status: 'ready' }
    expect(refreshTurningPayload(r, 24, readyLeft)).toBe(true)
    expect(refreshTurningPayload(r, 25, readyRight)).toBe(true)
    expect(card.faces.back.payload).toBe(readyLeft)
    expect(r.slots.right.faces.front.payload).toBe(readyRight)
    expect(r.payloads.left).toBe(readyLeft)
    expect(r.payloads.right).toBe(readyRight)
    // Later frames of the turn, past the landing swap, keep the ready pages.
    env.advance(300)
    env.advance(290)
    expect(r.slots.right.faces.front.payload).toBe(readyRight)
    expect(r.slots.left.faces.back.payload).toBe(readyLeft)
    expect(refreshTurningPayload(r, 99, { actualPage: 99, status: 'ready' })).toBe(false)
  })
})
