import { describe, expect, test } from 'vitest'
import { trackLayout, trackView, trackViewAt, tunnelCardLook, tunnelIndexOfView, worldOfSlot } from './track-layout.js'
import {
  highlightLook,
  landPromotion,
  pulseStrength,
  trackDragMetrics,
  trackDragRelease,
  trackDragState,
  trackSettleFrame,
  trackStepDuration,
  trackStepFrame,
} from './track-phases.js'
import {
  ringBurstZoom,
  ringDragReveal,
  ringDragRotation,
  ringFrontIndex,
  ringGeometry,
  ringGroupAt,
  ringSlotRoles,
  ringStepDuration,
  ringStepPlan,
  ringTurnFrame,
  ringTurnRate,
} from './ring-album.js'

const ENTRIES = [3, 4, 5, 6, 7, 8, 9]

describe('track layout', () => {
  // aspect, timeline spacing, timeline view scale, tunnel view scale
  test.each([
    [0.707, 1.02 * 4.1 * 0.707, 0.48, 0.9],
    [1, 2.64, 0.48 - 0.18 * 0.08, 0.9 - 0.06 * 0.04],
    [1.778, 2.64, 0.4034, 0.9 - (1.778 - 0.94) * 0.04],
  ])('aspect %s: spacing, scale and the tunnel line', (aspect, spacing, timelineScale, tunnelScale) => {
    const t = trackLayout('timeline-track', { entries: ENTRIES, aspect, targetIndex: 3 })
    expect(t.spacing).toBeCloseTo(Math.min(2.64, Math.max(1.56, spacing)), 6)
    expect(t.viewScale).toBeCloseTo(Math.max(0.38, timelineScale), 4)
    expect(t.slots.map((s) => s.along)).toEqual(ENTRIES.map((p) => (p - 1) * t.spacing))
    expect(t.slots.map((s) => s.y)).toEqual([-1.96, 1.96, -1.96, 1.96, -1.96, 1.96, -1.96])
    expect(t.slots.every((s) => s.scale === 0.4)).toBe(true)
    // The middle of the rail stands nearest; depth falls off symmetrically.
    expect(t.slots[3].z).toBeCloseTo(-0.18, 9)
    expect(t.slots[0].z).toBeCloseTo(t.slots[6].z, 9)
    expect(t.slots[0].z).toBeLessThan(t.slots[1].z)
    expect(t.slots.map((s) => s.darken)).toEqual([0.33, 0.28, 0.23, 0.1, 0.23, 0.28, 0.33].map((v) => expect.closeTo(v, 9)))
    expect(t.rail.length).toBeCloseTo(Math.max(1.32 * 4.1 * aspect, 6 * t.spacing + 1.32 * 4.1 * aspect), 9)

    const d = trackLayout('depth-tunnel-track', { entries: ENTRIES, aspect, targetIndex: 0 })
    expect(d.spacing).toBeCloseTo(25.42, 9)
    expect(d.viewScale).toBeCloseTo(tunnelScale, 6)
    expect(d.slots.map((s) => s.z)).toEqual(ENTRIES.map((_, i) => (i === 0 ? -0 : -i * 25.42)).map((v) => expect.closeTo(v, 9)))
    expect(d.slots.every((s) => s.x === 0 && s.y === 0 && s.scale === 1)).toBe(true)
    expect(d.slots.map((s) => s.darken)).toEqual([0, 0.135, 0.17, 0.205, 0.24, 0.275, 0.31].map((v) => expect.closeTo(v, 9)))
  })

  test('the far darken of both tracks is capped', () => {
    const many = Array.from({ length: 20 }, (_, i) => i + 1)
    expect(trackLayout('timeline-track', { entries: many, aspect: 0.7 }).slots[19].darken).toBe(0.38)
    expect(trackLayout('depth-tunnel-track', { entries: many, aspect: 0.7 }).slots[19].darken).toBe(0.34)
  })

  test.each([
    ['timeline-track', 'focus', 1],
    ['depth-tunnel-track', 'focus', 1],
  ])('%s %s view shows the slot at reading size at the reading position', (effect, kind, size) => {
    const t = trackLayout(effect, { entries: ENTRIES, aspect: 0.75 })
    for (let i = 0; i < ENTRIES.length; i += 1) {
      const v = trackView(t, i, kind)
      const w = worldOfSlot(t.slots[i], v)
      expect(t.slots[i].scale * v.scale).toBeCloseTo(size, 9)
      expect([w.x, w.y, w.z].map((n) => Math.abs(n) < 1e-9)).toEqual([true, true, true])
    }
  })

  test('the timeline track view moves further back for longer jumps; the tunnel one passes in front', () => {
    const t1 = trackLayout('timeline-track', { entries: ENTRIES, aspect: 0.75, jumpSteps: 1 })
    const t9 = trackLayout('timeline-track', { entries: ENTRIES, aspect: 0.75, jumpSteps: 9 })
    expect(trackView(t1, 2).z).toBe(-5.9)
    expect(trackView(t9, 2).z).toBeCloseTo(-6.8, 9)
    const d = trackLayout('depth-tunnel-track', { entries: ENTRIES, aspect: 0.75 })
    expect(worldOfSlot(d.slots[4], trackView(d, 4)).z).toBeCloseTo(1.476, 9)
    expect(tunnelIndexOfView(d, trackViewAt(d, 2.4))).toBeCloseTo(2.4, 9)
  })
})

