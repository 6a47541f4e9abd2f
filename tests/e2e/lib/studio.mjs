// Starting, driving and stopping the real studio for one lane case: a private
// home (XDG folders, runtime dir) per case, WebKitWebDriver starting
// `qv-daverazez --automation`, screenshots of the page and of the whole screen.
import { spawnSync } from 'node:child_process'
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { newSession, startDriver } from './webdriver.mjs'

const here = path.dirname(fileURLToPath(import.meta.url))
export const repoRoot = path.resolve(here, '../../..')

/** The studio under test: QV_STUDIO, else the test build's, else the release build's. */
export function studioBinary() {
  if (process.env.QV_STUDIO) return process.env.QV_STUDIO
  for (const preset of ['test', 'release']) {
    const candidate = path.join(repoRoot, 'build', preset, 'studio', 'qv-daverazez')
    if (spawnSync('test', ['-x', candidate]).status === 0) return candidate
  }
  throw new Error('no qv-daverazez built: set QV_STUDIO or build the test preset')
}

/** Where screenshots go: QV_E2E_OUT, else build/e2e-shots. */
export function shotDir() {
  const dir = process.env.QV_E2E_OUT || path.join(repoRoot, 'build', 'e2e-shots')
  mkdirSync(dir, { recursive: true })
  return dir
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms))
// Screenshot numbers per case name, kept across restarts of the studio.
const shotCounts = new Map()
const nextShot = (name) => { shotCounts.set(name, (shotCounts.get(name) ?? 0) + 1); return String(shotCounts.get(name)).padStart(2, '0') }

/** A fresh home for one case; `dispose()` removes it. The studio's data survive restarts inside it. */
export function makeHome(name) {
  const root = mkdtempSync(path.join(tmpdir(), `qv-e2e-${name}-`))
  const dirs = { data: 'data', config: 'config', cache: 'cache', run: 'run', files: 'files' }
  for (const d of Object.values(dirs)) mkdirSync(path.join(root, d), { recursive: true, mode: 0o700 })
  return {
    root,
    files: path.join(root, 'files'),
    env: {
      ...process.env,
      XDG_DATA_HOME: path.join(root, 'data'),
      XDG_CONFIG_HOME: path.join(root, 'config'),
      XDG_CACHE_HOME: path.join(root, 'cache'),
      XDG_RUNTIME_DIR: path.join(root, 'run'),
      // The pages' language follows the locale; the lane reads the Chinese texts.
      LANGUAGE: 'zh_CN', LANG: 'zh_CN.UTF-8',
      // Software GL under Xvfb, no accessibility bus noise.
      NO_AT_BRIDGE: '1',
      ASAN_OPTIONS: `${process.env.ASAN_OPTIONS ? process.env.ASAN_OPTIONS + ':' : ''}detect_leaks=0`,
    },
    // The web process may still be writing its caches for a moment after the studio ends.
    dispose() {
      try { rmSync(root, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 }) } catch { /* left in the temp folder */ }
    },
  }
}

/**
 * Starts the studio with `args` in `home` and waits for the frame. Answers the
 * helpers a case uses; `stop()` ends the session, the studio and the driver.
 */
export async function startStudio(home, { args = [], name = 'studio' } = {}) {
  if (!process.env.DISPLAY) throw new Error('the lane needs a display (run it under xvfb-run)')
  // Now and then (seen on a heavily loaded machine) the automation session never attaches:
  // the attempt is ended, its studio too, and the start is tried again.
  let driver
  let session
  for (let attempt = 1; ; attempt++) {
    driver = await startDriver({ env: home.env })
    try {
      session = await newSession(driver, { binary: studioBinary(), args: ['--automation', ...args] }, 60_000)
      await session.waitFor(() => !!document.querySelector('[data-testid="app-root"]'), { timeout: 60_000, what: 'the studio frame' })
      break
    } catch (e) {
      const started = driver.children()
      await driver.stop()
      await endProcesses(started)
      if (attempt >= 3) throw new Error(`${e.message}\n--- driver output ---\n${driver.output()}`)
      console.error(`studio start attempt ${attempt} failed (${e.message.split('\n')[0]}); trying again`)
    }
  }
  const studio = {
    session,
    home,
    /** The root component's exposed state (shelfState, shelfSettings, musicPlayer…). */
    exposed: (fnBody) => session.execute(`function () { const app = document.getElementById('app')._vnode.component.exposed; ${fnBody} }`),
    /** The page as WebKit renders it, saved as <case>-NN-<label>.png. */
    async shot(label) {
      const file = path.join(shotDir(), `${name}-${nextShot(name)}-${label}.png`)
      writeFileSync(file, await session.screenshot())
      return file
    },
    /** The processes the driver started: the studio itself. */
    driverChildren: () => driver.children(),
    /** Moves the display's own pointer over the element's centre (and clicks there), as a user's mouse would; native tooltips follow it. */
    async pointTo(css, { click = false } = {}) {
      const at = await session.execute(`function () {
        const r = document.querySelector(${JSON.stringify(css)}).getBoundingClientRect()
        return [Math.round(window.screenX + r.left + r.width / 2), Math.round(window.screenY + r.top + r.height / 2)]
      }`)
      const r = spawnSync('xdotool', ['mousemove', String(at[0]), String(at[1]), ...(click ? ['click', '1'] : [])], { encoding: 'utf8' })
      if (r.status !== 0) throw new Error(`xdotool failed: ${r.stderr}`)
      return at
    },
    /** The whole screen, native tooltips and dialogs included. */
    async screenShot(label) {
      // A page screenshot first makes WebKit paint the current frame, which the root window grab may miss otherwise.
      await session.screenshot()
      await sleep(500)
      const file = path.join(shotDir(), `${name}-${nextShot(name)}-${label}.png`)
      const r = spawnSync('import', ['-window', 'root', file], { env: process.env, encoding: 'utf8' })
      if (r.status !== 0) throw new Error(`import failed: ${r.stderr}`)
      return file
    },
    /** Ends the session (the studio closes its window and quits), then the driver; a studio left running is ended. */
    async stop() {
      const started = driver.children()
      // The studio's own lines (e.g. a page process that crashed) explain a session that vanished.
      const own = driver.output().split('\n').filter((l) => l.startsWith('qv-daverazez:'))
      if (own.length) console.error(own.join('\n'))
      try { await session.close() } catch { /* the studio may already be gone */ }
      await driver.stop()
      await endProcesses(started)
    },
  }
  return studio
}

