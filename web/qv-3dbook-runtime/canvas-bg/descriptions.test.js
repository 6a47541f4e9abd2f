// The shipped background descriptions: shapes, keys, effect types, the id
// list against the files, the generated backgrounds.js, and that every id
// resolves to its own description through the loader.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { backgroundsScript, MANIFEST_EXCLUDED, listRuntimeFiles } from '../build.mjs'
import { normalizePreviewConfig } from '../preview-host-engine/shared/config.js'
import {
  BACKGROUNDS_DIR,
  CANVAS_BG_DIR,
  ENGINE_SCRIPTS,
  SYSTEMS_DIR,
  descriptionFiles,
  installFakeCanvas,
  installScriptLoader,
  readDescription,
  runEngineScripts,
  runScript,
  systemFiles,
} from '../../tests/canvas-bg-support.mjs'

const SHIPPED_IDS = `amber amethyst apple-cosmic apple-nordic apple-ocean apple-purple apple-sunset autumn balloon-sky bamboo blue-bokeh
blue-sky-bright blue-sky-dawn blue-sky-deep blue-sky-dusk blue-sky-morning blue-sky-noon blue-sky-pastel blue-sky-sunrise blue-sky-sunset
blue-sky-tropical blue-sky bubble-rise-pattern bubbles burgundy camping-starry candy-rain candy-town champagne circuit-pattern city-airport
city-neon city-rain city-sunset city-water cloud-battleship cloud-fairyland cloud-library coin-pattern composite-starry constellation copper
coral cyberpunk dandelion-dream dandelion-field dandelion-float dandelion-night dandelion-wind dawn-flow desert-oasis diamond-flicker-pattern
dust emerald feather-fall-pattern finance-blue-gold fire fireflies firefly-twinkle-pattern fireworks-autumn fireworks-golden
fireworks-midnight fireworks-neon fireworks-ocean fireworks-rainbow fireworks-red-gold fireworks-romantic fireworks-snow fireworks-spring
fireworks flow-blue flow-cyber flow-green flow-ocean flow-orange flow-purple flow-rainbow flow-sunset flowing-waves forest geometric-pattern
golden-rain grassland hexagon-breath-pattern ink-bamboo ink-jiangnan ink-lotus ink-town ivory jiangnan knot-pattern landscape-aurora
landscape-autumn-maple landscape-cloud-sea landscape-dawn-meadow landscape-moon-lotus lavender magic-library map-pattern matrix meteor
midnight-blue mint mushroom-forest music-classical music-equalizer music-floating music-neon music-particles neon network obsidian
paper-plane-pattern pearl platinum purple-bokeh radar-ripple-pattern rain-drizzle rain-heavy rain-night rainbow-farm rainbow-silk
rainbow-waves ripple-expand-pattern ripples rose-gold ruby sakura-station sakura-tree sakura sapphire seaside shape-pattern silk-blue
silk-coral silk-gold silk-green silk-lavender silk-lemon silk-mint silk-orange silk-pink silk-purple silk-rainbow silk-red silk-rose
silk-silver silk-sky silk-white silver-river snow-train snow snowflake-fall-pattern sound-wave-pattern space-adventure spotlight-blue
spotlight-gold spotlight-green spotlight-purple spotlight-red spotlight-rose spotlight-white square-pulse-pattern star-fireworks
star-orbit-pattern star-rotate-pattern stardust starry submarine-ocean summer-beach sun-halo-pattern sunset-lake teal tech-cyan tech-matrix
text-binary text-matrix text-mixed triangle-rotate-pattern turquoise underwater-reef underwater-tropical warm-bokeh water-ripple-pattern
water-ripple waves windmill-coastal windmill-holland windmill-sakura windmill-sunset`
  .split(/\s+/)
  .filter(Boolean)

// Effect scripts that no shipped description reaches; some share a name with
// a background id, so such an id must never be read as an effect type.
const UNSHIPPED_EFFECTS = ['bubble-rise-pattern', 'feather-fall-pattern', 'firefly-twinkle-pattern', 'paper-plane-pattern']

let loader
beforeAll(() => {
  runEngineScripts()
  runScript(path.join(CANVAS_BG_DIR, 'canvas-bg.loader.js'))
  loader = window.CanvasBg
})

const shapeOf = (d) => (d.settings ? 'wrapper' : d.type === 'composite' ? 'composite' : 'single')
const entriesOf = (d) => (Array.isArray(d.systems) ? d.systems : [d])
const all = () => descriptionFiles().map((file) => ({ file, id: file.slice(3, -5), d: readDescription(file) }))