describe('durations by jump steps', () => {
  test.each([
    ['timeline-track', 1, false, 920],
    ['timeline-track', 5, false, 1200],
    ['timeline-track', 40, false, 1700],
    ['depth-tunnel-track', 1, false, 900],
    ['depth-tunnel-track', 1, true, 860],
    ['depth-tunnel-track', 6, false, 1170],
    ['depth-tunnel-track', 30, true, 1700],
  ])('%s, %s steps, burst %s: %s ms', (effect, steps, burst, ms) => {
    expect(trackStepDuration(effect, 0, steps, { burst })).toBe(ms)
    expect(trackStepDuration(effect, 2000, steps, { burst })).toBe(2000)
  })

  test.each([
    [undefined, 1, 1200],
    [1500, 1, 1500],
    [0, 3, 400],
    [0, 0.25, 4800],
  ])('ring step of given %s at speed %s: %s ms', (given, speed, ms) => {
    expect(ringStepDuration(given, speed)).toBe(ms)
  })
})

// ---- continuity -------------------------------------------------------------------------

const FRAME_MS = 1000 / 60
const distance = (a, b) => Math.abs(a.scale - b.scale) * 4.1 + Math.abs(a.x - b.x) + Math.abs(a.y - b.y) + Math.abs(a.z - b.z)

/**
 * Samples a step densely (400 samples per 60 fps frame). A frame's worth of
 * motion is the path of one frame at the step's average speed; short eased
 * phases (the timeline's lift) run up to sixteen times faster than that, so
 * a smooth step never moves more than 16/400 of it between two samples, while a jump at a
 * phase boundary puts a share of a whole phase into one sample.
 */
function assertContinuous(frameAt, duration, startView, endView) {
  const samplesPerFrame = 400
  const n = Math.ceil((duration / FRAME_MS) * samplesPerFrame)
  let path = 0
  let largest = 0
  let prev = frameAt(0)
  expect(distance(prev, startView)).toBeLessThan(1e-9)
  for (let i = 1; i <= n; i += 1) {
    const cur = frameAt(i / n)
    const d = distance(prev, cur)
    path += d
    largest = Math.max(largest, d)
    prev = cur
  }
  expect(distance(prev, endView)).toBeLessThan(1e-9)
  const perFrame = path / (duration / FRAME_MS)
  expect(largest).toBeLessThan((16 * perFrame) / samplesPerFrame)
  return { largest, perFrame }
}

describe('steps move without jumps', () => {
  const cases = []
  for (const effect of ['timeline-track', 'depth-tunnel-track'])
    for (const kind of ['single', 'first-burst', 'later-burst']) for (const aspect of [0.707, 1, 1.6]) cases.push([effect, kind, aspect])

  test.each(cases)('%s, %s step, aspect %s', (effect, kind, aspect) => {
    const layout = trackLayout(effect, { entries: ENTRIES, aspect, targetIndex: 4 })
    const from = kind === 'later-burst' ? trackViewAt(layout, 2.6, 'track') : null
    const start = from ?? trackView(layout, 3, 'focus')
    const end = trackView(layout, 4, kind === 'single' ? 'focus' : 'track')
    const duration = trackStepDuration(effect, 0, 1, { burst: kind !== 'single' })
    assertContinuous((p) => trackStepFrame(layout, { kind, current: 3, target: 4, p, from }).view, duration, start, end)
  })

  test.each([0.707, 1.6])('a track settle and a ring step (aspect %s) move without jumps', (aspect) => {
    const layout = trackLayout('timeline-track', { entries: ENTRIES, aspect })
    const from = trackView(layout, 5, 'track')
    assertContinuous((p) => trackSettleFrame(layout, { from, target: 5, p }).view, 150, from, trackView(layout, 5, 'focus'))
    for (const steps of [1, -1, 5]) {
      const plan = ringStepPlan(aspect, Math.abs(steps), Math.sign(steps))
      const ring = (p) => {
        const g = ringGroupAt(plan, p)
        return { scale: g.scale, x: g.rotation, y: g.y, z: g.z }
      }
      const end = ring(1)
      assertContinuous(ring, ringStepDuration(0, 1), { scale: 1 / 0.94, x: 0, y: 0, z: -plan.radius / 0.94 }, end)
      expect(end.x).toBeCloseTo(-plan.turnAngle, 9)
      const burst = (p) => ({ ...ringBurstZoom(plan, p), x: 0 })
      assertContinuous(burst, 760, burst(0), burst(1))
    }
  })

  test('the highlight rises with the lift, holds through the glide and fades on landing', () => {
    const layout = trackLayout('timeline-track', { entries: ENTRIES, aspect: 0.75 })
    const at = (p) => trackStepFrame(layout, { kind: 'single', current: 3, target: 4, p })
    expect(at(0).highlight).toBe(0)
    expect(at(0.27).highlight).toBeGreaterThan(0.9)
    expect([at(0.3).highlight, at(0.59).highlight]).toEqual([1, 1])
    expect(at(1).highlight).toBe(0)
    expect([at(0.1).phase, at(0.4).phase, at(0.8).phase]).toEqual(['lift', 'glide', 'land'])
  })
})

