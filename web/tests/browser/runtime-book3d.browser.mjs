// The 3D book's bindings, turns and compositor zoom in Chromium (software
// WebGL), on a test-only harness page that imports the built module tree.
// With QV_SHOT_DIR set, screenshots of every binding and of a page mid-turn
// are written there.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import path from 'node:path'
import { openBookHarness } from './book3d-harness.mjs'
import { ceiling } from '../time-scale.mjs'

let browser
let server
let page
const shotDir = process.env.QV_SHOT_DIR

before(async () => {
  ;({ browser, server, page } = await openBookHarness())
  if (shotDir) mkdirSync(shotDir, { recursive: true })
})

after(async () => {
  await browser?.close()
  await server?.close()
})

const state = () => page.evaluate(() => window.__book.state())
const imageRequests = () => server.requests.filter((r) => r.startsWith('/fixtures/')).length
const shot = async (name) => {
  if (shotDir) await page.screenshot({ path: path.join(shotDir, `${name}.png`) })
}

test('switching saddle-stitch to ring at rest cuts holes and shows rings without reloading pages', async () => {
  await page.evaluate(() => window.__book.show(1))
  const closedSaddle = await state()
  assert.equal(closedSaddle.mode, 'single-right')
  assert.equal(closedSaddle.right.holed, false)
  assert.ok(closedSaddle.right.accent > 0, 'staples shown on the closed front cover')
  await shot('closed-saddle-stitch')
  await page.evaluate(() => window.__book.show(4))
  const before = imageRequests()
  const saddle = await state()
  assert.equal(saddle.rings, false)
  assert.ok(saddle.left.overlay[1] > 0.3, `inner spine shadow ${saddle.left.overlay}`)
  await shot('binding-saddle-stitch')

  await page.evaluate(() => window.__book.renderer.setBindingOptions({ bookBindingStyle: 'ring' }))
  await page.waitForFunction(() => window.__book.state().rings === true, null, { timeout: ceiling(5000) })
  const ring = await state()
  assert.equal(ring.rings, true)
  assert.equal(ring.left.holed, true)
  assert.equal(ring.right.holed, true)
  assert.deepEqual(ring.right.overlay, [0, 0], 'no spine gradient with rings')
  assert.ok(ring.right.x > 0 && ring.left.x < 0, 'pages stand off the spine by the ring gap')
  // A hole of the right page lets the stage background show through.
  const g = await page.evaluate(() => window.__book.ring())
  const [hole, paper] = await page.evaluate(
    ([x, ys]) => {
      const b = window.__book
      return b.sample([b.project('right', x, ys[8]), b.project('right', x + 1.2, ys[8])])
    },
    [g.holePosition, g.ringYs],
  )
  assert.ok(paper[0] > 200 && paper[1] > 200, `paper ${paper}`)
  assert.ok(hole[0] < 200 || hole[3] < 250, `hole shows through: ${hole}`)
  await shot('binding-ring')
  assert.equal(imageRequests(), before, 'no page was requested again')

  // A closed ring-bound book is re-framed to include the rings.
  await page.evaluate(() => window.__book.show(1))
  const closedRing = await state()
  assert.ok(closedRing.modeOffset > closedSaddle.modeOffset, `${closedRing.modeOffset} vs ${closedSaddle.modeOffset}`)
  assert.equal(closedRing.right.accent, 512, 'hole frames on the cover, no staples')
  await shot('closed-ring')
  for (const binding of ['glue', 'hardcover', 'thread', 'saddle-stitch']) {
    await page.evaluate((b) => window.__book.renderer.setBindingOptions({ bookBindingStyle: b }), binding)
    await page.evaluate(() => window.__book.show(1))
    const s = await state()
    assert.equal(s.rings, false)
    assert.equal(s.right.holed, false)
    await shot(`closed-${binding}`)
    await page.evaluate(() => window.__book.show(4))
    await shot(`binding-${binding}`)
  }
  assert.equal(imageRequests(), before, 'switching bindings never reloads a page')
})

