// Helpers of the export cases: the book menu's export flyout, the export
// dialog's notice, the book program under the display and a package folder
// served by its own launcher.
import { spawn } from 'node:child_process'
import { existsSync, readdirSync } from 'node:fs'
import path from 'node:path'
import { ceiling } from '../../../web/tests/time-scale.mjs'

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms))
const started = Date.now()
// The case's phases with their times, for keeping its run time in view.
export const phase = (what) => console.log(`[${((Date.now() - started) / 1000).toFixed(1)} s] ${what}`)

// Every entry of the folders below `root` named `name` (the staging roots).
export function entriesOfFolders(root, name) {
  const out = []
  const walk = (dir) => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      if (!e.isDirectory()) continue
      const full = path.join(dir, e.name)
      if (e.name === name) out.push(...readdirSync(full).map((n) => path.join(full, n)))
      else walk(full)
    }
  }
  if (existsSync(root)) walk(root)
  return out
}

/** Opens the book menu of `bookId`, its export flyout, and clicks the entry of `kind` once it is offered; answers the flyout's source tag. */
export async function chooseExportKind(studio, bookId, kind) {
  const { session } = studio
  await session.execute(`function (id) {
    const app = document.getElementById('app')._vnode.component.exposed
    const shelf = app.shelf3d && 'value' in app.shelf3d ? app.shelf3d.value : app.shelf3d
    shelf.$emit('book-contextmenu', { bookId: id, clientX: 320, clientY: 240 })
  }`, bookId)
  // As a user would: a click on "导出" (the pointer arrives first and its hover opens the flyout; the click must
  // not shut it again).
  await session.click('[data-testid="book-menu-export"]')
  try {
    await session.waitFor((k) => {
      const entry = document.querySelector(`[data-testid="book-menu-export-${k}"]`)
      return !!entry && !entry.disabled
    }, { timeout: 30_000, what: `the ${kind} entry to be offered` }, kind)
  } catch (e) {
    const why = await session.execute((k) => document.querySelector(`[data-testid="book-menu-export-${k}"]`)?.title ?? 'no entry', kind)
    await studio.shot(`no-${kind}-entry`)
    throw new Error(`${e.message}; the entry says: ${why}`)
  }
  const tag = await session.execute(() => document.querySelector('[data-testid="book-menu-export-tag"]')?.textContent ?? '')
  await studio.shot(`${kind}-menu`)
  await session.click(`[data-testid="book-menu-export-${kind}"]`)
  await session.waitFor(() => !!document.querySelector('[data-testid="export-dialog"]'))
  return tag
}

/**
 * The notice the export ends with: { title, detail }; the dialog's progress texts are printed as they
 * change, and gathered into `statuses` when given.
 */
export async function waitForNotice(session, what, statuses = []) {
  const deadline = Date.now() + ceiling(300_000)
  let last = ''
  for (;;) {
    const seen = await session.execute(() => {
      const n = document.querySelector('[data-testid="export-notice"]')
      const status = document.querySelector('[data-testid="export-progress"] p')?.textContent ?? ''
      return { notice: n ? { title: n.querySelector('strong').textContent, detail: n.querySelector('p').textContent } : null, status }
    })
    if (seen.notice) return seen.notice
    // One line per kind of step, not per page or file.
    const status = seen.status.replace(/\d+\/\d+/, 'n/m').replace(/^正在写入 .*/, '正在写入')
    if (status && status !== last) {
      phase(`  ${seen.status}`)
      statuses.push(seen.status)
    }
    last = status || last
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last status: ${last})`)
    await sleep(400)
  }
}

export async function closeNotice(session) {
  await session.execute(`function () {
    const n = document.querySelector('[data-testid="export-notice"]')
    const close = n && [...n.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === '关闭提示' || b.textContent.includes('关闭'))
    if (close) close.click()
  }`)
  await session.waitFor(() => !document.querySelector('[data-testid="export-notice"]'), { timeout: 15_000, what: 'the notice to close' })
}

/** Starts the book program with the runner's test log; answers its log lines so far and a stop function. */
export function startBookProgram(file, env) {
  const child = spawn(file, [], { env: { ...env, ZEFT_RUNNER_TEST_LOG: '1' }, stdio: ['ignore', 'pipe', 'pipe'] })
  let out = ''
  let err = ''
  child.stdout.on('data', (c) => (out += c))
  child.stderr.on('data', (c) => (err += c))
  const ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })))
  return {
    lines: () => out.split('\n').filter(Boolean),
    stderr: () => err,
    async waitForLine(re, ms, what) {
      for (const end = Date.now() + ceiling(ms); Date.now() < end; await sleep(200)) {
        const hit = out.split('\n').find((l) => re.test(l))
        if (hit) return hit
        if (child.exitCode !== null) break
      }
      throw new Error(`book program: no ${what}\n--- stdout\n${out}\n--- stderr\n${err.slice(-4000)}`)
    },
    async stop() {
      if (child.exitCode === null) child.kill('SIGTERM')
      return ended
    },
  }
}

/** The package's own shell launcher serving `root`; answers its address and a stop function. */
export async function serveWithLauncher(root) {
  const child = spawn('sh', [path.join(root, '启动3D预览.sh'), '--no-browser'], { stdio: ['ignore', 'pipe', 'pipe'], detached: true })
  const url = await new Promise((resolve, reject) => {
    let out = ''
    const timer = setTimeout(() => reject(new Error('launcher gave no address: ' + out)), ceiling(30_000))
    child.stdout.on('data', (c) => {
      out += c
      const m = /started: (http:\/\/127\.0\.0\.1:\d+\/)\n.*local server\.\n/s.exec(out)
      if (m) {
        clearTimeout(timer)
        resolve(m[1])
      }
    })
    child.on('exit', () => reject(new Error('launcher ended: ' + out)))
  })
  return { url, stop: () => { try { process.kill(-child.pid, 'SIGTERM') } catch { /* ended */ } } }
}