describe('tunnel visibility', () => {
  test.each([
    // index, centre, world z, burst, direction, visible, opacity, darken
    [3, 3, 0, false, 1, true, 1, 0],
    [4, 3, -25, false, 1, true, 1 - 0.92 * 0.035, 0.88 * 0.035],
    [9, 3, -150, false, 1, true, 0.82, 0.18],
    [2, 3, 8.1, false, 1, false, 0, 0],
    [2, 2.5, 5, true, 1, false, 0, 0],
    [2, 2.01, 5, true, 1, true, 1, 0],
    [4, 3.5, -12, true, -1, false, 0, 0],
  ])('card %s at centre %s (z %s, burst %s, dir %s)', (index, centre, worldZ, burst, direction, visible, opacity, darken) => {
    const look = tunnelCardLook({ index, centre, worldZ, burst, direction })
    expect(look.visible).toBe(visible)
    expect(look.opacity).toBeCloseTo(opacity, 9)
    expect(look.darken).toBeCloseTo(darken, 9)
  })

  test('before a step from the focus view glides only the current card shows', () => {
    expect(tunnelCardLook({ index: 3, centre: 3, worldZ: 0, currentOnly: true, current: 3 }).visible).toBe(true)
    expect(tunnelCardLook({ index: 4, centre: 3, worldZ: -25, currentOnly: true, current: 3 }).visible).toBe(false)
  })
})

describe('highlight pulse', () => {
  test.each([
    [0, 0, 0.28],
    [0.5, 0.94, 1],
    [1, 0, 0.28],
  ])('pulse at u = %s', (u, strength, intensity) => {
    expect(pulseStrength(u)).toBeCloseTo(strength, 6)
    expect(highlightLook(1, pulseStrength(u)).intensity).toBeCloseTo(intensity, 6)
  })

  test('the box grows from its quiet to its strongest look', () => {
    const quiet = highlightLook(0.5, 0).box
    const strong = highlightLook(1, 1).box
    expect(strong.border).toBeCloseTo(3.6, 9)
    expect(strong.opacity).toBeCloseTo(1, 9)
    expect(strong.scale).toBeLessThanOrEqual(1.01)
    expect(quiet.border).toBeLessThan(strong.border)
    expect(highlightLook(0.005, 1).shown).toBe(false)
  })
})

describe('track drags', () => {
  test.each([
    // effect, delta px, reveal, target, commits
    ['depth-tunnel-track', -21, 0, 3, false],
    ['depth-tunnel-track', -(22 + 0.6 * 320), 1, 3, false],
    ['depth-tunnel-track', -(22 + 0.62 * 320), 1, 4, true],
    ['depth-tunnel-track', 22 + 1.7 * 320, 1, 1, true],
    ['timeline-track', -0.4 * 160, 0.0, 3, false],
    ['timeline-track', -0.6 * 160, 0.6, 4, true],
  ])('%s moved %s px', (effect, delta, _reveal, target, commits) => {
    const metrics = trackDragMetrics(effect, 1000)
    const s = trackDragState(metrics, { start: 3, count: 7, delta })
    expect(s.target).toBe(target)
    expect(trackDragRelease(metrics, { start: 3, ...s }).commit).toBe(commits)
  })

  test('a timeline drag revealed past 0.72 that moved 0.4 commits to the starting page', () => {
    const metrics = trackDragMetrics('timeline-track', 1000)
    // Revealed fully but back near the start: the release lands on the start itself.
    const release = trackDragRelease(metrics, { start: 3, target: 3, reveal: 0.8, shift: 0.4 })
    expect(release).toEqual({ commit: true, target: 3 })
    expect(trackDragRelease(metrics, { start: 3, target: 3, reveal: 0.6, shift: 0.4 }).commit).toBe(false)
  })

  test('the index has a rubber band of 0.3 beyond both ends', () => {
    const metrics = trackDragMetrics('timeline-track', 1000)
    expect(trackDragState(metrics, { start: 0, count: 7, delta: 5000 }).index).toBe(-0.3)
    expect(trackDragState(metrics, { start: 6, count: 7, delta: -5000 }).index).toBeCloseTo(6.3, 9)
  })
})

