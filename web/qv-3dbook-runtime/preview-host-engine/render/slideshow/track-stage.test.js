import { describe, expect, test } from 'vitest'
import { useFrameClock } from '../../../../tests/unit/frame-clock.js'
import * as THREE from '../../shared/three.js'
import { TrackStage } from './track-stage.js'

// Frames run by hand on the fake clock; the stage gets a kit that records what it asks for.
const run = useFrameClock()

function setup(effect) {
  const stage = new THREE.Group()
  const log = { built: [], ratios: [], completes: 0 }
  const card = (page) => ({ mesh: new THREE.Mesh(), aspect: 0.7, actualPage: page, swaps: [] })
  let current = card(5)
  stage.add(current.mesh)
  const kit = {
    THREE,
    stage,
    effects: document.createElement('div'),
    camera: new THREE.PerspectiveCamera(34, 1, 0.1, 100),
    root: { clientWidth: 1000, clientHeight: 800 },
    handlers: () => ({
      onAnimationComplete: () => (log.completes += 1),
      onDragFlipCommit: (entry) => (log.commits ??= []).push(entry.displayPage),
      requestTimelineDragContext: () => context(2, 8, 5, 5),
      requestTimelineCommitContext: (p) => Promise.resolve({ payloads: payloadsOf(p) }),
    }),
    flipSpeed: () => 1,
    axis: () => 'horizontal',
    build: (payload) => {
      const c = card(payload?.actualPage ?? 0)
      log.built.push(c.actualPage)
      stage.add(c.mesh)
      return c
    },
    dispose: (c) => {
      c.disposed = true
      c.mesh.removeFromParent()
    },
    apply: (c, s) => {
      c.state = s
    },
    render() {},
    layout() {},
    setPixelRatio: (lowered) => log.ratios.push(lowered),
    swap: (c, payload) => {
      c.swaps.push(payload.role ?? payload.textureRole ?? 'full')
      ;(c.shown ??= []).push(payload)
      return true
    },
    // As the stage's: the page source's thumbnails as they are, other pages as small copies.
    thumbnail: (of) =>
      of?.textureRole === 'thumb'
        ? of
        : of?.mesh || of?.status === 'ready'
          ? { actualPage: of.actualPage, role: 'thumb', status: 'ready', copy: true }
          : of,
    current: () => current,
    setCurrent: (c) => {
      current = c
    },
    animating: (on) => {
      log.animating = on
    },
  }
  return { stage: new TrackStage(kit, effect), log, kit, current: () => current }
}

const payloadsOf = (page) => ({ right: { actualPage: page, status: 'ready', canvas: {} } })
function context(first, last, current, target) {
  const pages = []
  for (let p = first; p <= last; p += 1) pages.push(p)
  return {
    contexts: pages.map((p) => ({ displayPage: p, payloads: payloadsOf(p) })),
    currentIndex: pages.indexOf(current),
    targetIndex: pages.indexOf(target),
    cacheKey: `${first}-${last}`,
  }
}
const step = (s, from, to, ctx, burst) =>
  s.stage.step({ payloads: payloadsOf(to), direction: 'forward', jumpSteps: to - from, continuousBurst: burst, timelineContext: ctx })

