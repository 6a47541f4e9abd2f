// The canvas background engine and loader: frame loop and visibility,
// frame rate, quality and pixel ratio, clearing, and the load steps
// (failed and overlapping switches, unknown types, the effect registry).
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import path from 'node:path'
import { CANVAS_BG_DIR, installFakeCanvas, installScriptLoader, runEngineScripts, runScript } from '../../tests/canvas-bg-support.mjs'

let Core
let loader
beforeAll(() => {
  runEngineScripts()
  runScript(path.join(CANVAS_BG_DIR, 'canvas-bg.loader.js'))
  Core = window.CanvasBgCore
  loader = window.CanvasBg
})

function setWindow(width, height, dpr = 1) {
  Object.defineProperty(window, 'innerWidth', { value: width, configurable: true })
  Object.defineProperty(window, 'innerHeight', { value: height, configurable: true })
  Object.defineProperty(window, 'devicePixelRatio', { value: dpr, configurable: true })
}

function setHidden(hidden) {
  Object.defineProperty(document, 'hidden', { value: hidden, configurable: true })
  Object.defineProperty(document, 'visibilityState', { value: hidden ? 'hidden' : 'visible', configurable: true })
  document.dispatchEvent(new Event('visibilitychange'))
}

/** An effect that counts its frames. */
function counter() {
  return { frames: 0, update() {}, render() {}, resize: vi.fn(), reduceQuality: vi.fn(), destroy: vi.fn() }
}

