// Test helpers for the canvas background scripts: a fake 2D context, script
// elements that run the files of qv-3dbook-runtime/canvas-bg/, and the lists.
import { existsSync, readFileSync, readdirSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { vi } from 'vitest'

export const CANVAS_BG_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../qv-3dbook-runtime/canvas-bg')
export const BACKGROUNDS_DIR = path.join(CANVAS_BG_DIR, 'backgrounds')
export const SYSTEMS_DIR = path.join(CANVAS_BG_DIR, 'systems')

/** Runs a page script in the global scope, as a script element would. */
export function runScript(file) {
  ;(0, eval)(readFileSync(file, 'utf8'))
}

/** The engine and its drawing kit, in the order a page loads them (before the loader and the effects). */
export const ENGINE_SCRIPTS = ['canvas-bg.core.js', 'canvas-bg.kit.js', 'canvas-bg.shapes.js', 'canvas-bg.layers.js']
export const runEngineScripts = () => ENGINE_SCRIPTS.forEach((name) => runScript(path.join(CANVAS_BG_DIR, name)))

export const descriptionFiles = () => readdirSync(BACKGROUNDS_DIR).sort()
export const readDescription = (file) => JSON.parse(readFileSync(path.join(BACKGROUNDS_DIR, file), 'utf8'))
export const systemFiles = () => readdirSync(SYSTEMS_DIR).sort()

const negative = (...values) => values.some((v) => v < 0)

/**
 * A 2D context that accepts every call, records fills, and refuses negative
 * radii and non-finite gradient stops as a browser's context does.
 */
export function fakeContext() {
  const calls = { fillRect: [], fill: 0, stroke: 0, setTransform: 0 }
  const gradient = {
    addColorStop(offset) {
      if (!(offset >= 0 && offset <= 1)) throw new RangeError(`colour stop offset ${offset}`)
    },
  }
  const target = {
    calls,
    createLinearGradient: () => gradient,
    createRadialGradient(x0, y0, r0, x1, y1, r1) {
      if (negative(r0, r1)) throw new RangeError(`radial gradient radius ${r0}, ${r1}`)
      return gradient
    },
    arc(x, y, r) {
      if (negative(r)) throw new RangeError(`arc radius ${r}`)
    },
    ellipse(x, y, rx, ry) {
      if (negative(rx, ry)) throw new RangeError(`ellipse radii ${rx}, ${ry}`)
    },
    measureText: () => ({ width: 0 }),
    fillRect(...args) {
      calls.fillRect.push({ args, fillStyle: target.fillStyle })
    },
    fill() {
      calls.fill += 1
    },
    stroke() {
      calls.stroke += 1
    },
    strokeRect() {
      calls.stroke += 1
    },
    setTransform() {
      calls.setTransform += 1
    },
    fillStyle: '#000000',
  }
  return new Proxy(target, {
    get(t, key) {
      if (key in t) return t[key]
      return () => {}
    },
    set(t, key, value) {
      t[key] = value
      return true
    },
  })
}

/** Canvas elements answer the fake context (one per canvas, like a browser). */
export function installFakeCanvas() {
  const contexts = new WeakMap()
  return vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function () {
    if (!contexts.has(this)) contexts.set(this, fakeContext())
    return contexts.get(this)
  })
}

/**
 * Script elements added to the head run the file below the canvas-bg folder
 * that their src names (after the base path), or fail when it is missing;
 * every requested src is recorded.
 */
export function installScriptLoader(base = './') {
  const requested = []
  const original = document.head.appendChild.bind(document.head)
  const spy = vi.spyOn(document.head, 'appendChild').mockImplementation((el) => {
    if (el.tagName !== 'SCRIPT') return original(el)
    const src = el.getAttribute('src')
    requested.push(src)
    const rel = src.startsWith(base) ? src.slice(base.length) : src
    const file = path.join(CANVAS_BG_DIR, rel)
    queueMicrotask(() => {
      if (!existsSync(file)) {
        el.onerror?.(new Event('error'))
        return
      }
      runScript(file)
      el.onload?.(new Event('load'))
    })
    return el
  })
  return { requested, restore: () => spy.mockRestore() }
}
