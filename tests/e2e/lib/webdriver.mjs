// A small W3C WebDriver client over plain HTTP/JSON, enough to drive the
// studio through Debian's WebKitWebDriver: sessions, scripts, elements,
// pointer actions and screenshots.
import { spawn } from 'node:child_process'
import { readFileSync, readdirSync } from 'node:fs'
import { createServer } from 'node:net'
// Every wait ceiling below is scaled by QV_TEST_TIME_SCALE, the one setting of all the tests' waits.
import { ceiling } from '../../../web/tests/time-scale.mjs'

export const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf'

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path} -> ${status} ${value?.error ?? ''}: ${value?.message ?? JSON.stringify(value)}`)
    this.error = value?.error
  }
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer()
    server.once('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

/** One WebKitWebDriver process on a free loopback port; `env` reaches the browser it starts. */
export async function startDriver({ env = process.env, binary = '/usr/bin/WebKitWebDriver', log } = {}) {
  const port = await freePort()
  const child = spawn(binary, [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] })
  const output = []
  const keep = (chunk) => {
    output.push(String(chunk))
    if (output.length > 200) output.shift()
    log?.(String(chunk))
  }
  child.stdout.on('data', keep)
  child.stderr.on('data', keep)
  let exited = false
  child.on('exit', () => { exited = true })
  const base = `http://127.0.0.1:${port}`
  const deadline = Date.now() + ceiling(10_000)
  for (;;) {
    if (exited) throw new Error(`WebKitWebDriver ended at start:\n${output.join('')}`)
    try {
      const r = await fetch(`${base}/status`)
      if (r.ok) break
    } catch { /* not listening yet */ }
    if (Date.now() > deadline) throw new Error('WebKitWebDriver did not start listening in time')
    await sleep(50)
  }
  return {
    base,
    output: () => output.join(''),
    /** Processes the driver started (the studio), read from /proc. */
    children() {
      try {
        return readdirSync(`/proc/${child.pid}/task`).flatMap((tid) =>
          readFileSync(`/proc/${child.pid}/task/${tid}/children`, 'utf8').split(/\s+/).filter(Boolean).map(Number))
      } catch { return [] }
    },
    async stop() {
      if (exited) return
      child.kill('SIGTERM')
      for (let i = 0; i < 40 && !exited; i++) await sleep(50)
      if (!exited) child.kill('SIGKILL')
    },
  }
}

async function call(base, method, path, body, timeout = 120_000) {
  const response = await fetch(base + path, {
    signal: AbortSignal.timeout(ceiling(timeout)),
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const text = await response.text()
  let json = {}
  try { json = text ? JSON.parse(text) : {} } catch { json = { value: { message: text } } }
  if (!response.ok) throw new WebDriverError(method, path, response.status, json.value)
  return json.value
}

/** A session on a driver; `browserOptions` is the `webkitgtk:browserOptions` capability. */
export async function newSession(driver, browserOptions, timeout = 120_000) {
  const value = await call(driver.base, 'POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': browserOptions, timeouts: { script: ceiling(60_000) } } },
  }, timeout)
  return new Session(driver.base, value.sessionId)
}

export class Session {
  constructor(base, id) {
    this.base = base
    this.id = id
  }

  cmd(method, path, body, timeout) {
    return call(this.base, method, `/session/${this.id}${path}`, body, timeout)
  }

  /** Runs `fn` (a function or its source) in the page with JSON arguments; answers its result. */
  execute(fn, ...args) {
    return this.cmd('POST', '/execute/sync', { script: `return (${fn}).apply(null, arguments)`, args })
  }

