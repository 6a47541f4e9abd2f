import { describe, expect, test } from 'vitest'
import { CASCADE_LAND_MS, FlipPool, LANDING_HOLD_AT, LANDING_WAIT_FROM, LANDING_WAIT_PACE, endOf, progressAt } from './flip-pool.js'
import { cancelSettleMs, commitSettleMs, commitsAt, easeInOutCubic, focusRubberBand, turnDurationMs } from './flip-motion.js'

const cards = () => Array.from({ length: 8 }, (_, i) => ({ id: i, busy: false }))

/** Runs a burst of turns `gap` ms apart and samples every running page each millisecond. */
function simulateBurst({ turns = 10, gap = 100, duration = 760 }) {
  const pool = new FlipPool(cards())
  const log = { maxInAir: 0, reused: [], landings: new Map(), starts: [], jumps: 0, maxStep: 0, anims: [] }
  const last = new Map()
  const end = turns * gap + duration + 50
  for (let now = 0; now <= end; now += 1) {
    if (now % gap === 0 && now / gap < turns) {
      const { anim, dropped } = pool.start(now, duration)
      log.starts.push(now)
      log.anims.push(anim)
      if (dropped) log.reused.push({ at: now, dropped: dropped.id, card: anim.card.id, sameCard: dropped.card === anim.card })
    }
    const running = [...pool.running]
    for (const anim of running) {
      const p = progressAt(anim, now)
      const prev = last.get(anim.id)
      if (prev !== undefined) {
        log.maxStep = Math.max(log.maxStep, p - prev)
        if (p < prev - 1e-9) log.jumps += 1
      }
      last.set(anim.id, p)
    }
    log.maxInAir = Math.max(log.maxInAir, pool.running.length)
    for (const anim of pool.advance(now)) log.landings.set(anim.id, now)
  }
  return log
}

describe('flip pool bursts', () => {
  test('ten turns 100 ms apart cascade: older pages land within 260 ms of the next start, progress never jumps', () => {
    const log = simulateBurst({ gap: 100 })
    expect(log.maxInAir).toBeLessThanOrEqual(8)
    for (let i = 0; i < log.anims.length - 1; i += 1) {
      const landed = log.landings.get(log.anims[i].id)
      expect(landed).toBeLessThanOrEqual(log.starts[i + 1] + CASCADE_LAND_MS)
    }
    // The last page turns for its full duration.
    expect(log.landings.get(log.anims.at(-1).id)).toBe(log.starts.at(-1) + 760)
    expect(log.jumps).toBe(0)
    // At most a few per cent of a turn per millisecond: no instant jump when a turn is hurried.
    expect(log.maxStep).toBeLessThan(0.02)
  })

  test('ten turns 20 ms apart fill the pool: at most eight in the air, the oldest card is reused', () => {
    const log = simulateBurst({ gap: 20 })
    expect(log.maxInAir).toBe(8)
    expect(log.reused.length).toBe(2)
    expect(log.reused[0]).toMatchObject({ at: 160, dropped: 1, sameCard: true })
    expect(log.reused[1]).toMatchObject({ at: 180, dropped: 2, sameCard: true })
    expect(log.jumps).toBe(0)
    expect(log.maxStep).toBeLessThan(0.02)
  })

  test('a hurried turn continues from its progress and speed (the old t = elapsed / new duration jumped)', () => {
    const pool = new FlipPool(cards())
    const { anim: first } = pool.start(0, 760)
    const before = progressAt(first, 300)
    const slope = progressAt(first, 300) - progressAt(first, 299)
    pool.start(300, 760)
    expect(endOf(first)).toBe(300 + CASCADE_LAND_MS)
    expect(progressAt(first, 300)).toBeCloseTo(before, 9)
    expect(progressAt(first, 301) - progressAt(first, 300)).toBeCloseTo(slope, 3)
    // What dividing the elapsed time by the shortened duration would have shown at that instant:
    expect(easeInOutCubic(300 / 560) - before).toBeGreaterThan(0.2)
    expect(progressAt(first, 560)).toBe(1)
  })

  test('depth rises with the number of pages already in the air', () => {
    const pool = new FlipPool(cards())
    const depths = [0, 10, 20, 30, 40, 50, 60, 70].map((t) => pool.start(t, 5000).anim.depth)
    expect(depths.map((d) => +d.toFixed(3))).toEqual([0.14, 0.158, 0.176, 0.194, 0.212, 0.23, 0.248, 0.248])
  })
})