const alive = (pid) => { try { process.kill(pid, 0); return true } catch { return false } }

/** SIGTERM, then SIGKILL after 3 s, for each process that is still there. */
async function endProcesses(pids) {
  for (const pid of pids) if (alive(pid)) process.kill(pid, 'SIGTERM')
  for (let i = 0; i < 60 && pids.some(alive); i++) await sleep(50)
  for (const pid of pids) if (alive(pid)) process.kill(pid, 'SIGKILL')
}

/**
 * Ends the new-book flash as pointing at the new book would, once the import has placed its books (the
 * import overlay gone: the shelf began the flash before that). Under the test display's software GL a
 * hopping book keeps the shelf drawing (seconds of CPU per frame) until it is pointed at; cases that do not
 * look at the hop end it, so that it does not compete with the steps that follow.
 */
export async function endNewBookFlash(session) {
  await session.waitFor(() => !document.querySelector('[data-testid="import-overlay"]'), { timeout: 240_000, what: 'the import to place its books' })
  await session.execute(() => {
    const app = document.getElementById('app')._vnode.component.exposed
    const shelf = app.shelf3d?.value ?? app.shelf3d
    shelf?.clearNewBookFlash?.()
    return true
  })
}

/**
 * Imports a book file through the import menu's file input (it takes the path whether or not the menu shows)
 * and waits until the shelf holds `count` books or the import reports its error. The new book's hop is ended:
 * no case here looks at it, and it would keep the shelf drawing. Gives `{ error }` or `{ books: [{ id, title }] }`.
 */
export async function importBookFile(session, file, count, { timeout = 180_000 } = {}) {
  await session.sendKeys('[data-testid="book-file-input"]', file)
  const outcome = await session.waitFor((n) => {
    const error = document.querySelector('[data-testid="import-error"] p')
    if (error) return { error: error.textContent }
    const books = document.getElementById('app')._vnode.component.exposed.shelfState().pages.flat()
    return books.length >= n ? { books: books.map((b) => ({ id: b.id, title: b.title })) } : null
  }, { timeout, what: `the import of ${file}` }, count)
  await endNewBookFlash(session)
  return outcome
}

/** Reads the library database "qv-bookshelf" through the page: every record of `store`. */
export function readStore(studio, store) {
  return studio.session.executeAsync(`function (store) {
    return new Promise((resolve, reject) => {
      const open = indexedDB.open('qv-bookshelf')
      open.onerror = () => reject(open.error)
      open.onsuccess = () => {
        const db = open.result
        if (!db.objectStoreNames.contains(store)) { db.close(); resolve([]); return }
        const req = db.transaction(store, 'readonly').objectStore(store).getAll()
        req.onsuccess = () => { db.close(); resolve(req.result) }
        req.onerror = () => { db.close(); reject(req.error) }
      }
    })
  }`, store)
}

/** Runs one case with a fresh home and a started studio, stopping and cleaning up after it. */
export async function withStudio(name, options, body) {
  const home = makeHome(name)
  let studio
  try {
    studio = await startStudio(home, { ...options, name })
    return await body(studio, home)
  } finally {
    await studio?.stop()
    if (!process.env.QV_E2E_KEEP) home.dispose()
  }
}