  /** Like execute, but `fn` may return a promise; its settled value is the answer. */
  executeAsync(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn}).apply(null, Array.prototype.slice.call(arguments, 0, -1)))
        .then((value) => done({ ok: true, value }), (e) => done({ ok: false, error: String(e && e.message || e) }))`
    return this.cmd('POST', '/execute/async', { script, args }).then((r) => {
      if (!r?.ok) throw new Error(`page script failed: ${r?.error}`)
      return r.value
    })
  }

  /** Polls `fn` in the page until it answers a truthy value. */
  async waitFor(fn, { timeout = 20_000, interval = 400, what = String(fn) } = {}, ...args) {
    timeout = ceiling(timeout)
    const deadline = Date.now() + timeout
    let last
    for (;;) {
      try {
        last = await this.execute(fn, ...args)
      } catch (e) {
        // WebKitWebDriver now and then cannot read back a result while a frame's document is being replaced;
        // the next poll reads it.
        if (!(e instanceof WebDriverError && /Could not parse script result/.test(e.message)) || Date.now() > deadline) throw e
        last = null
      }
      if (last) return last
      if (Date.now() > deadline) throw new Error(`timed out after ${timeout} ms waiting for ${what} (last: ${JSON.stringify(last)})`)
      await sleep(interval)
    }
  }

  /**
   * Waits until no CSS animation or transition runs in the page (endless ones aside): what a measurement or a
   * shot after a fade needs, instead of a fixed pause.
   */
  animationsDone({ timeout = 10_000, what = 'the animations to end' } = {}) {
    return this.waitFor(
      () => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming?.().iterations === Infinity),
      { timeout, interval: 50, what },
    )
  }

  /**
   * Waits until what the current document shows is ready for a screenshot: `ready` (a page function, optional)
   * holds and no CSS animation or transition runs (endless ones aside), then two animation frames have passed
   * (the second starts only after the first one's paint), so the shot shows that state drawn.
   */
  async settled(ready = () => true, { timeout = 20_000, what = 'the page to settle' } = {}) {
    await this.waitFor(
      `function () {
        const moving = document.getAnimations().some((a) => a.playState === 'running' && a.effect?.getComputedTiming?.().iterations !== Infinity)
        return !moving && !!(${ready})()
      }`,
      { timeout, interval: 50, what },
    )
    await this.executeAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true)))))
  }

  async find(css) {
    const value = await this.cmd('POST', '/element', { using: 'css selector', value: css })
    return value[ELEMENT_KEY]
  }

  /** Moves the session into the frame that `css` names (scripts then run in its document); `parentFrame` moves back. */
  async switchToFrame(css) {
    await this.cmd('POST', '/frame', { id: { [ELEMENT_KEY]: await this.find(css) } })
  }

  async parentFrame() {
    await this.cmd('POST', '/frame/parent', {})
  }

  async click(css) {
    await this.cmd('POST', `/element/${await this.find(css)}/click`, {})
  }

  /**
   * A click that is known to have reached the page. Under heavy load WebKitGTK now and then delivers the
   * synthesized press and release but no click event (the page never sees it); that press is sent again.
   * The page notes the click on its window, so an element that the click removes (a menu entry) counts too.
   */
  async clickDelivered(css, tries = 3) {
    for (let i = 0; i < tries; i += 1) {
      await this.execute((c) => {
        window.__qvClickSeen = false
        document.querySelector(c).addEventListener('click', () => (window.__qvClickSeen = true), { once: true, capture: true })
      }, css)
      await this.click(css)
      const seen = await this.waitFor(() => window.__qvClickSeen === true, { timeout: 1000, interval: 50 }).catch(() => false)
      if (seen) return
    }
    throw new Error(`no click event reached ${css} after ${tries} presses`)
  }

  /**
   * A click made as a user's mouse makes it: the real pointer moves to the element's centre, presses and
   * releases (Actions), so the engine gives the focus and the click's detail (1) as for a user, which an
   * element click inside a frame does not. Known to have reached the element (pressed again when no click
   * arrived, as clickDelivered); answers the click's detail and the element that holds the focus after it.
   */
  async pointerClick(css, tries = 3) {
    for (let i = 0; i < tries; i += 1) {
      await this.execute((c) => {
        const el = document.querySelector(c)
        el.__pointerClick = null
        el.addEventListener('click', (e) => (el.__pointerClick = { detail: e.detail }), { once: true, capture: true })
      }, css)
      const element = await this.find(css)
      await this.cmd('POST', '/actions', {
        actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
          { type: 'pointerMove', duration: 0, origin: { [ELEMENT_KEY]: element }, x: 0, y: 0 },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
        ] }],
      })
      const seen = await this.waitFor((c) => document.querySelector(c).__pointerClick, { timeout: 1000, interval: 50 }, css).catch(() => null)
      if (seen) return seen
    }
    throw new Error(`no pointer click reached ${css} after ${tries} presses`)
  }

  /** Element Send Keys; on a file input the text is the file's path (several paths joined by newlines). */
  async sendKeys(css, text) {
    await this.cmd('POST', `/element/${await this.find(css)}/value`, { text })
  }

  /** Moves the real pointer over the element's centre (tooltips and hover states follow). */
  async hover(css, { x = 0, y = 0 } = {}) {
    const element = await this.find(css)
    await this.cmd('POST', '/actions', {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', duration: 0, origin: { [ELEMENT_KEY]: element }, x, y }] }],
    })
  }

  /** Real key presses to whatever holds the focus (Actions); `keys` is a string of characters or WebDriver key codes. */
  async pressKeys(keys) {
    await this.cmd('POST', '/actions', {
      actions: [{ type: 'key', id: 'keyboard', actions: [...keys].flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]) }],
    })
  }

  async screenshot() {
    return Buffer.from(await this.cmd('GET', '/screenshot'), 'base64')
  }

  async close() {
    await this.cmd('DELETE', '', undefined, 15_000)
  }
}
