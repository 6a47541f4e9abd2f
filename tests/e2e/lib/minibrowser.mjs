// Debian's WebKitGTK MiniBrowser driven through WebKitWebDriver: the engine of
// the studio and of book programs, for pages that need no studio around them
// (the 3D runtime served from a loopback server). Pointer helpers send real
// input events at page coordinates.
import { existsSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { newSession, startDriver } from './webdriver.mjs'
import { shotDir } from './studio.mjs'

export const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser'

/** Why MiniBrowser cannot run here, or '' when it can. */
export function miniBrowserMissing() {
  if (!existsSync(MINIBROWSER)) return `no MiniBrowser at ${MINIBROWSER}`
  if (!process.env.DISPLAY) return 'no display (run under xvfb-run)'
  return ''
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

/**
 * Starts MiniBrowser in automation mode with a page area of `width`×`height`
 * CSS pixels. Answers { session, shot(label), drag(), clickAt(), stop() }.
 */
export async function startMiniBrowser({ name = 'minibrowser', width = 1280, height = 800 } = {}) {
  const env = { ...process.env, NO_AT_BRIDGE: '1' }
  // On a loaded machine the automation session now and then never attaches: that
  // attempt's browser is ended and the start tried again.
  let driver
  let session
  for (let attempt = 1; ; attempt++) {
    driver = await startDriver({ env })
    try {
      session = await newSession(driver, { binary: MINIBROWSER, args: ['--automation'] }, 60_000)
      await session.cmd('POST', '/url', { url: 'about:blank' })
      // The window rectangle includes MiniBrowser's own frame: grow it until the page area has the size asked for.
      let rect = { width, height }
      for (let i = 0; i < 3; i++) {
        await session.cmd('POST', '/window/rect', rect)
        await sleep(150)
        const inner = await session.execute(() => [window.innerWidth, window.innerHeight])
        if (inner[0] === width && inner[1] === height) break
        rect = { width: rect.width + width - inner[0], height: rect.height + height - inner[1] }
      }
      break
    } catch (e) {
      const started = driver.children()
      await driver.stop()
      endProcesses(started)
      if (attempt >= 3) throw new Error(`${e.message}\n--- driver output ---\n${driver.output()}`)
      console.error(`MiniBrowser start attempt ${attempt} failed (${e.message.split('\n')[0]}); trying again`)
    }
  }
  let count = 0
  const pointer = (actions) =>
    session.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }] })
  return {
    session,
    /** The page as WebKit draws it, saved as <name>-NN-<label>.png in the screenshot folder. */
    async shot(label) {
      count += 1
      const file = path.join(shotDir(), `${name}-${String(count).padStart(2, '0')}-${label}.png`)
      writeFileSync(file, await session.screenshot())
      return file
    },
    /** Presses at `from`, moves to `to` in `steps`, and releases unless `hold` (then call release()). */
    async drag(from, to, { steps = 8, stepMs = 16, hold = false } = {}) {
      const moves = []
      for (let i = 1; i <= steps; i++) {
        const x = Math.round(from[0] + ((to[0] - from[0]) * i) / steps)
        const y = Math.round(from[1] + ((to[1] - from[1]) * i) / steps)
        moves.push({ type: 'pointerMove', duration: stepMs, origin: 'viewport', x, y })
      }
      await pointer([
        { type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(from[0]), y: Math.round(from[1]) },
        { type: 'pointerDown', button: 0 },
        ...moves,
        ...(hold ? [] : [{ type: 'pointerUp', button: 0 }]),
      ])
    },
    /** Presses the button where the pointer is (moves after it drag; release() ends it). */
    press: () => pointer([{ type: 'pointerDown', button: 0 }]),
    release: () => pointer([{ type: 'pointerUp', button: 0 }]),
    /** Types `text` into whatever has the focus, as key presses ("\uE007" is Enter). */
    type: (text) =>
      session.cmd('POST', '/actions', {
        actions: [{ type: 'key', id: 'keyboard', actions: [...text].flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]) }],
      }),
    /** One wheel turn of `deltaY` pixels at page coordinates (a notch of a real wheel is 86 here). */
    wheel: (x, y, deltaY) =>
      session.cmd('POST', '/actions', {
        actions: [{ type: 'wheel', id: 'wheel', actions: [{ type: 'scroll', origin: 'viewport', x: Math.round(x), y: Math.round(y), deltaX: 0, deltaY, duration: 0 }] }],
      }),
    /** Moves the pointer to page coordinates without pressing (hover states follow). */
    moveTo: (x, y) => pointer([{ type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(x), y: Math.round(y) }]),
    /** A real click at page coordinates. */
    clickAt: (x, y) =>
      pointer([
        { type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(x), y: Math.round(y) },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerUp', button: 0 },
      ]),
    async stop() {
      const started = driver.children()
      try {
        await session.close()
      } catch {
        /* MiniBrowser may already be gone */
      }
      await driver.stop()
      endProcesses(started)
    },
  }
}

function endProcesses(pids) {
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGTERM')
    } catch {
      /* already ended */
    }
  }
}
