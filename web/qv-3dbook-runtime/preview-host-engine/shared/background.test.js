// The runtime's hook into the canvas background loader: one controller per
// canvas, switches through it, and a failed switch keeps the running id.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installDynamicBackground, removeCanvasBackground } from './background.js'

/** A loader stand-in whose loads finish when the test says so. */
function fakeLoader() {
  const loads = []
  const controllers = []
  const start = (id) => {
    let settle
    const promise = new Promise((resolve, reject) => (settle = { resolve, reject }))
    loads.push({ id, ...settle })
    return promise
  }
  const loader = {
    setBasePath: vi.fn(),
    initBackground: vi.fn((_canvasId, id) => {
      const controller = {
        current: null,
        currentBg: () => controller.current,
        switchTo: vi.fn((next) => start(next).then((engine) => (controller.current = engine))),
      }
      controller.ready = start(id).then((engine) => (controller.current = engine))
      controllers.push(controller)
      return controller
    }),
  }
  return { loader, loads, controllers }
}

const flush = () => new Promise((r) => setTimeout(r, 0))

describe('installDynamicBackground', () => {
  let fake
  beforeEach(() => {
    // The scripts count as loaded when the document already has them.
    for (const name of [
      'backgrounds.js',
      'canvas-bg.core.js',
      'canvas-bg.kit.js',
      'canvas-bg.shapes.js',
      'canvas-bg.layers.js',
      'canvas-bg.loader.js',
    ]) {
      const s = document.createElement('script')
      s.setAttribute('type', 'text/plain')
      s.setAttribute('src', new URL(`../canvas-bg/${name}`, document.baseURI).href)
      document.head.appendChild(s)
    }
    fake = fakeLoader()
    window.CanvasBg = fake.loader
  })
  afterEach(() => {
    removeCanvasBackground()
    delete window.CanvasBg
    document.head.innerHTML = ''
    document.body.innerHTML = ''
  })

  it('starts one controller even when a second background is asked for while the first still loads', async () => {
    const first = installDynamicBackground('waves', '#000')
    const second = installDynamicBackground('silk-blue', '#000')
    await flush()
    expect(fake.loader.initBackground).toHaveBeenCalledTimes(1)
    fake.loads[0].resolve({ id: 'waves', destroy() {} })
    await flush()
    expect(fake.controllers[0].switchTo).toHaveBeenCalledWith('silk-blue')
    fake.loads[1].resolve({ id: 'silk-blue', destroy() {} })
    await Promise.all([first, second])
    expect(window.__qvDynamicBackgroundController).toBe(fake.controllers[0])
    expect(window.__qvDynamicBackgroundId).toBe('silk-blue')
    expect(fake.loader.setBasePath).toHaveBeenCalledWith('../canvas-bg/')
  })

  it('keeps the running id when a switch fails, and records nothing when the first load fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const first = installDynamicBackground('waves', '#000')
    await flush()
    fake.loads[0].resolve({ id: 'waves', destroy() {} })
    await first
    const failing = installDynamicBackground('nowhere', '#000')
    await flush()
    fake.loads[1].reject(new Error('HTTP 404'))
    await failing
    expect(window.__qvDynamicBackgroundId).toBe('waves')
    expect(window.__qvDynamicBackgroundController.currentBg().id).toBe('waves')
    expect(warn).toHaveBeenCalledWith('[qv-preview-engine] dynamic background failed', expect.any(Error))

    removeCanvasBackground()
    const again = installDynamicBackground('nowhere', '#000')
    await flush()
    fake.loads[2].reject(new Error('HTTP 404'))
    await again
    expect(window.__qvDynamicBackgroundController ?? null).toBe(null)
    expect(window.__qvDynamicBackgroundId ?? null).toBe(null)
  })
})
