// Benchmark (not part of the test run): whether the real studio's page keeps
// drawing while nothing happens. Starts a fresh studio `runs` times; in each it
// lets the empty shelf settle, then counts over a window the page's
// animation-frame callbacks, WebGL draw calls, long tasks and the web process's
// CPU time (the counters are wrapped by a script injected through WebDriver, so
// no inspector is involved). With `import` it then imports a real PDF: the new
// book hops (the new-book flash) until the user points at it or clicks it, so
// that window draws; then the flash is ended as a click would and the page must
// come to rest again. Prints one line per run and phase; a busy phase is one
// with frames in its window.
// Settling: at least QV_IDLE_SETTLE_MS (5 s), then until no frame was asked for
// during 2 s (at most 90 s; the time is printed). Under the software GL of the
// test display a single shelf frame takes seconds, so the studio's start-up
// frames can outlast a fixed 5 s wait; a loop that never rests shows as busy.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node tests/e2e/bench/idle-probe.mjs [runs] [window-s] [import]
import { makeHome, startStudio } from '../lib/studio.mjs'
import { TICKS, childrenOf, comm, cpuTicks } from '../lib/procstat.mjs'
import { realPdfPages } from '../lib/fixtures.mjs'
import { importFirstBook } from '../lib/flipbook.mjs'

const RUNS = Number(process.argv[2]) || 10
const WINDOW_S = Number(process.argv[3]) || 4
const WITH_IMPORT = process.argv[4] === 'import'
const SETTLE_MS = Number(process.env.QV_IDLE_SETTLE_MS) || 5000
const sleep = (ms) => new Promise((r) => setTimeout(r, ms))


// Counts animation-frame callbacks, draw calls and (where the engine reports them) long tasks.
const counters = `function () {
  if (window.__probe) return
  const probe = (window.__probe = { frames: 0, draws: 0, longTasks: 0 })
  const raf = window.requestAnimationFrame.bind(window)
  window.requestAnimationFrame = (cb) => raf((t) => { probe.frames++; cb(t) })
  for (const proto of [WebGLRenderingContext.prototype, WebGL2RenderingContext.prototype]) {
    for (const name of ['drawArrays', 'drawElements', 'drawArraysInstanced', 'drawElementsInstanced', 'drawRangeElements']) {
      const original = proto[name]
      if (typeof original !== 'function') continue
      proto[name] = function (...args) { probe.draws++; return original.apply(this, args) }
    }
  }
  // WebKitGTK reports no long tasks (the type is not supported there): printed as n/a.
  if (!(PerformanceObserver.supportedEntryTypes ?? []).includes('longtask')) probe.longTasks = null
  else new PerformanceObserver((list) => { probe.longTasks += list.getEntries().length }).observe({ type: 'longtask' })
}`
const read = (studio) => studio.session.execute('function () { return { ...window.__probe } }')

/** Waits at least SETTLE_MS, then (with `untilQuiet`) until no frame came for 2 s; answers the seconds waited. */
async function settle(studio, untilQuiet) {
  const t0 = Date.now()
  await sleep(SETTLE_MS)
  if (!untilQuiet) return (Date.now() - t0) / 1000
  let last = (await read(studio)).frames
  let quietSince = Date.now()
  while (Date.now() - quietSince < 2000 && Date.now() - t0 < 90_000) {
    await sleep(250)
    const now = (await read(studio)).frames
    if (now !== last) {
      last = now
      quietSince = Date.now()
    }
  }
  return (Date.now() - t0) / 1000
}

async function measure(studio, webPids, label, untilQuiet = true) {
  const settled = await settle(studio, untilQuiet)
  const a = await read(studio)
  const before = webPids().reduce((sum, pid) => sum + cpuTicks(pid), 0)
  const t0 = Date.now()
  await sleep(WINDOW_S * 1000)
  const after = webPids().reduce((sum, pid) => sum + cpuTicks(pid), 0)
  const seconds = (Date.now() - t0) / 1000
  const b = await read(studio)
  const rate = (k) => ((b[k] - a[k]) / seconds).toFixed(1)
  const core = (after - before) / TICKS / seconds
  const busy = b.frames > a.frames
  const longTasks = b.longTasks === null || a.longTasks === null ? 'n/a' : b.longTasks - a.longTasks
  console.log(`${label.padEnd(22)} settled ${settled.toFixed(1).padStart(4)} s  ${busy ? 'BUSY ' : 'quiet'}  cpu ${(core * 100).toFixed(1).padStart(6)} %  frames/s ${rate('frames').padStart(5)}  draws/s ${rate('draws').padStart(6)}  long tasks ${longTasks}`)
  return busy
}

let busyRuns = 0
const pdfHome = makeHome('idle-probe-pdf')
const pdf = WITH_IMPORT ? realPdfPages(pdfHome.files, 3) : null
for (let run = 1; run <= RUNS; run++) {
  const home = makeHome(`idle-probe-${run}`)
  const studio = await startStudio(home, { name: 'idle-probe' })
  try {
    await studio.session.execute(counters)
    const studioPids = studio.driverChildren()
    const webPids = () => studioPids.flatMap(childrenOf).filter((pid) => comm(pid).startsWith('WebKitWebProces'))
    let busy = await measure(studio, webPids, `run ${run} empty`)
    if (pdf) {
      await importFirstBook(studio.session, pdf)
      await measure(studio, webPids, `run ${run} imported, hop`, false)
      await studio.exposed('const shelf = app.shelf3d.value ?? app.shelf3d; shelf.clearNewBookFlash()')
      busy = (await measure(studio, webPids, `run ${run} hop ended`)) || busy
    }
    if (busy) busyRuns++
  } finally {
    await studio.stop()
    home.dispose()
  }
}
console.log(`${busyRuns} of ${RUNS} runs busy`)
pdfHome.dispose()
