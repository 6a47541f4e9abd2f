// The effect systems: every type runs its whole contract on a 2D context,
// and the specified behaviours of waves, particles, scenery and the tiles.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import path from 'node:path'
import { SYSTEMS_DIR, fakeContext, runEngineScripts, runScript, systemFiles } from '../../tests/canvas-bg-support.mjs'

const classOf = (type) => {
  const holder = window['CanvasBg_' + type.replace(/-/g, '_')]
  return holder[Object.keys(holder)[0]]
}

beforeAll(() => {
  runEngineScripts()
  for (const file of systemFiles()) runScript(path.join(SYSTEMS_DIR, file))
})

function setWindow(width, height) {
  Object.defineProperty(window, 'innerWidth', { value: width, configurable: true })
  Object.defineProperty(window, 'innerHeight', { value: height, configurable: true })
}
beforeEach(() => setWindow(1280, 800))
afterEach(() => vi.restoreAllMocks())

// Effects whose empty configuration draws nothing get a small one.
const CONFIGS = { scenery: { layers: [{ type: 'sky' }, { type: 'sun' }, { type: 'clouds' }, { type: 'sheep' }] } }

describe('every effect type keeps the common contract', () => {
  const types = systemFiles().map((f) => f.slice(0, -3))

  it.each(types)('%s', (type) => {
    const holder = window['CanvasBg_' + type.replace(/-/g, '_')]
    expect(Object.keys(holder)).toHaveLength(1)
    const System = classOf(type)
    expect(System.name).toBe(Object.keys(holder)[0])
    expect(System.name).toMatch(/^[A-Z][A-Za-z]+System$/)
    const engine = {}
    for (const [w, h] of [
      [1280, 800],
      [600, 900],
    ]) {
      setWindow(w, h)
      const fx = new System(engine, CONFIGS[type] ?? {})
      const ctx = fakeContext()
      for (let i = 0; i < 40; i += 1) {
        fx.update(33)
        fx.render(ctx)
      }
      expect(ctx.calls.fill + ctx.calls.stroke + ctx.calls.fillRect.length).toBeGreaterThan(0)
      setWindow(w + 200, h - 100)
      fx.resize()
      for (let i = 0; i < 3; i += 1) fx.reduceQuality()
      fx.update(33)
      fx.render(ctx)
      fx.destroy()
    }
  })
})

describe('waves', () => {
  it('draws one wave of amplitude 20 and phase 0 for count 1, sharing a single colour', () => {
    const fx = new (classOf('waves'))({}, { count: 1, color: '#123456' })
    expect(fx.waves).toHaveLength(1)
    expect(fx.waves[0]).toMatchObject({ amplitude: 20, phase: 0, color: '#123456' })
    const three = new (classOf('waves'))({}, { count: 3, color: '#abcdef' })
    expect(three.waves.map((w) => w.color)).toEqual(['#abcdef', '#abcdef', '#abcdef'])
    three.update(16)
    expect(three.waves.map((w) => w.baseY)).toEqual([800 * 0.6, 800 * 0.72, 800 * 0.84])
  })

  it('sheds the last wave while more than two remain and lowers every amplitude', () => {
    const fx = new (classOf('waves'))({}, { count: 4 })
    fx.reduceQuality()
    fx.reduceQuality()
    expect(fx.waves).toHaveLength(2)
    expect(fx.waves[0].amplitude).toBeCloseTo(20 * 0.64)
  })
})

describe('particles', () => {
  it('keeps 8, then 6, then 4 of 10 particles', () => {
    const fx = new (classOf('particles'))({}, { count: 10 })
    const sizes = []
    for (let i = 0; i < 3; i += 1) {
      fx.reduceQuality()
      fx.update(16)
      sizes.push(fx.pool.filter((p) => p.active).length)
    }
    expect(sizes).toEqual([8, 6, 4])
  })

  it('sends "top" particles downwards from above and ends them 20 px below the window', () => {
    const fx = new (classOf('particles'))({}, { count: 5, direction: 'top' })
    const p = fx.pool[0]
    p.active = false
    fx.update(0)
    const respawned = fx.pool.find((q) => q.y === -10)
    expect(respawned).toBeDefined()
    expect(respawned.vy).toBeGreaterThan(0)
    respawned.y = 800 + 21
    respawned.vy = 0
    respawned.vx = 0
    respawned.life = 1e9
    fx.update(1)
    expect(respawned.y).toBe(-10)
  })

  it('enters "left" particles at the left edge moving in any direction', () => {
    vi.spyOn(Math, 'random').mockReturnValue(0.1)
    const fx = new (classOf('particles'))({}, { count: 1, direction: 'left', speed: { min: 0.1, max: 0.5 } })
    fx.pool[0].active = false
    fx.update(0)
    expect(fx.pool[0].x).toBe(-10)
    expect(fx.pool[0].vx).toBeCloseTo((0.1 - 0.5) * 2 * 0.5)
    expect(fx.pool[0].vy).toBeCloseTo((0.1 - 0.5) * 2 * 0.5)
  })
})

describe('scenery', () => {
  it('draws sky, mountains and grass in that order and ignores a moon layer', () => {
    const fx = new (classOf('scenery'))({}, { layers: [{ type: 'sky' }, { type: 'moon' }, { type: 'mountains' }, { type: 'grass' }] })
    expect(fx.layers.map((l) => l.constructor.name)).toEqual(['SkyLayer', 'MountainsLayer', 'GrassLayer'])
  })

  it('gives mountains new peaks on resize', () => {
    const fx = new (classOf('scenery'))({}, { layers: [{ type: 'mountains' }] })
    const before = fx.layers[0].points.map((p) => p.y)
    setWindow(1000, 700)
    fx.resize()
    expect(fx.layers[0].points.map((p) => p.y)).not.toEqual(before)
    expect(fx.layers[0].points[5].x).toBe(1000)
  })
})

describe('rebuilding on resize', () => {
  it.each([
    ['gradient-flow', 'fields'],
    ['silk', 'veils'],
  ])('%s builds new %s', (type, key) => {
    const fx = new (classOf(type))({}, {})
    const before = fx[key]
    setWindow(900, 600)
    fx.resize()
    expect(fx[key]).not.toBe(before)
    expect(fx[key]).toHaveLength(before.length)
  })
})

describe('tiled patterns', () => {
  it('cover 1920 × 1080 with 27 columns by 19 rows of tiles of side 80', () => {
    setWindow(1920, 1080)
    const fx = new (classOf('radar-ripple-pattern'))({}, {})
    const tiles = new Set()
    const rows = new Set()
    const cols = new Set()
    fx.drawTile = (_ctx, tile) => {
      tiles.add(`${tile.row},${tile.col}`)
      rows.add(tile.row)
      cols.add(tile.col)
    }
    fx.render(fakeContext())
    expect([cols.size, rows.size, tiles.size]).toEqual([27, 19, 27 * 19])
  })

  it.each([
    ['circuit-pattern', 75, 105],
    ['diamond-flicker-pattern', 55, 110],
    ['map-pattern', 100, 140],
    ['triangle-rotate-pattern', 45, 100],
  ])('%s grows its tiles from %s to %s on reduction', (type, tile, reduced) => {
    const fx = new (classOf(type))({}, {})
    expect(fx.tile).toBe(tile)
    fx.reduceQuality()
    expect(fx.tile).toBe(reduced)
  })
})
