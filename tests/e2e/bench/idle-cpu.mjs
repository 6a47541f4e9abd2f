// Benchmark (not part of the test run): how much CPU the real studio's web
// process burns while nothing happens. Under the test display it measures, in
// one studio, an idle plain page (the baseline), the empty shelf and a shelf of
// 300 seeded books: each settles (at least 5 s, then until the page asked for
// no animation frame during 2 s, at most 90 s: under the test display's
// software GL one shelf frame takes seconds, so start-up frames can outlast a
// fixed wait), then the web process's CPU time is read from /proc over a
// window. Prints the settling time, % of one core, the ratio against the plain
// page and the WebGL draw calls and animation frames per second.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node tests/e2e/bench/idle-cpu.mjs [books] [window-s]
import { makeHome, startStudio } from '../lib/studio.mjs'
import { TICKS, childrenOf, comm, cpuTicks } from '../lib/procstat.mjs'
import { packageText } from '../../../web/tests/browser/fixtures/vyl-fixtures.mjs'

const BOOKS = Number(process.argv[2]) || 300
const WINDOW_S = Number(process.argv[3]) || 10
const SETTLE_MS = Number(process.env.QV_IDLE_SETTLE_MS) || 5000
const sleep = (ms) => new Promise((r) => setTimeout(r, ms))


// Counts drawArrays/drawElements calls on every WebGL context the page makes from now on, and animation frames.
const countDraws = `function () {
  if (window.__laneDraws !== undefined) return
  window.__laneDraws = 0
  window.__laneFrames = 0
  const raf = window.requestAnimationFrame.bind(window)
  window.requestAnimationFrame = (cb) => raf((t) => { window.__laneFrames++; cb(t) })
  for (const proto of [WebGLRenderingContext.prototype, WebGL2RenderingContext.prototype]) {
    for (const name of ['drawArrays', 'drawElements', 'drawArraysInstanced', 'drawElementsInstanced', 'drawRangeElements']) {
      const original = proto[name]
      if (typeof original !== 'function') continue
      proto[name] = function (...args) { window.__laneDraws++; return original.apply(this, args) }
    }
  }
}`

const frameCount = (studio) => studio.session.execute('function () { return window.__laneFrames ?? null }')

async function settle(studio) {
  const t0 = Date.now()
  await sleep(SETTLE_MS)
  let last = await frameCount(studio)
  let quietSince = Date.now()
  while (Date.now() - quietSince < 2000 && Date.now() - t0 < 90_000) {
    await sleep(250)
    const now = await frameCount(studio)
    if (now !== last) {
      last = now
      quietSince = Date.now()
    }
  }
  return (Date.now() - t0) / 1000
}

async function measure(studio, webPids, label) {
  const settled = await settle(studio)
  const frames0 = await frameCount(studio)
  const draws0 = await studio.session.execute('function () { return window.__laneDraws ?? null }')
  const before = webPids().reduce((sum, pid) => sum + cpuTicks(pid), 0)
  const t0 = Date.now()
  await sleep(WINDOW_S * 1000)
  const after = webPids().reduce((sum, pid) => sum + cpuTicks(pid), 0)
  const seconds = (Date.now() - t0) / 1000
  const draws1 = await studio.session.execute('function () { return window.__laneDraws ?? null }')
  const frames1 = await frameCount(studio)
  const core = (after - before) / TICKS / seconds
  const drawRate = draws0 === null || draws1 === null ? 'n/a' : ((draws1 - draws0) / seconds).toFixed(1)
  const frameRate = frames0 === null || frames1 === null ? 'n/a' : ((frames1 - frames0) / seconds).toFixed(1)
  console.log(`${label.padEnd(24)} settled ${settled.toFixed(1).padStart(4)} s  web process ${(core * 100).toFixed(1).padStart(6)} % of one core  draw calls/s ${String(drawRate).padStart(7)}  frames/s ${String(frameRate).padStart(5)}`)
  return core
}

const home = makeHome('idle-bench')
const studio = await startStudio(home, { name: 'idle-bench' })
try {
  const studioPids = studio.driverChildren()
  const webPids = () => studioPids.flatMap(childrenOf).filter((pid) => comm(pid).startsWith('WebKitWebProces'))
  console.log(`idle studio under the test display, ${WINDOW_S} s windows after at least ${SETTLE_MS / 1000} s to settle; web processes: ${webPids().join(' ')}`)

  await studio.session.execute(countDraws)
  const empty = await measure(studio, webPids, 'empty shelf')

  const text = packageText('Bench', 1)
  await studio.session.executeAsync(`function (count, text) {
    return new Promise((resolve, reject) => {
      const open = indexedDB.open('qv-bookshelf')
      open.onerror = () => reject(open.error)
      open.onsuccess = () => {
        try {
          const tx = open.result.transaction('books', 'readwrite')
          const now = Date.now()
          for (let i = 0; i < count; i++) {
            tx.objectStore('books').put({ id: 'bench-' + i, title: 'Bench ' + (i + 1), fileName: 'bench-' + i + '.vyl',
              packageText: text, shelfId: 'default-shelf', order: i + 1, createdAt: now + i, updatedAt: now + i })
          }
          tx.oncomplete = () => { open.result.close(); resolve(count) }
          tx.onerror = () => reject(tx.error)
        } catch (e) { reject(e) }
      }
    })
  }`, BOOKS, text)
  await studio.session.executeAsync(`function () { return document.getElementById('app')._vnode.component.exposed.reloadLibrary() }`)
  const shown = await studio.session.waitFor(`function () {
    const app = document.getElementById('app')?._vnode?.component?.exposed
    const n = app ? app.shelfState().pages.flat().length : 0
    return n > 0 ? n : null
  }`, { timeout: 120_000 })
  // The shelf pages hold only the books that fit; the rest are on later pages.
  const full = await measure(studio, webPids, `${BOOKS} books (${shown} on page)`)

  await studio.session.cmd('POST', '/url', { url: 'qv://localhost/qv-3dbook-runtime/runtime-manifest.json' })
  const plain = await measure(studio, webPids, 'plain page')
  const ratio = (core) => (core / Math.max(plain, 0.0005)).toFixed(1)
  console.log(`ratio vs plain page: empty shelf ${ratio(empty)}×, ${BOOKS} books ${ratio(full)}× (plain page floored at 0.05 % of a core)`)
} finally {
  await studio.stop()
  home.dispose()
}