async function dragRightPage(distance, { steps = 5, hold = false } = {}) {
  const rect = await page.evaluate(() => window.__book.pageRect('right'))
  const x0 = rect.left + rect.width * 0.8
  const y0 = rect.top + rect.height * 0.5
  await page.mouse.move(x0, y0)
  await page.mouse.down()
  for (let i = 1; i <= steps; i += 1) await page.mouse.move(x0 - (distance * i) / steps, y0)
  const during = await state()
  if (!hold) await page.mouse.up()
  return during
}

test('a drag from the right page turns it; a short drag falls back', async () => {
  await page.evaluate(() => window.__book.show(4))
  await page.evaluate(() => {
    window.__book.events.length = 0
  })
  // Short drag: 30 px of a 397 px span is well below the commit threshold.
  const short = await dragRightPage(30)
  assert.equal(short.manual?.mode, 'drag')
  assert.ok(short.flip.visible && short.flip.rotation < -0.05 && short.flip.rotation > -0.6, `rotation ${short.flip.rotation}`)
  await page.waitForFunction(() => !window.__book.renderer.turns.active, null, { timeout: ceiling(5000) })
  let s = await state()
  assert.equal(s.current, 4)
  assert.equal(s.flip.visible, false)
  let events = await page.evaluate(() => window.__book.events)
  assert.ok(!events.some((e) => e[0] === 'commit'), JSON.stringify(events))

  const long = await dragRightPage(260)
  assert.ok(long.flip.rotation < -0.9, `rotation ${long.flip.rotation}`)
  await page.waitForFunction(() => !window.__book.renderer.turns.active, null, { timeout: ceiling(5000) })
  s = await state()
  assert.equal(s.current, 6)
  assert.equal(s.mode, 'spread')
  events = await page.evaluate(() => window.__book.events)
  const commit = events.findIndex((e) => e[0] === 'commit')
  const complete = events.findIndex((e, i) => i > commit && e[0] === 'complete')
  assert.ok(commit >= 0 && complete > commit, JSON.stringify(events))
  assert.equal(events[commit][2], 'settle-commit', 'committed before the page landed')
})

test('a page mid-turn, and a burst of turns lands in order', async () => {
  await page.evaluate(() => window.__book.show(4))
  // A slow turn, caught about a third of the way over.
  const turning = page.evaluate(() => window.__book.turn('forward', 20000))
  await page.waitForFunction(() => (window.__book.renderer.turns.pool.running[0]?.progress ?? 0) > 0.3, null, { timeout: ceiling(20000) })
  const mid = await state()
  assert.equal(mid.pool, 1)
  assert.equal(mid.left.visible, true)
  await shot('mid-turn')
  await page.evaluate(() => window.__book.renderer.turns.pool.running[0] && (window.__book.renderer.turns.pool.running[0].duration = 1))
  await turning
  // Three slow turns started one after another: each start hurries the pages already in the air.
  const burst = await page.evaluate(async () => {
    const b = window.__book
    const seen = []
    const ends = []
    const done = []
    for (let i = 0; i < 3; i += 1) {
      done.push(b.turn('forward', 4000))
      const running = b.renderer.turns.pool.running
      const start = running[running.length - 1].start
      seen.push(running.length)
      ends.push(running.slice(0, -1).map((a) => (a.tail ? a.tail.start + a.tail.duration : a.start + a.duration) - start))
      await new Promise((r) => setTimeout(r, 60)) // the gap between the user's starts: the point of the step
    }
    await Promise.all(done)
    return { seen, ends, after: b.state() }
  })
  // The first page may already have landed (within 260 ms of the second start) when the third starts.
  assert.deepEqual([burst.seen[0], burst.seen[1], burst.seen[2] >= 2], [1, 2, true])
  for (const list of burst.ends) for (const end of list) assert.ok(end <= 260 + 1e-6, JSON.stringify(burst.ends))
  assert.equal(burst.after.pool, 0)
  assert.equal(burst.after.current, 12)
})

