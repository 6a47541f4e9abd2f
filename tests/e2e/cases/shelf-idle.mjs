// The 3D shelf draws only while something moves: the idle studio comes to
// rest; an imported book hops (the new-book flash): the shelf draws it once as
// a picture that the page's own animation bounces, and then asks for no frames;
// a reader opened over the shelf stops the hop, and closing it brings the hop
// back; once the flash ends the book is back in the scene and the page rests. Frames are
// the studio page's own animation-frame callbacks (the reader's runtime runs
// in a frame with its own), counted by a script injected through WebDriver.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { withStudio } from '../lib/studio.mjs'
import { realPdfPages } from '../lib/fixtures.mjs'
import { importFirstBook, openAsFlipbook } from '../lib/flipbook.mjs'

const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

function countFrames() {
  if (window.__laneFrames !== undefined) return
  window.__laneFrames = 0
  const raf = window.requestAnimationFrame.bind(window)
  window.requestAnimationFrame = (cb) =>
    raf((t) => {
      window.__laneFrames++
      cb(t)
    })
}
const frames = (studio) => studio.session.execute(() => window.__laneFrames)

// Under the test display's software GL one shelf frame takes seconds: rest means no frame for 3 s.
async function waitForRest(studio, what, limitMs = 120_000) {
  const start = Date.now()
  let last = await frames(studio)
  let quietSince = Date.now()
  while (Date.now() - quietSince < 3000) {
    if (Date.now() - start > limitMs) assert.fail(`${what}: the studio page still asks for frames after ${limitMs / 1000} s`)
    await sleep(250)
    const now = await frames(studio)
    if (now !== last) {
      last = now
      quietSince = Date.now()
    }
  }
  return last
}

// The hop shown by the page: the book's picture over the shelf, bouncing.
const hopShown = (studio, what) =>
  studio.session.waitFor(
    () => {
      const el = document.querySelector('.shelf3d-hop')
      return !!el && el.getAnimations().some((a) => a.playState === 'running')
    },
    { timeout: 120_000, what },
  )

const drawsAgain = (studio, from, what) =>
  studio.session.waitFor((n) => window.__laneFrames > n, { timeout: 60_000, what }, from)

test('the shelf rests when idle, hops for a new book, and draws nothing under a reader', async () => {
  await withStudio('shelf-idle', {}, async (studio, home) => {
    const { session } = studio
    await session.execute(countFrames)
    await waitForRest(studio, 'the empty shelf')

    const id = await importFirstBook(session, realPdfPages(home.files, 3), { keepFlash: true })
    // The new book hops until it is pointed at or clicked; the page bounces it without shelf frames.
    await hopShown(studio, 'the new book to hop')
    const hopping = await waitForRest(studio, 'the shelf while the book hops')
    await sleep(2000)
    assert.equal(await frames(studio), hopping, 'no shelf frames while only the hop moves')
    await studio.shot('new-book-hops')

    await openAsFlipbook(studio, id)
    await waitForRest(studio, 'the shelf under the reader')
    assert.equal(await session.execute(() => document.querySelectorAll('.shelf3d-hop').length), 0, 'no hop under the reader')
    await studio.shot('reader-over-shelf')

    const underReader = await frames(studio)
    await session.click('[data-testid="image-book-reader"] .reader-header__back')
    await session.waitFor(() => !document.querySelector('[data-testid="image-book-reader"]'), { what: 'the reader to close' })
    await drawsAgain(studio, underReader, 'the shelf shown again to draw the hop')
    await hopShown(studio, 'the hop after the reader')
    await studio.shot('shelf-after-reader')

    // The flash ends as a click on the book ends it; the hop settles and the page rests.
    await studio.exposed('const shelf = app.shelf3d.value ?? app.shelf3d; shelf.clearNewBookFlash()')
    await session.waitFor(() => !document.querySelector('.shelf3d-hop'), { what: 'the book back in the scene' })
    const rested = await waitForRest(studio, 'the shelf after the hop')
    await sleep(3000)
    assert.equal(await frames(studio), rested)
  })
})