describe('full page or thumbnail', () => {
  test.each([
    [[3], 4, true, [4], [3], [4]],
    [[3], 3, true, [3], [], []],
    [[], 5, true, [5], [], [5]],
    [[3], 4, false, [], [3], []],
  ])('promoted %j, landing on %s (promote %s)', (before, target, promote, after, demote, promoted) => {
    const r = landPromotion(new Set(before), target, { promote })
    expect([...r.promoted]).toEqual(after)
    expect(r.demote).toEqual(demote)
    expect(r.promote).toEqual(promoted)
  })
})

describe('ring album', () => {
  test.each([
    // aspect, steps, direction, n, target slot, turn in slot angles
    [0.707, 5, 1, 7, 5, 5],
    [0.707, 1, -1, 7, 6, -1],
    [0.707, 9, 1, 7, 2, 9],
    [1.6, 1, 1, 6, 1, 1],
    [1.6, 2, -1, 6, 4, -2],
  ])('aspect %s, %s steps (d %s): n %s, new page in slot %s, turn %s slots', (aspect, steps, d, n, slot, turns) => {
    const plan = ringStepPlan(aspect, steps, d)
    expect(plan.n).toBe(n)
    expect(plan.targetSlot).toBe(slot)
    expect(plan.turnAngle).toBeCloseTo(turns * plan.slotAngle, 9)
    // After the turn the target slot faces the viewer.
    expect(ringFrontIndex(n, plan.slotAngle, -plan.turnAngle)).toBe(slot)
    expect(ringSlotRoles(n, slot)[0]).toBe('current')
    expect(ringSlotRoles(n, slot)[slot]).toBe('target')
  })

  test.each([
    [0.707, 4.9, 0.58],
    [1, (1.36 * 4.1 * 7) / (2 * Math.PI), 0.58 - 0.18 * 0.18],
    [1.6, (1.36 * 4.1 * 1.6 * 6) / (2 * Math.PI), 0.58 - 0.78 * 0.18],
    [3, (1.36 * 4.1 * 3 * 6) / (2 * Math.PI), 0.42],
  ])('aspect %s: radius %s, far scale %s', (aspect, radius, far) => {
    const g = ringGeometry(aspect)
    expect(g.radius).toBeCloseTo(Math.max(4.9, radius), 9)
    expect(g.farScale).toBeCloseTo(far, 9)
  })

  test('a kept ring turns at one slot per step time and arrives exactly', () => {
    const slot = (2 * Math.PI) / 7
    const rate = ringTurnRate(slot, 760)
    expect(rate).toBeCloseTo(slot / 182.4, 12)
    expect(ringTurnRate(slot, 100)).toBeCloseTo(slot / 55, 12)
    let r = { rotation: 0, arrived: false }
    let frames = 0
    while (!r.arrived && frames < 1000) {
      r = ringTurnFrame(r.rotation, -slot, rate, 4)
      frames += 1
    }
    // Frames count at least 8 ms: 182.4 ms of turning in 8-ms frames.
    expect(frames).toBe(Math.ceil(182.4 / 8))
    expect(r.rotation).toBe(-slot)
  })

  test.each([
    // current index, delta px, root px, rotation in slot angles, reveal
    [3, 0, 1000, -3, 0],
    [3, -220, 1000, -4, 1],
    [3, 110, 1000, -2.5, (110 - 10) / 210],
    [0, 500, 1000, 0, 1],
    [6, -2000, 1000, -6, 1],
  ])('ring drag from slot %s moved %s px', (currentIndex, delta, rootSize, turns, reveal) => {
    const slotAngle = (2 * Math.PI) / 7
    expect(ringDragRotation({ currentIndex, n: 7, slotAngle, delta, rootSize })).toBeCloseTo(turns * slotAngle, 9)
    expect(ringDragReveal({ delta, rootSize })).toBeCloseTo(reveal, 9)
  })
})