describe('the id list and the files', () => {
  it('has one description file per shipped id and nothing else', () => {
    expect(SHIPPED_IDS).toHaveLength(190)
    expect(new Set(SHIPPED_IDS).size).toBe(190)
    expect(descriptionFiles()).toEqual(SHIPPED_IDS.map((id) => `bg-${id}.json`).sort())
  })

  it('keeps every id through the configuration normaliser (none falls back to waves)', () => {
    for (const id of SHIPPED_IDS) expect(normalizePreviewConfig({ dynamicBackgroundId: id }).dynamicBackgroundId).toBe(id)
  })

  it('gives the type table exactly one effect script each, and ships no other script', () => {
    expect(loader.SYSTEM_TYPES).toHaveLength(66)
    expect(systemFiles()).toEqual([...loader.SYSTEM_TYPES].map((t) => `${t}.js`).sort())
    for (const name of UNSHIPPED_EFFECTS) expect(existsSync(path.join(SYSTEMS_DIR, `${name}.js`))).toBe(false)
  })

  it('names no description or effect after a file that the runtime manifest leaves out', () => {
    const names = new Set([...descriptionFiles(), ...systemFiles(), 'backgrounds.js', ...ENGINE_SCRIPTS, 'canvas-bg.loader.js'])
    for (const excluded of MANIFEST_EXCLUDED) expect(names.has(path.basename(excluded))).toBe(false)
  })

  it('lists the whole canvas-bg folder in the runtime manifest, backgrounds.js included', () => {
    const root = mkdtempSync(path.join(tmpdir(), 'qv-canvas-bg-manifest-'))
    try {
      const dir = path.join(root, 'canvas-bg')
      for (const rel of ['canvas-bg.core.js', 'canvas-bg.loader.js', 'backgrounds/bg-waves.json', 'systems/waves.js']) {
        const file = path.join(dir, rel)
        mkdirSync(path.dirname(file), { recursive: true })
        writeFileSync(file, '')
      }
      writeFileSync(path.join(dir, 'backgrounds.js'), backgroundsScript(path.join(BACKGROUNDS_DIR)))
      expect(listRuntimeFiles(root)).toEqual([
        'canvas-bg/backgrounds.js',
        'canvas-bg/backgrounds/bg-waves.json',
        'canvas-bg/canvas-bg.core.js',
        'canvas-bg/canvas-bg.loader.js',
        'canvas-bg/systems/waves.js',
      ])
    } finally {
      rmSync(root, { recursive: true, force: true })
    }
  })
})

describe('every description parses and validates', () => {
  it('has the shipped mix of 95 single, 46 composite and 49 wrapper descriptions', () => {
    const count = { single: 0, composite: 0, wrapper: 0 }
    for (const { d } of all()) count[shapeOf(d)] += 1
    expect(count).toEqual({ single: 95, composite: 46, wrapper: 49 })
  })

  it.each(descriptionFiles())('%s', (file) => {
    const d = readDescription(file)
    expect(typeof d.name).toBe('string')
    expect(d.name.length).toBeGreaterThan(0)
    const shape = shapeOf(d)
    if (shape === 'single') {
      expect(d.systems).toBeUndefined()
      expect(typeof d.type).toBe('string')
    } else {
      expect(Array.isArray(d.systems) && d.systems.length > 0).toBe(true)
    }
    if (shape === 'wrapper') {
      expect(typeof d.description).toBe('string')
      expect(Object.keys(d.settings).sort()).toEqual(['duration', 'quality', 'static'])
      for (const entry of d.systems) expect(typeof entry.config).toBe('object')
    } else {
      expect(d.performance).toEqual({ targetFps: 30, adaptiveQuality: true, maxParticles: 80 })
    }
    if (d.bgColor !== undefined) expect(d.bgColor).toMatch(/^#[0-9a-f]{6}$/i)
    for (const entry of entriesOf(d)) {
      expect(loader.SYSTEM_TYPES).toContain(entry.type)
      expect(UNSHIPPED_EFFECTS).not.toContain(entry.type)
    }
  })

  it('keeps the documented examples', () => {
    const waves = readDescription('bg-waves.json')
    expect(waves).toMatchObject({ type: 'waves', count: 4, color: ['#0077be', '#004d80', '#002040', '#001020'] })
    const silk = readDescription('bg-silk-blue.json')
    expect(silk).toMatchObject({ type: 'silk', veilCount: 4, bgColor: '#0a151a' })
    expect(silk.colors).toHaveLength(2)
    expect(readDescription('bg-amber.json').systems.map((s) => s.type)).toEqual(['scenery', 'particles', 'waves'])
    expect(readDescription('bg-amber.json').systems[0].layers).toHaveLength(1)
    expect(readDescription('bg-balloon-sky.json').systems).toEqual([{ type: 'balloon-sky-scene', config: {} }])
  })
})

describe('backgrounds.js', () => {
  it('carries every description under its file name, unchanged', () => {
    const text = backgroundsScript(BACKGROUNDS_DIR)
    const holder = {}
    new Function('window', text)(holder)
    const configs = holder.CanvasBgBackgroundConfigs
    expect(Object.keys(configs).sort()).toEqual(descriptionFiles())
    for (const file of descriptionFiles()) expect(configs[file]).toEqual(readDescription(file))
  })
})

describe('every id resolves to its own description', () => {
  let scripts
  beforeEach(() => {
    installFakeCanvas()
    scripts = installScriptLoader('../canvas-bg/')
    const canvas = document.createElement('canvas')
    canvas.id = 'bg'
    document.body.appendChild(canvas)
    new Function('window', backgroundsScript(BACKGROUNDS_DIR))(window)
    loader.setBasePath('../canvas-bg')
  })
  afterEach(() => {
    scripts.restore()
    vi.restoreAllMocks()
    document.body.innerHTML = ''
    delete window.CanvasBgBackgroundConfigs
  })

  it('loads each id from the inline table and builds one effect per entry it names', async () => {
    const fetchSpy = vi.spyOn(window, 'fetch')
    const controller = loader.initBackground('bg', 'waves', { fps: 30 })
    await controller.ready
    for (const id of SHIPPED_IDS) {
      const engine = await controller.switchTo(id)
      expect(controller.getConfig()).toEqual(readDescription(`bg-${id}.json`))
      expect(engine.activeSystems).toHaveLength(entriesOf(controller.getConfig()).length)
      expect(controller.currentBg()).toBe(engine)
    }
    controller.currentBg().destroy()
    expect(fetchSpy).not.toHaveBeenCalled()
    // Each effect script was requested once, by its own type's path.
    expect(new Set(scripts.requested).size).toBe(scripts.requested.length)
    for (const src of scripts.requested) expect(src).toMatch(/^\.\.\/canvas-bg\/systems\/[a-z-]+\.js$/)
  })
})
