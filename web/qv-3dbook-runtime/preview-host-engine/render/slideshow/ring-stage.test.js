import { describe, expect, test } from 'vitest'
import { useFrameClock } from '../../../../tests/unit/frame-clock.js'
import * as THREE from '../../shared/three.js'
import { RingStage } from './ring-stage.js'

// Frames run by hand on the fake clock; the kit records the cards the ring builds and drops.
const run = useFrameClock()

function setup() {
  const stage = new THREE.Group()
  const log = { built: 0, completes: 0, commits: [] }
  const card = (page, share) => ({ mesh: new THREE.Mesh(), aspect: 0.7, actualPage: page, share })
  let current = card(5)
  stage.add(current.mesh)
  const entries = [2, 3, 4, 5, 6, 7, 8].map((p) => ({ displayPage: p, payloads: { right: { actualPage: p, status: 'ready' } } }))
  const kit = {
    THREE,
    stage,
    handlers: () => ({
      onAnimationComplete: () => (log.completes += 1),
      onDragFlipCommit: (entry) => log.commits.push(entry.displayPage),
      requestRingDragContext: () => ({ contexts: entries, currentIndex: 3, targetIndex: 3, cacheKey: '2-8' }),
    }),
    flipSpeed: () => 1,
    build: (payload, share) => {
      log.built += share ? 0 : 1
      const c = card(share ? share.actualPage : payload.actualPage, share)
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
    current: () => current,
    setCurrent: (c) => {
      current = c
    },
    animating: () => {},
  }
  return { ring: new RingStage(kit), log, kit, current: () => current }
}

const page = (p) => ({ right: { actualPage: p, status: 'ready' } })
const meshes = (kit) => {
  const out = []
  kit.stage.traverse((o) => o.isMesh && out.push(o))
  return out
}

describe('the ring album on the stage', () => {
  test('a jump of five pages is one ring turn with the new page in slot 5; only the new page remains', async () => {
    const s = setup()
    const done = s.ring.step({ payloads: page(10), direction: 'forward', jumpSteps: 5 })
    const r = s.ring.ring
    expect(r.cards).toHaveLength(7)
    expect(r.plan.targetSlot).toBe(5)
    expect(r.cards[5].actualPage).toBe(10)
    // Copies share the two real pages' textures: one page image is loaded.
    expect(s.log.built).toBe(1)
    expect(r.cards.map((c) => c.actualPage)).toEqual([5, 10, 5, 10, 5, 10, 5])
    await run(1300)
    await done
    expect(r.group.rotation.y).toBeCloseTo(-5 * r.plan.slotAngle, 9)
    expect(s.ring.busy).toBe(false)
    expect(s.current().actualPage).toBe(10)
    expect(s.current().state).toMatchObject({ x: 0, y: 0, z: 0, ry: 0, scaleX: 1, opacity: 1, darken: 0 })
    expect(meshes(s.kit)).toEqual([s.current().mesh])
    expect(s.log.completes).toBe(1)
  })

  test('a burst keeps one ring turning slot by slot, then settles the front card to reading size', async () => {
    const s = setup()
    void s.ring.step({ payloads: page(6), direction: 'forward', jumpSteps: 1, continuousBurst: true })
    const r = s.ring.ring
    await run(100)
    void s.ring.step({ payloads: page(7), direction: 'forward', jumpSteps: 1, continuousBurst: true })
    await run(100)
    void s.ring.step({ payloads: page(8), direction: 'forward', jumpSteps: 1, continuousBurst: true })
    expect(s.ring.ring).toBe(r)
    expect(r.cards[2].actualPage).toBe(7)
    expect(r.cards[3].actualPage).toBe(8)
    await run(1500)
    expect(s.ring.burstViewActive).toBe(true)
    expect(r.rotation).toBeCloseTo(-3 * r.plan.slotAngle, 9)
    expect(s.current().actualPage).toBe(8)
    const settled = s.ring.settle(150)
    await run(300)
    await settled
    expect(s.ring.burstViewActive).toBe(false)
    expect(meshes(s.kit)).toEqual([s.current().mesh])
    expect(s.current().state).toMatchObject({ x: 0, y: 0, z: 0, scaleX: 1 })
  })

  test.each([
    // drag px, committed display page
    [-300, 6],
    [-40, 5],
    [260, 4],
  ])('a ring drag of %s px commits to the front card (%s)', async (delta, committed) => {
    const s = setup()
    s.ring.drag.press()
    await Promise.resolve()
    await Promise.resolve()
    expect(s.ring.drag.move(delta, 1280)).toBe(true)
    await run(16)
    expect(s.ring.busy).toBe(true)
    expect(s.ring.drag.release()).toBe(true)
    await run(600)
    expect(s.log.commits).toEqual([committed])
    expect(s.current().actualPage).toBe(committed)
    expect(meshes(s.kit)).toEqual([s.current().mesh])
  })

  test('a drag below ten pixels is no ring drag', async () => {
    const s = setup()
    s.ring.drag.press()
    await Promise.resolve()
    expect(s.ring.drag.move(-9, 1280)).toBe(false)
    expect(s.ring.drag.release()).toBe(false)
  })
})