test('zoom to 2 on the compositor draws no scene frame during the transition and ends sharp', async () => {
  await page.evaluate(() => window.__book.show(6))
  // The first zoom after a spread change runs by frames; it primes the compositor path.
  await page.evaluate(() => window.__book.renderer.setZoom(1.2, { animate: true, duration: 160 }))
  await page.waitForFunction(
    () => {
      const s = window.__book.state()
      return !s.transition && !s.compositor
    },
    null,
    { timeout: ceiling(3000) },
  )
  await page.evaluate(() => window.__book.renderer.setZoom(1, { animate: true, duration: 160 }))
  await page.waitForFunction(
    () => {
      const s = window.__book.state()
      return !s.transition && !s.compositor
    },
    null,
    { timeout: ceiling(3000) },
  )
  // A short quiet span: the draws the previous zoom asked for are done before this one counts its own.
  await page.waitForTimeout(250)
  const result = await page.evaluate(async () => {
    const b = window.__book
    b.renderer.setZoom(2, { animate: true, duration: 420 })
    const started = b.state()
    const drawsAtStart = window.__draws
    const samples = []
    while (b.renderer.compositor.zoomState) {
      samples.push({ draws: window.__draws - drawsAtStart, transform: b.renderer.renderer.domElement.style.transform })
      await new Promise((r) => setTimeout(r, 30)) // the sampling interval
    }
    const handOver = window.__draws - drawsAtStart
    await new Promise((r) => setTimeout(r, 400)) // no draw may follow the hand-over: a quiet span shows it
    return { started, samples, handOver, end: b.state() }
  })
  assert.equal(result.started.compositor, true, 'zoom runs on the compositor')
  assert.ok(result.samples.length >= 8, `samples ${result.samples.length}`)
  assert.ok(
    result.samples.every((s) => s.draws === 0),
    JSON.stringify(result.samples.map((s) => s.draws)),
  )
  assert.ok(
    result.samples.some((s) => /scale\(2(\.0+)?\)/.test(s.transform)),
    'the canvas is scaled by CSS',
  )
  assert.ok(result.handOver > 0, 'the target frame is drawn at the hand-over')
  assert.equal(result.end.zoom, 2)
  assert.match(result.end.canvasTransform, /scale\(1\)/)
  assert.equal(result.end.pixelRatio, result.end.maxPixelRatio, 'full sharpness after the zoom')
  assert.equal(result.end.canvasWidth, Math.round(640 * result.end.maxPixelRatio))
  await shot('zoom-2')
  await page.evaluate(() => window.__book.renderer.setZoom(1))
})

