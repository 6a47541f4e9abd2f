// Benchmark (not part of the test run): what a new book's hop costs in the real
// studio. In one studio under the test display (software GL) it imports a real
// PDF and keeps the new-book flash, so the book hops; over a window it reads the
// web process's CPU time from /proc and the page's animation frames, and times
// toolbar menus opening (the click sent through WebDriver until the menu is in
// the page and one more frame was painted). Then it ends the flash as pointing
// at the book would, lets the shelf rest and measures the same with no hop:
// the baseline. Prints both and their ratio.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node tests/e2e/bench/hop-cost.mjs [window-s] [menu-opens]
import { makeHome, startStudio, endNewBookFlash } from '../lib/studio.mjs'
import { TICKS, childrenOf, comm, cpuTicks } from '../lib/procstat.mjs'
import { realPdfPages } from '../lib/fixtures.mjs'
import { importFirstBook } from '../lib/flipbook.mjs'

const WINDOW_S = Number(process.argv[2]) || 15
const OPENS = Number(process.argv[3]) || 3
const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

const countFrames = `function () {
  if (window.__laneFrames !== undefined) return
  window.__laneFrames = 0
  const raf = window.requestAnimationFrame.bind(window)
  window.requestAnimationFrame = (cb) => raf((t) => { window.__laneFrames++; cb(t) })
}`
const frames = (studio) => studio.session.execute('function () { return window.__laneFrames }')

/** Waits until the page asked for no animation frame during 3 s (at most 180 s); answers the seconds. */
async function rest(studio) {
  const t0 = Date.now()
  let last = await frames(studio)
  let quietSince = Date.now()
  while (Date.now() - quietSince < 3000 && Date.now() - t0 < 180_000) {
    await sleep(250)
    const now = await frames(studio)
    if (now !== last) {
      last = now
      quietSince = Date.now()
    }
  }
  return (Date.now() - t0) / 1000
}

/** Share of one core the web processes used over the window, and the page's frames per second. */
async function cpuShare(studio, webPids) {
  const f0 = await frames(studio)
  const before = webPids().reduce((sum, pid) => sum + cpuTicks(pid), 0)
  const t0 = Date.now()
  await sleep(WINDOW_S * 1000)
  const after = webPids().reduce((sum, pid) => sum + cpuTicks(pid), 0)
  const seconds = (Date.now() - t0) / 1000
  const f1 = await frames(studio)
  return { core: (after - before) / TICKS / seconds, fps: (f1 - f0) / seconds }
}

/** Seconds from sending the click on the skin menu's button until the menu is shown; the menu is closed again. */
async function menuOpen(studio) {
  const { session } = studio
  const t0 = Date.now()
  await session.click('[data-testid="theme-button"]')
  await session.executeAsync(`function () {
    const done = arguments[arguments.length - 1]
    const look = () => document.querySelector('[data-testid="theme-menu"]') ? requestAnimationFrame(() => done(true)) : setTimeout(look, 20)
    look()
  }`)
  const seconds = (Date.now() - t0) / 1000
  await session.click('[data-testid="theme-button"]')
  await session.waitFor(() => !document.querySelector('[data-testid="theme-menu"]'), { timeout: 60_000, what: 'the menu to close' })
  return seconds
}

async function measure(studio, webPids, label) {
  const { core, fps } = await cpuShare(studio, webPids)
  const opens = []
  for (let i = 0; i < OPENS; i++) {
    opens.push(await menuOpen(studio))
    await sleep(1000)
  }
  opens.sort((a, b) => a - b)
  const median = opens[Math.floor(opens.length / 2)]
  console.log(
    `${label.padEnd(22)} web process ${(core * 100).toFixed(1).padStart(6)} % of one core  frames/s ${fps.toFixed(1).padStart(5)}  ` +
      `menu opens (s) ${opens.map((s) => s.toFixed(2)).join(' ')}  median ${median.toFixed(2)}`,
  )
  return { core, median }
}

const home = makeHome('hop-cost')
const studio = await startStudio(home, { name: 'hop-cost' })
try {
  const studioPids = studio.driverChildren()
  const webPids = () => studioPids.flatMap(childrenOf).filter((pid) => comm(pid).startsWith('WebKitWebProces'))
  console.log(`new-book hop under the test display, ${WINDOW_S} s CPU windows, ${OPENS} menu opens each; web processes: ${webPids().join(' ')}`)
  const { session } = studio
  await session.execute(countFrames)
  await rest(studio)

  await importFirstBook(session, realPdfPages(home.files, 3), { keepFlash: true })
  await session.waitFor(() => !document.querySelector('[data-testid="import-overlay"]'), { timeout: 240_000, what: 'the import to place its books' })
  await sleep(3000)
  await studio.shot('hopping')
  const hop = await measure(studio, webPids, 'book hopping')

  await endNewBookFlash(session)
  const settled = await rest(studio)
  const still = await measure(studio, webPids, `no hop (rest ${settled.toFixed(0)} s)`)
  await studio.shot('rest')

  const ratio = (a, b) => (a / Math.max(b, 0.0005)).toFixed(1)
  console.log(
    `hop vs no hop: CPU ${(hop.core * 100).toFixed(1)} % vs ${(still.core * 100).toFixed(1)} % of one core (${ratio(hop.core, still.core)}×), ` +
      `menu ${hop.median.toFixed(2)} s vs ${still.median.toFixed(2)} s (${ratio(hop.median, still.median)}×); goal: < 25 % of a core, menus < 1 s`,
  )
} finally {
  await studio.stop()
  home.dispose()
}