describe.each(['timeline-track', 'depth-tunnel-track'])('%s on the stage', (effect) => {
  test('a single step builds the track of thumbnails, lands, promotes the new page and leaves one card', async () => {
    const s = setup(effect)
    const done = step(s, 5, 6, context(2, 9, 5, 6), false)
    expect(s.stage.busy).toBe(true)
    expect(s.log.built).toEqual([2, 3, 4, 6, 7, 8, 9])
    expect(s.log.ratios).toEqual([true])
    await run(2000)
    await done
    expect(s.stage.busy).toBe(false)
    expect(s.current().actualPage).toBe(6)
    expect(s.current().swaps).toEqual(['full'])
    expect(s.current().state).toMatchObject({ x: 0, y: 0, z: 0, scaleX: 1, opacity: 1 })
    expect(s.kit.stage.children.filter((m) => m.isMesh)).toEqual([s.current().mesh])
    expect(s.log.ratios).toEqual([true, false])
    expect(s.log.completes).toBe(1)
  })

  test('a burst keeps the track for the same context, and a new context continues with the cards it has', async () => {
    const s = setup(effect)
    void step(s, 5, 6, context(2, 9, 5, 6), true)
    const first = s.stage.track.group
    await run(100)
    void step(s, 6, 7, context(2, 9, 6, 7), true)
    expect(s.stage.track.group).toBe(first)
    expect(s.stage.track.run.kind).toBe('later-burst')
    await run(1200)
    expect(s.stage.burstViewActive).toBe(true)
    expect(s.current().actualPage).toBe(7)
    // No full page while the burst runs.
    expect(s.current().swaps).toEqual([])
    const before = s.log.built.length
    void step(s, 7, 8, context(2, 11, 7, 8), true)
    expect(s.stage.track.group).not.toBe(first)
    expect(s.stage.track.run.kind).toBe('later-burst')
    expect(s.log.built.slice(before)).toEqual([10, 11])
    await run(1200)
    const settled = s.stage.settle(150)
    await run(300)
    await settled
    expect(s.stage.busy).toBe(false)
    expect(s.stage.burstViewActive).toBe(false)
    expect(s.current().actualPage).toBe(8)
    expect(s.current().swaps).toEqual(['full'])
    expect(s.log.ratios.at(-1)).toBe(false)
  })

  test('the pages of the standing track are reported as in use, none once it has gone', async () => {
    const s = setup(effect)
    expect(s.stage.cardPages()).toEqual([])
    void step(s, 5, 6, context(2, 9, 5, 6), true)
    expect(s.stage.cardPages()).toEqual([2, 3, 4, 5, 6, 7, 8, 9])
    s.stage.end()
    expect(s.stage.cardPages()).toEqual([])
  })

  test('a page that arrives while the track is shown goes into its waiting card as a thumbnail', async () => {
    const s = setup(effect)
    void step(s, 5, 6, context(2, 9, 5, 6), true)
    const card = s.stage.track.cards.find((c) => c.actualPage === 8)
    expect(s.stage.refreshThumb(8, { actualPage: 8, status: 'loading' })).toBe(false)
    expect(s.stage.refreshThumb(8, { actualPage: 8, status: 'ready', canvas: {} })).toBe(true)
    expect(card.swaps).toEqual(['thumb'])
    // The shown page keeps its full image.
    expect(s.stage.refreshThumb(5, { actualPage: 5, status: 'ready', canvas: {} })).toBe(false)
  })

  test.each([
    ['ready', 'the page source thumbnail'],
    ['idle', 'a copy of its image'],
  ])('a demoted page whose thumbnail is %s goes back to %s', async (status) => {
    const s = setup(effect)
    const ctx = context(2, 9, 5, 6)
    for (const entry of ctx.contexts) {
      const page = entry.displayPage
      entry.payloads = { right: { actualPage: page, textureRole: 'thumb', status: page === 5 ? status : 'ready', canvas: {} } }
    }
    const own = ctx.contexts[3].payloads.right
    const shown = s.current()
    void step(s, 5, 6, ctx, true)
    await run(1200)
    expect(s.current().actualPage).toBe(6)
    expect(shown.shown).toHaveLength(1)
    if (status === 'ready') expect(shown.shown[0]).toBe(own)
    else expect(shown.shown[0]).toMatchObject({ actualPage: 5, copy: true })
    // A thumbnail that arrives later still replaces the copy.
    const later = { actualPage: 5, textureRole: 'thumb', status: 'ready', canvas: {} }
    expect(s.stage.refreshThumb(5, later)).toBe(true)
    expect(shown.shown.at(-1)).toBe(later)
  })

  test.each([
    // timeline px, tunnel px (root 1000 px: slots of 160 and 320 px, the tunnel starting at 22), committed page
    [-9, -9, null],
    [-60, -60, null],
    [-320, -(22 + 320 * 1.7), 7],
    [160, 22 + 320 * 0.7, 4],
  ])('a drag of %s px (tunnel %s px) commits to %s', async (timelinePx, tunnelPx, committed) => {
    const s = setup(effect)
    const px = effect === 'depth-tunnel-track' ? tunnelPx : timelinePx
    s.stage.drag.press()
    await Promise.resolve()
    await Promise.resolve()
    const started = s.stage.drag.move(px, 1000)
    await run(16)
    expect(s.stage.drag.release()).toBe(started)
    await run(600)
    expect(s.stage.busy).toBe(false)
    expect(s.log.commits ?? []).toEqual(committed ? [committed] : [])
    expect(s.current().actualPage).toBe(committed ?? 5)
    expect(s.current().state ?? { x: 0 }).toMatchObject({ x: 0 })
  })

  test('a single step after a burst goes on from the kept track view without a jump', async () => {
    const s = setup(effect)
    void step(s, 5, 6, context(2, 9, 5, 6), true)
    await run(1200)
    const kept = s.stage.track
    const view = { ...kept.view }
    const done = step(s, 6, 8, context(2, 9, 6, 8), false)
    expect(s.stage.track).toBe(kept)
    expect(kept.run.kind).toBe('single')
    await run(0)
    for (const k of ['scale', 'x', 'y', 'z']) expect(kept.view[k]).toBeCloseTo(view[k], 2)
    await run(2000)
    await done
    expect(s.stage.busy).toBe(false)
    expect(s.current().actualPage).toBe(8)
  })

  test('a settle is stopped by a new burst step, which carries on from the far view', async () => {
    const s = setup(effect)
    void step(s, 5, 6, context(2, 9, 5, 6), true)
    await run(1200)
    void s.stage.settle(150)
    await run(48)
    expect(s.stage.cancelSettle()).toBe(true)
    expect(s.stage.cancelSettle()).toBe(false)
    void step(s, 6, 7, context(2, 9, 6, 7), true)
    expect(s.stage.track.run.kind).toBe('later-burst')
  })
})