let canvas
beforeEach(() => {
  installFakeCanvas()
  setWindow(1280, 800)
  setHidden(false)
  canvas = document.createElement('canvas')
  canvas.id = 'bg'
  document.body.appendChild(canvas)
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

describe('frame loop', () => {
  beforeEach(() => vi.useFakeTimers())

  it('draws at the target rate and stops while the page is hidden', () => {
    const engine = new Core.CanvasBackground('bg', { fps: 30 })
    const fx = counter()
    fx.render = () => (fx.frames += 1)
    engine.activeSystems.push(fx)
    engine.start()
    vi.advanceTimersByTime(1000)
    expect(fx.frames).toBeGreaterThanOrEqual(28)
    expect(fx.frames).toBeLessThanOrEqual(31)

    setHidden(true)
    expect(engine.running).toBe(false)
    const atHide = fx.frames
    vi.advanceTimersByTime(5000)
    expect(fx.frames).toBe(atHide)
    expect(vi.getTimerCount()).toBe(0)

    setHidden(false)
    expect(engine.running).toBe(true)
    vi.advanceTimersByTime(1000)
    expect(fx.frames).toBeGreaterThan(atHide + 25)
    engine.destroy()
  })

  it('restarts on showing only when it was running before', () => {
    const engine = new Core.CanvasBackground('bg', {})
    engine.activeSystems.push(counter())
    setHidden(true)
    setHidden(false)
    expect(engine.running).toBe(false)
    engine.destroy()
  })

  it('waits for the page to show when started behind a hidden page', () => {
    const engine = new Core.CanvasBackground('bg', {})
    const fx = counter()
    fx.render = () => (fx.frames += 1)
    engine.activeSystems.push(fx)
    setHidden(true)
    engine.start()
    vi.advanceTimersByTime(2000)
    expect(fx.frames).toBe(0)
    setHidden(false)
    vi.advanceTimersByTime(200)
    expect(fx.frames).toBeGreaterThan(0)
    engine.destroy()
  })

  it('draws exactly one frame in static mode, after one frame interval', () => {
    const engine = new Core.CanvasBackground('bg', { fps: 30, staticMode: true })
    const fx = counter()
    fx.render = () => (fx.frames += 1)
    engine.activeSystems.push(fx)
    engine.start()
    vi.advanceTimersByTime(30)
    expect(fx.frames).toBe(0)
    vi.advanceTimersByTime(10)
    expect(fx.frames).toBe(1)
    vi.advanceTimersByTime(2000)
    expect(fx.frames).toBe(1)
    expect(engine.running).toBe(false)
  })

  it('does not start without effects, and destroy stops and empties', () => {
    const engine = new Core.CanvasBackground('bg', {})
    engine.start()
    expect(engine.running).toBe(false)
    const fx = counter()
    engine.activeSystems.push(fx)
    engine.start()
    engine.destroy()
    expect(engine.running).toBe(false)
    expect(fx.destroy).toHaveBeenCalledTimes(1)
    expect(engine.activeSystems).toEqual([])
    setHidden(true)
    setHidden(false)
    expect(engine.running).toBe(false)
  })

  it('asks slow effects to shed load on every 60th frame', () => {
    const engine = new Core.CanvasBackground('bg', { fps: 30 })
    const fx = counter()
    engine.activeSystems.push(fx)
    let now = 0
    vi.spyOn(performance, 'now').mockImplementation(() => now)
    engine.start()
    // 60 frames taking 100 ms each: 10 frames per second, below 0.7 × 30.
    for (let i = 0; i < 60; i += 1) {
      now += 100
      vi.advanceTimersByTime(1)
    }
    expect(fx.reduceQuality).toHaveBeenCalledTimes(1)
    engine.destroy()
  })
})

describe('frame rate, quality and pixel ratio', () => {
  it.each([
    [500, 120],
    [0, 30],
    [undefined, 30],
    [0.5, 1],
    [60, 60],
  ])('setFps(%s) gives %s frames per second', (fps, expected) => {
    const engine = new Core.CanvasBackground('bg', {})
    engine.setFps(fps)
    expect(engine.targetFps).toBe(expected)
    expect(engine.frameInterval).toBeCloseTo(1000 / expected)
    expect(engine.performance.targetFps).toBe(expected)
    engine.destroy()
  })

  it.each([
    // width, height, dpr, fps, quality, canvas width, canvas height, scale
    [2560, 1440, 1, 30, 0.675, 1728, 972],
    [1280, 800, 1, 30, 0.9, 1152, 720],
    [1280, 800, 1, 60, 1, 1280, 800],
    [1280, 800, 3, 60, 1, 2560, 1600],
    [1280, 800, 0, 60, 1, 1280, 800],
  ])('%s × %s at ratio %s and %s fps: quality %s, canvas %s × %s', (w, h, dpr, fps, quality, cw, ch) => {
    setWindow(w, h, dpr)
    const engine = new Core.CanvasBackground('bg', { fps })
    engine.adjustQuality()
    expect(engine.quality).toBeCloseTo(quality, 5)
    expect(engine.cachedDpr).toBe(Math.min(2, dpr || 1))
    expect([canvas.width, canvas.height]).toEqual([cw, ch])
    expect(canvas.style.width).toBe(`${w}px`)
    expect(canvas.style.height).toBe(`${h}px`)
    engine.destroy()
  })

  it('resizes the canvas and the effects on a window resize', () => {
    const engine = new Core.CanvasBackground('bg', { fps: 60 })
    const fx = counter()
    engine.activeSystems.push(fx)
    setWindow(800, 600)
    window.dispatchEvent(new Event('resize'))
    expect([canvas.width, canvas.height]).toEqual([800, 600])
    expect(fx.resize).toHaveBeenCalledTimes(1)
    engine.destroy()
    window.dispatchEvent(new Event('resize'))
    expect(fx.resize).toHaveBeenCalledTimes(1)
  })

  it('clears every frame with the clear colour, then updates and draws each effect in order', () => {
    const engine = new Core.CanvasBackground('bg', {})
    const order = []
    for (const name of ['a', 'b']) {
      engine.activeSystems.push({ update: (dt) => order.push(`${name}.update ${dt}`), render: () => order.push(`${name}.render`) })
    }
    engine.cachedBgColor = '#0a151a'
    engine.renderFrame(16)
    engine.renderFrame('x')
    const ctx = canvas.getContext('2d')
    expect(ctx.calls.fillRect[0].fillStyle).toBe('#0a151a')
    expect(order).toEqual([
      'a.update 16',
      'a.render',
      'b.update 16',
      'b.render',
      `a.update ${1000 / 30}`,
      'a.render',
      `b.update ${1000 / 30}`,
      'b.render',
    ])
    engine.destroy()
  })
})

describe('loader', () => {
  let scripts
  const DESCRIPTIONS = {
    'bg-mixed.json': {
      name: 'mixed',
      type: 'composite',
      systems: [{ type: 'waves', count: 1 }, { type: 'no-such-effect' }, { type: 'particles', count: 10 }],
    },
    'bg-silk-blue.json': { name: '蓝色丝绸', type: 'silk', veilCount: 2, bgColor: '#0a151a' },
    'bg-waves.json': { name: '海浪', type: 'waves', count: 4 },
  }
  beforeEach(() => {
    scripts = installScriptLoader('./')
    window.CanvasBgBackgroundConfigs = DESCRIPTIONS
    loader.setBasePath('./')
  })
  afterEach(() => {
    scripts.restore()
    delete window.CanvasBgBackgroundConfigs
  })

  it('adds a trailing slash to the base path and ignores an empty one', () => {
    loader.setBasePath('../canvas-bg')
    expect(loader.getBasePath()).toBe('../canvas-bg/')
    loader.setBasePath('')
    expect(loader.getBasePath()).toBe('../canvas-bg/')
    loader.setBasePath('./')
  })

  it('skips an unknown effect type with a warning and runs the other entries', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const controller = loader.initBackground('bg', 'mixed', { fps: 30 })
    const engine = await controller.ready
    expect(engine.activeSystems.map((s) => s.constructor.name)).toEqual(['WavesSystem', 'ParticleSystem'])
    expect(warn).toHaveBeenCalledWith('Unknown system type:', 'no-such-effect')
    expect(engine.running).toBe(true)
    engine.destroy()
  })

  it('takes an effect class loaded for one background from the registry later', async () => {
    const controller = loader.initBackground('bg', 'waves', {})
    await controller.ready
    const wavesRequests = () => scripts.requested.filter((s) => s === './systems/waves.js').length
    const before = wavesRequests()
    await controller.switchTo('mixed')
    controller.currentBg().destroy()
    expect(wavesRequests()).toBe(before)
    expect(loader.getSystem('waves')).toBe(window.CanvasBg_waves.WavesSystem)
  })

  it('clears with the description colour, else black', async () => {
    const controller = loader.initBackground('bg', 'silk-blue', {})
    expect((await controller.ready).cachedBgColor).toBe('#0a151a')
    expect((await controller.switchTo('waves')).cachedBgColor).toBe('#000000')
    controller.currentBg().destroy()
  })

  it('rejects an id without a description after logging, and draws nothing', async () => {
    vi.spyOn(window, 'fetch').mockResolvedValue(new Response('', { status: 404 }))
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const controller = loader.initBackground('bg', 'nowhere', {})
    await expect(controller.ready).rejects.toThrow('HTTP 404: ./backgrounds/bg-nowhere.json')
    expect(error.mock.calls[0][0]).toBe('加载背景失败:')
    expect(error.mock.calls[0][1]).toBe('nowhere')
    expect(controller.currentBg()).toBe(null)
    expect(canvas.getContext('2d').calls.fillRect).toEqual([])
  })

  it('keeps the running background when a switch fails', async () => {
    vi.useFakeTimers()
    vi.spyOn(window, 'fetch').mockResolvedValue(new Response('', { status: 404 }))
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const controller = loader.initBackground('bg', 'waves', {})
    const running = await controller.ready
    await expect(controller.switchTo('nowhere')).rejects.toThrow('HTTP 404')
    expect(controller.currentBg()).toBe(running)
    expect(controller.getConfig()).toBe(DESCRIPTIONS['bg-waves.json'])
    expect(running.running).toBe(true)
    const fills = canvas.getContext('2d').calls.fillRect.length
    vi.advanceTimersByTime(500)
    expect(canvas.getContext('2d').calls.fillRect.length).toBeGreaterThan(fills)
    running.destroy()
  })

  it('starts the new background before retiring the old one', async () => {
    const controller = loader.initBackground('bg', 'waves', {})
    const old = await controller.ready
    const next = controller.switchTo('silk-blue')
    expect(controller.currentBg()).toBe(old)
    expect(old.running).toBe(true)
    const engine = await next
    expect(old.running).toBe(false)
    expect(old.activeSystems).toEqual([])
    expect(engine.running).toBe(true)
    engine.destroy()
  })

  it('lets only the latest of overlapping switches add its effects', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const controller = loader.initBackground('bg', 'waves', {})
    await controller.ready
    const first = controller.switchTo('mixed')
    const second = controller.switchTo('silk-blue')
    await expect(first).rejects.toThrow('superseded')
    const engine = await second
    expect(controller.currentBg()).toBe(engine)
    expect(engine.activeSystems.map((s) => s.constructor.name)).toEqual(['SilkSystem'])
    engine.destroy()
  })

  it('forwards frame rate and static mode to the current engine', async () => {
    const controller = loader.initBackground('bg', 'waves', {})
    expect(controller.isStaticMode()).toBe(false)
    const engine = await controller.ready
    controller.setFps(500)
    expect(engine.targetFps).toBe(120)
    controller.setStaticMode(true)
    expect(controller.isStaticMode()).toBe(true)
    controller.setStaticMode('yes')
    expect(engine.staticMode).toBe(false)
    engine.destroy()
  })
})
