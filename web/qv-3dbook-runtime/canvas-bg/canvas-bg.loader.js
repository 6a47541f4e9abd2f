// The canvas background loader: reads background descriptions (inline from
// backgrounds.js when present, else from backgrounds/), loads effect scripts
// from systems/ on demand, and hands the runtime a small controller.
// A plain page script: it extends the global `CanvasBg` and imports nothing.
;(function (root) {
  'use strict'

  const SYSTEM_TYPES = [
    'balloon-sky-scene',
    'bamboo',
    'boat',
    'bokeh',
    'branches',
    'bubble-ocean-scene',
    'camping-starry-scene',
    'candy-rain-scene',
    'candy-town-scene',
    'circuit-pattern',
    'city',
    'cloud-battleship-scene',
    'cloud-fairyland-scene',
    'cloud-library-scene',
    'clouds',
    'coin-pattern',
    'dandelion',
    'desert-oasis-scene',
    'diamond-flicker-pattern',
    'feather-lake-scene',
    'firefly-forest-scene',
    'fireworks',
    'flow-wave',
    'geometric-pattern',
    'gradient-flow',
    'hexagon-breath-pattern',
    'ink-bamboo-scene',
    'ink-jiangnan-scene',
    'ink-lotus-scene',
    'ink-town-scene',
    'knot-pattern',
    'landscape',
    'magic-library-scene',
    'map-pattern',
    'mushroom-forest-scene',
    'music-notes',
    'network',
    'paper-plane-city-scene',
    'particles',
    'radar-ripple-pattern',
    'rain-effect',
    'rainbow-farm-scene',
    'ripple',
    'ripple-expand-pattern',
    'sakura-station-scene',
    'scenery',
    'shape-pattern',
    'silk',
    'snow-train-scene',
    'snowflake-fall-pattern',
    'sound-wave-pattern',
    'space-adventure-scene',
    'spotlight',
    'square-pulse-pattern',
    'star-orbit-pattern',
    'star-rotate-pattern',
    'submarine-ocean-scene',
    'summer-beach-scene',
    'sun-halo-pattern',
    'text-rain',
    'trails',
    'triangle-rotate-pattern',
    'underwater',
    'water-ripple-pattern',
    'waves',
    'windmill',
  ]
  const KNOWN = new Set(SYSTEM_TYPES)

  let basePath = './'
  const registry = new Map()
  const scriptLoads = new Map()

  const globalNameOf = (type) => 'CanvasBg_' + type.replace(/-/g, '_')

  function setBasePath(path) {
    if (typeof path !== 'string' || path === '') return
    basePath = path.endsWith('/') ? path : path + '/'
  }

  function getBasePath() {
    return basePath
  }

  function registerSystem(type, cls) {
    registry.set(type, cls)
  }

  function getSystem(type) {
    return registry.get(type)
  }

  // Each script path joins the page once; a failed load may be tried again.
  function loadScript(src) {
    if (scriptLoads.has(src)) return scriptLoads.get(src)
    const promise = new Promise((resolve, reject) => {
      const el = root.document.createElement('script')
      el.src = src
      el.async = true
      el.onload = () => resolve()
      el.onerror = () => {
        el.remove()
        reject(new Error('Failed to load script: ' + src))
      }
      root.document.head.appendChild(el)
    })
    scriptLoads.set(src, promise)
    promise.catch(() => scriptLoads.delete(src))
    return promise
  }

  async function loadSystem(type) {
    if (registry.has(type)) return registry.get(type)
    if (!KNOWN.has(type)) {
      console.warn('Unknown system type:', type)
      return undefined
    }
    try {
      await loadScript(basePath + 'systems/' + type + '.js')
    } catch (error) {
      console.error('Failed to load system:', type, error)
      return undefined
    }
    const name = globalNameOf(type)
    const holder = root[name]
    const cls = holder && typeof holder === 'object' ? holder[Object.keys(holder)[0]] : undefined
    if (typeof cls !== 'function') {
      console.error('System class not found:', name)
      return undefined
    }
    registerSystem(type, cls)
    return cls
  }

  function readJsonFile(path) {
    return new Promise((resolve, reject) => {
      const xhr = new root.XMLHttpRequest()
      xhr.open('GET', path, true)
      xhr.onload = () => {
        if ((xhr.status >= 200 && xhr.status < 300) || xhr.status === 0) {
          try {
            resolve(xhr.responseText ? JSON.parse(xhr.responseText) : {})
          } catch (error) {
            reject(error)
          }
        } else reject(new Error('HTTP ' + xhr.status + ': ' + path))
      }
      xhr.onerror = () => reject(new Error('Failed to load JSON: ' + path))
      xhr.send()
    })
  }

  async function loadDescription(path) {
    const inline = root.CanvasBgBackgroundConfigs
    const file = path.split('/').pop()
    if (inline && Object.prototype.hasOwnProperty.call(inline, file)) return inline[file]
    if (root.location && root.location.protocol === 'file:') return readJsonFile(path)
    const response = await root.fetch(path)
    if (!response.ok) throw new Error('HTTP ' + response.status + ': ' + path)
    return response.json()
  }

  function initBackground(canvasId, bgId, options) {
    const opts = { fps: 30, staticMode: false, ...(options || {}) }
    let current = null
    let currentConfig = null
    let step = 0

    // Loads and starts the new background before retiring the running one,
    // so a failed switch keeps the old background drawing. A later switch
    // supersedes an earlier one that has not finished yet.
    async function load(id) {
      const token = ++step
      const Engine = root.CanvasBgCore && root.CanvasBgCore.CanvasBackground
      if (typeof Engine !== 'function') throw new Error('CanvasBackground not found. Please load canvas-bg.core.js first.')
      const engine = new Engine(canvasId, opts)
      try {
        const config = await loadDescription(basePath + 'backgrounds/bg-' + id + '.json')
        if (token !== step) throw new Error('superseded by a later background')
        const fps = opts.fps || 30
        engine.config = config
        engine.performance = { targetFps: fps, adaptiveQuality: true, maxParticles: 80 }
        engine.frameInterval = 1000 / fps
        if (config && config.bgColor) engine.cachedBgColor = config.bgColor
        const entries = config && Array.isArray(config.systems) ? config.systems : [config]
        const classes = await Promise.all(entries.map((entry) => loadSystem(entry && entry.type)))
        if (token !== step) throw new Error('superseded by a later background')
        if (engine.canvas && engine.canvas.isConnected === false) throw new Error('the background canvas was removed')
        const previous = current
        // The old engine stops first: both share the canvas and its context.
        if (previous) previous.destroy()
        current = engine
        currentConfig = config
        entries.forEach((entry, i) => {
          if (!classes[i]) return
          engine.activeSystems.push(new classes[i](engine, entry.config || entry))
        })
        engine.adjustQuality()
        engine.start()
        return engine
      } catch (error) {
        engine.destroy()
        console.error('加载背景失败:', id, error)
        throw error
      }
    }

    const controller = {
      switchTo: (id) => load(id),
      currentBg: () => current,
      getConfig: () => currentConfig,
      setFps: (fps) => {
        if (current) current.setFps(fps)
      },
      setStaticMode: (flag) => {
        if (current) current.setStaticMode(flag)
      },
      isStaticMode: () => (current ? current.isStaticMode() : false),
    }
    // The first load's failure is the caller's to log; the controller stays usable.
    controller.ready = load(bgId)
    return controller
  }

  const api = root.CanvasBg || {}
  Object.assign(api, { setBasePath, getBasePath, loadSystem, registerSystem, getSystem, initBackground, SYSTEM_TYPES })
  root.CanvasBg = api
})(typeof window !== 'undefined' ? window : globalThis)