describe('a jump waiting for its pages', () => {
  /** One turn of 1000 ms with a landing wait, advanced every `step` ms; pages arrive at `readyAt`. */
  function run({ readyAt = Infinity, budgetMs = 600, step = 16, shortenAt = Infinity }) {
    const pool = new FlipPool(cards())
    const { anim } = pool.start(0, 1000, { landing: { pending: () => now < readyAt, budgetMs } })
    let now = 0
    let prev = 0
    let maxStep = 0
    let landedAt = null
    for (now = 0; now <= 5000 && landedAt === null; now += step) {
      if (now === shortenAt) pool.start(now, 1000)
      const landed = pool.advance(now)
      if (landed.includes(anim)) landedAt = now
      maxStep = Math.max(maxStep, anim.progress - prev)
      expect(anim.progress).toBeGreaterThanOrEqual(prev)
      prev = anim.progress
    }
    return { landedAt, maxStep }
  }

  test('pages there in time: the turn keeps its duration', () => {
    expect(run({ readyAt: 400 }).landedAt).toBe(1008)
  })

  test('pages late: the second half slows until they arrive, then runs at full pace', () => {
    const { landedAt } = run({ readyAt: 900 })
    // From half time to 900 ms the clock ran at the waiting pace.
    const waited = (900 - 1000 * LANDING_WAIT_FROM) * (1 - LANDING_WAIT_PACE)
    expect(landedAt).toBeGreaterThanOrEqual(1000 + waited - 16)
    expect(landedAt).toBeLessThanOrEqual(1000 + waited + 32)
  })

  test('pages that never come: the wait ends at its budget; frames far apart do not skip it', () => {
    expect(run({ budgetMs: 600 }).landedAt).toBeGreaterThanOrEqual(1600)
    expect(run({ budgetMs: 600 }).landedAt).toBeLessThanOrEqual(1616)
    expect(run({ budgetMs: 600, step: 400 }).landedAt).toBe(1600)
  })

  test('frames seconds apart on a busy machine: the page stops short of landing while its pages load', () => {
    const pool = new FlipPool(cards())
    let ready = false
    const { anim } = pool.start(0, 1000, { landing: { pending: () => !ready, budgetMs: 5000 } })
    for (const now of [0, 400, 3000]) expect(pool.advance(now)).toEqual([])
    expect(anim.progress).toBeCloseTo(easeInOutCubic(LANDING_HOLD_AT), 6)
    ready = true
    expect(pool.advance(3100)).toEqual([])
    expect(pool.advance(3200)).toEqual([anim])
  })

  test('a turn hurried by a newer one does not wait', () => {
    expect(run({ shortenAt: 592 }).landedAt).toBeLessThanOrEqual(592 + CASCADE_LAND_MS + 16)
  })
})

describe('turn timing', () => {
  test.each([
    [undefined, 1, 760],
    [undefined, 3, 253],
    [undefined, 0.25, 3040],
    [0, 2, 380],
    [50, 1, 100],
    [430.4, 1, 430],
    [-5, 10, 253],
  ])('duration %s at speed %s → %s ms', (duration, speed, ms) => expect(turnDurationMs(duration, speed)).toBe(ms))

  test('easeInOutCubic', () => {
    expect(easeInOutCubic(0.25)).toBeCloseTo(4 * 0.25 ** 3, 9)
    expect(easeInOutCubic(0.75)).toBeCloseTo(1 - 0.5 ** 3 / 2, 9)
    expect(easeInOutCubic(0.5)).toBeCloseTo(0.5, 9)
  })

  test.each([
    { progress: 0.15, commits: false },
    { progress: 0.16, commits: true },
    { progress: 0.159, commits: false },
    { progress: 0.9, commits: true },
  ])('release at $progress commits: $commits', ({ progress, commits }) => expect(commitsAt(progress)).toBe(commits))

  test.each([
    { kind: 'commit', speed: 3, p: 0.5, ms: 150 },
    { kind: 'commit', speed: 1, p: 0.5, ms: Math.round((980 - 680 * (0.75 / 2.75)) * 0.5) },
    { kind: 'commit', speed: 0.25, p: 0.95, ms: Math.round(980 * 0.18) },
    { kind: 'cancel', speed: 3, p: 0.15, ms: Math.round(240 * 0.22) },
    { kind: 'cancel', speed: 0.25, p: 0.1, ms: Math.round(760 * 0.22) },
    { kind: 'cancel', speed: 1, p: 0.5, ms: Math.round((760 - 520 * (0.75 / 2.75)) * 0.5) },
  ])('$kind settle at speed $speed from $p lasts $ms ms', ({ kind, speed, p, ms }) => {
    expect((kind === 'commit' ? commitSettleMs : cancelSettleMs)(speed, p)).toBe(ms)
  })

  test('focus drag rubber band', () => {
    expect(focusRubberBand(0.5)).toBe(0.5)
    expect(focusRubberBand(1)).toBe(1)
    expect(focusRubberBand(2)).toBeCloseTo(1 + (1 - 1 / 3.6) * 0.16, 9)
    expect(focusRubberBand(100)).toBeLessThan(1.16)
  })
})