test('a zoomed pan moves the drawn canvas on the compositor and restores it after release', async () => {
  await page.evaluate(() => window.__book.show(6))
  await page.evaluate(() => window.__book.renderer.setZoom(3))
  await page.waitForFunction(
    () => {
      const s = window.__book.state()
      return !s.transition && !s.compositor
    },
    null,
    { timeout: ceiling(3000) },
  )
  const out = await page.evaluate(async (ceilingMs) => {
    const b = window.__book
    const r = b.renderer
    const canvas = r.renderer.domElement
    const ev = (type, x, y) =>
      canvas.dispatchEvent(
        new PointerEvent(type, { pointerId: 1, pointerType: 'mouse', button: 0, buttons: 1, clientX: x, clientY: y, bubbles: true }),
      )
    const frame = () => new Promise((res) => requestAnimationFrame(res))
    ev('pointerdown', 320, 200)
    ev('pointermove', 330, 200)
    await frame()
    const surface = !!r.compositor.panSurface
    const drawsAfterFirst = window.__draws
    const pans = []
    for (let i = 1; i <= 6; i += 1) {
      await new Promise((res) => setTimeout(res, 8)) // the pace of the drag
      ev('pointermove', 330 + i * 20, 200 + i * 4)
      pans.push(r.panX)
    }
    await frame()
    const drawsDuringPan = window.__draws - drawsAfterFirst
    const transform = canvas.style.transform
    ev('pointerup', 450, 224)
    const stillThere = !!r.compositor.panSurface
    // The canvas is restored after the release: wait for it (a scaled ceiling; the assertions say what is missing).
    for (const end = performance.now() + ceilingMs; r.compositor.panSurface && performance.now() < end;) await frame()
    await frame()
    return {
      surface,
      drawsDuringPan,
      transform,
      pans,
      stillThere,
      restored: !r.compositor.panSurface,
      width: canvas.style.width,
      events: b.events.filter((e) => e[0] === 'viewport').map((e) => e[1]),
    }
  }, ceiling(2000))
  assert.equal(out.surface, true)
  assert.equal(out.drawsDuringPan, 0, 'moves within the overscan draw nothing')
  assert.match(out.transform, /translate3d\((?!0px, 0px)/)
  assert.ok(out.pans.at(-1) > out.pans[0], JSON.stringify(out.pans))
  assert.equal(out.stillThere, true, 'kept for a following drag')
  assert.equal(out.restored, true)
  assert.equal(out.width, '100%')
  assert.ok(out.events.includes('pan-start') && out.events.includes('pan-end'), JSON.stringify(out.events))
  await page.evaluate(() => window.__book.renderer.setZoom(1))
})

test('hovering the closed cover lifts it at most 0.78 × 0.22 rad, and a drag from there starts at that angle', async () => {
  await page.evaluate(() => window.__book.show(1))
  const rect = await page.evaluate(() => window.__book.pageRect('right'))
  const y = rect.top + rect.height / 2
  await page.mouse.move(rect.left + rect.width * 0.99, y)
  await page.waitForFunction(
    () => {
      const h = window.__book.renderer.turns.hover.right
      return h.current > 0 && Math.abs(h.current - h.target) < 0.003
    },
    null,
    { timeout: ceiling(10000) },
  )
  const lifted = await page.evaluate(() => {
    const r = window.__book.renderer
    return { rotation: r.slots.right.group.rotation.y, under: r.slots.rightUnder.group.visible }
  })
  assert.ok(lifted.rotation < -0.05 && lifted.rotation >= -0.78 * 0.22 - 1e-9, `rotation ${lifted.rotation}`)
  assert.equal(lifted.under, true, 'the page beneath shows under the lifted cover')
  await page.mouse.down()
  await page.mouse.move(rect.left + rect.width * 0.99 - 7, y)
  const start = await page.evaluate(() => {
    const r = window.__book.renderer
    return { flip: r.slots.flip.group.rotation.y, base: r.turns.manual?.base }
  })
  assert.ok(Math.abs(start.base * Math.PI + lifted.rotation) < 0.03, JSON.stringify({ start, lifted }))
  assert.ok(start.flip <= lifted.rotation + 0.03 && start.flip > lifted.rotation - 0.1, JSON.stringify({ start, lifted }))
  await page.mouse.up()
  await page.waitForFunction(() => !window.__book.renderer.turns.active, null, { timeout: ceiling(5000) })
})

test('taps on a page: a single tap turns by its band after the double-tap window, a double tap sends one double tap', async () => {
  await page.evaluate(() => window.__book.show(6))
  await page.mouse.move(5, 5)
  await page.waitForTimeout(300) // lets the pointer's leaving land before the events are counted
  await page.evaluate(() => {
    window.__book.events.length = 0
  })
  const rect = await page.evaluate(() => window.__book.pageRect('right'))
  const x = rect.left + rect.width * 0.7
  const y = rect.top + rect.height * 0.5
  await page.mouse.click(x, y)
  // The single tap is sent once the double-tap window has passed: wait for it.
  await page.waitForFunction(() => window.__book.events.some((e) => e[0] !== 'viewport'), null, { timeout: ceiling(5000) })
  let taps = await page.evaluate(() => window.__book.events.filter((e) => e[0] !== 'viewport'))
  assert.deepEqual(taps, [['tap', 'right']])
  await page.evaluate(() => {
    window.__book.events.length = 0
  })
  await page.mouse.dblclick(x, y)
  // One double tap and no single tap after it: a span past the double-tap window shows it.
  await page.waitForTimeout(400)
  taps = await page.evaluate(() => window.__book.events.filter((e) => e[0] !== 'viewport'))
  assert.deepEqual(taps, [['double-tap', Math.round(x), Math.round(y)]])
})

test('a pinch forwarded by the host zooms, springs back from over-zoom and reports its phases', async () => {
  await page.evaluate(() => window.__book.show(6))
  const out = await page.evaluate(async () => {
    const b = window.__book
    const r = b.renderer
    b.events.length = 0
    const touch = (x) => ({ clientX: x, clientY: 200 })
    const send = (type, xs, changed = xs) =>
      r.handleExternalTouchEvent(type, { touches: xs.map(touch), changedTouches: changed.map(touch), cancelable: false })
    const frame = () => new Promise((res) => requestAnimationFrame(res))
    send('touchstart', [300, 340])
    send('touchmove', [280, 360])
    await frame()
    await frame()
    const mid = r.getZoom()
    send('touchmove', [100, 600])
    await frame()
    await frame()
    const over = { zoom: r.getZoom(), gesture: r.viewport.gestureScale }
    send('touchend', [], [100, 600])
    await new Promise((res) => setTimeout(res, 700)) // the spring back's own time, then its end state is read
    return {
      mid,
      over,
      end: { zoom: r.getZoom(), gesture: r.viewport.gestureScale },
      events: b.events.filter((e) => e[0] === 'viewport' && e[1] !== 'pixel-ratio').map((e) => e[1]),
    }
  })
  assert.ok(out.mid > 1.9 && out.mid < 2.1, `zoom ${out.mid}`)
  assert.equal(out.over.zoom, 4)
  assert.ok(out.over.gesture > 1 && out.over.gesture <= 1.18, `gesture ${out.over.gesture}`)
  assert.equal(out.end.zoom, 4)
  assert.equal(out.end.gesture, 1)
  assert.deepEqual(out.events, ['pinch-start', 'pinch-elastic-end'])
  await page.evaluate(() => window.__book.renderer.setZoom(1))
})

test('right to left: the closed front cover lies left of the spine and a forward turn moves a page left to right', async () => {
  const rtl = await openBookHarness('?rtl=1&tilt=-20')
  try {
    const p = rtl.page
    await p.evaluate(() => window.__book.show(1))
    const closed = await p.evaluate(() => window.__book.state())
    assert.equal(closed.mode, 'single-left')
    assert.equal(closed.right.visible, false)
    assert.equal(closed.left.visible, true)
    assert.ok(closed.modeOffset > 0, 'the closed book is shifted so the cover is centred')
    assert.ok(closed.left.accentBack === 1, 'staples on the cover face that is seen')
    await p.evaluate(() => window.__book.show(4))
    const turn = await p.evaluate(async () => {
      const b = window.__book
      const done = b.turn('forward', 600)
      const a = b.renderer.turns.pool.running[0]
      const start = { rotation: a.card.group.rotation.y, direction: a.layout.direction }
      await new Promise((r) => setTimeout(r, 250)) // part-way through the 600 ms turn: the point of the sample
      const later = a.card.group.rotation.y
      await done
      return { start, later, after: b.state() }
    })
    assert.deepEqual(turn.start, { rotation: -Math.PI, direction: 'backward' })
    assert.ok(turn.later > -Math.PI, 'the page rises from the left')
    assert.equal(turn.after.current, 6)
    assert.equal(turn.after.pool, 0)
  } finally {
    await rtl.browser.close()
    await rtl.server.close()
  }
})
