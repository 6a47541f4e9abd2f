// The cards of the track slideshows in Chromium (software WebGL), read through
// the built entry page: track cards show the page source's own thumbnails and
// the page at the reading position its full image; a page that cannot be
// loaded shows the failure placeholder and every card the paper back; the
// timeline runs down the stage on a vertical slideshow axis; under a tight
// thumbnail budget the page source drops thumbnails no card shows and makes
// them again when a track needs them. With
// QV_SHOT_DIR set, screenshots mid-step and at rest are written.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import path from 'node:path'
import { launchBrowser } from './harness.mjs'
import { ENTRY, serveRuntime, solidPng } from './runtime-fixtures.mjs'
import { ceiling } from '../time-scale.mjs'

const PAGES = 16
// The thumbnail budget is read over a longer book: a track of a short one holds every page.
const LONG_PAGES = 40
const W = 210
const H = 297
// Page 5 cannot be loaded: its card shows the failure placeholder.
const MISSING_PAGE = 5
const shotDir = process.env.QV_SHOT_DIR

const BOOKS = {
  horizontal: { slideshowEffect: 'timeline-track' },
  vertical: { slideshowEffect: 'timeline-track', slideshowAxis: 'vertical' },
  long: { slideshowEffect: 'timeline-track', pageCount: LONG_PAGES },
}

let server
let browser

before(async () => {
  const extra = {}
  const pagesOf = (n) => Array.from({ length: n }, (_, i) => ({ page: i + 1, base: `/book/p${i + 1}.png`, baseWidth: W, baseHeight: H }))
  for (const [name, { pageCount = PAGES, ...look }] of Object.entries(BOOKS)) {
    const config = {
      title: `Track cards ${name}`,
      readingMode: 'slideshow',
      ...look,
      flipSpeed: 1,
      backgroundMode: 'static',
      backgroundColor: '#1b2230',
      enableSound: false,
      backgroundMusicUrl: '',
      pdfImageManifest: { pageCount, pages: pagesOf(pageCount) },
    }
    extra[`/book/${name}.js`] = { body: `window.__QV_BOOK_CONFIG__ = ${JSON.stringify(config)}` }
  }
  for (let i = 1; i <= LONG_PAGES; i += 1)
    extra[`/book/p${i}.png`] = { body: solidPng(W, H, [((i * 53) % 200) + 40, ((i * 97) % 200) + 40, ((i * 29) % 200) + 40], { band: i }) }
  server = await serveRuntime({ extra, missing: [`/book/p${MISSING_PAGE}.png`] })
  browser = await launchBrowser()
  if (shotDir) mkdirSync(shotDir, { recursive: true })
})

after(async () => {
  await browser?.close()
  await server?.close()
})

async function openBook(name) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } })
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  await page.goto(`${server.url}${ENTRY}?configFile=${encodeURIComponent(`/book/${name}.js`)}`)
  await page
    .waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__?.ready === true && window.__QV_INITIAL_LOADING_SHELL_RELEASED__, null, {
      timeout: ceiling(30000),
    })
    .catch((e) => {
      throw new Error(`${e.message}\n${errors.join('\n')}`)
    })
  return { page, errors }
}

const atRest = (page) =>
  page.waitForFunction(
    () => {
      const a = window.__QV_PREVIEW_ENGINE_APP__
      return !a.isTurnActive() && !a.renderer.multi.busy && a.renderer.getVisiblePageFrames().length === 1
    },
    null,
    { timeout: ceiling(20000) },
  )

async function openAtRest(name) {
  const opened = await openBook(name)
  await atRest(opened.page)
  return opened
}

/**
 * Waits for the track step to run and holds it at progress p (software WebGL draws slowly). The wait and
 * the hold are one check in the page: on a slow machine a step seen running by one call may have ended
 * before the next.
 */
const freezeRunning = (page, p) =>
  page.waitForFunction((p) => {
    const run = window.__QV_PREVIEW_ENGINE_APP__.renderer.multi.track?.run
    if (!run) return false
    run.realDuration = run.duration
    run.duration *= 1000
    run.start = performance.now() - p * run.duration
    return true
  }, p)

const release = (page) =>
  page.evaluate(() => {
    const run = window.__QV_PREVIEW_ENGINE_APP__.renderer.multi.track?.run
    if (run?.realDuration) Object.assign(run, { duration: run.realDuration, start: performance.now() - run.realDuration })
  })

/** What every track card shows: its page, and whether that is the thumbnail, the full page, or the placeholder. */
const trackCards = (page) =>
  page.evaluate(() => {
    const a = window.__QV_PREVIEW_ENGINE_APP__
    const t = a.renderer.multi.track
    return t.cards.map((card, i) => {
      const record = a.pageSource.getRecord(card.actualPage)
      const image = card.front.map?.image
      return {
        page: card.actualPage,
        index: i,
        shows:
          card.source && card.source === record.variants.thumb.canvas
            ? 'thumb'
            : card.source
              ? 'full'
              : image?.height === 1360
                ? 'placeholder'
                : 'other',
        paper: card.back.map?.image?.height === 1200 && card.back.map.repeat.x === -1,
        x: card.mesh.position.x,
        y: card.mesh.position.y,
      }
    })
  })

describe('track cards', () => {
  let page
  let errors
  before(async () => ({ page, errors } = await openAtRest('horizontal')))
  after(() => page?.close())

  test('show the page source thumbnails, the missing page its failure placeholder; the landed page is promoted to its full image', async () => {
    // At rest the reader asks for the thumbnails a next step will need.
    await page.waitForFunction(
      () => [2, 3, 4].every((p) => window.__QV_PREVIEW_ENGINE_APP__.pageSource.getRecord(p).variants.thumb.status === 'ready'),
      null,
      { timeout: ceiling(10000) },
    )
    const jump = page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.requestStepFlip('forward', { source: 'toolbar' }))
    await freezeRunning(page, 0.45)
    // Thumbnails go into their cards (in place when one arrives during the step).
    await page.waitForFunction(
      (missing) => {
        const a = window.__QV_PREVIEW_ENGINE_APP__
        return a.renderer.multi.track.cards.every(
          (c, i) =>
            i === 0 || c.actualPage === missing || (c.source && c.source === a.pageSource.getRecord(c.actualPage).variants.thumb.canvas),
        )
      },
      MISSING_PAGE,
      { timeout: ceiling(15000) },
    )
    const cards = await trackCards(page)
    assert.deepEqual(
      cards.map((c) => c.page),
      [1, 2, 3, 4, 5],
    )
    // The page that was shown keeps its full image until it is demoted; the rest are thumbnails.
    assert.deepEqual(
      cards.map((c) => c.shows),
      ['full', 'thumb', 'thumb', 'thumb', 'placeholder'],
    )
    assert.ok(
      cards.every((c) => c.paper),
      'every card has the mirrored paper back',
    )
    if (shotDir) await page.screenshot({ path: path.join(shotDir, 'track-cards-jump-mid.png') })
    await release(page)
    await jump
    await atRest(page)
    const shown = await page.evaluate(() => {
      const a = window.__QV_PREVIEW_ENGINE_APP__
      const card = a.renderer.card
      return { page: card.actualPage, thumb: card.source === a.pageSource.getRecord(2).variants.thumb.canvas, full: !!card.source }
    })
    assert.deepEqual(shown, { page: 2, thumb: false, full: true })
    if (shotDir) await page.screenshot({ path: path.join(shotDir, 'track-cards-rest-page2.png') })
    assert.deepEqual(errors, [])
  })
})

describe('timeline on a vertical axis', () => {
  let page
  let errors
  before(async () => ({ page, errors } = await openAtRest('vertical')))
  after(() => page?.close())

  test('the track runs down the stage, its cards alternate left and right, and the step lands', async () => {
    const jump = page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.goToDisplayPage(4))
    await freezeRunning(page, 0.45)
    const cards = await trackCards(page)
    const rail = await page.evaluate(() => {
      const mesh = window.__QV_PREVIEW_ENGINE_APP__.renderer.multi.track.statics.meshes[0]
      const { width, height } = mesh.geometry.parameters
      return { width, height }
    })
    assert.ok(rail.height > rail.width * 10, `the rail stands upright: ${JSON.stringify(rail)}`)
    assert.deepEqual(
      cards.map((c) => c.page),
      [1, 2, 3, 4, 5, 6, 7],
    )
    for (let i = 1; i < cards.length; i += 1) {
      assert.ok(cards[i].y < cards[i - 1].y, `page ${cards[i].page} stands below page ${cards[i - 1].page}`)
      assert.ok(Math.sign(cards[i].x) === -Math.sign(cards[i - 1].x) && cards[i].x !== 0, 'cards alternate across the rail')
    }
    if (shotDir) await page.screenshot({ path: path.join(shotDir, 'track-vertical-jump-mid.png') })
    await release(page)
    await jump
    await atRest(page)
    assert.equal(await page.evaluate(() => window.__qvGetCurrentDisplayPage()), 4)
    const frames = await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.renderer.getVisiblePageFrames())
    assert.equal(frames.length, 1)
    assert.equal(frames[0].actualPage, 4)
    // At reading size: the page fills most of the stage's height.
    assert.ok(frames[0].rect.height > 600, JSON.stringify(frames[0].rect))
    if (shotDir) await page.screenshot({ path: path.join(shotDir, 'track-vertical-rest-page4.png') })
    assert.deepEqual(errors, [])
  })
})

describe('thumbnail budget', () => {
  let page
  let errors
  before(async () => ({ page, errors } = await openAtRest('long')))
  after(() => page?.close())

  /** The pages of track cards whose image has lost its pixels. */
  const blankCards = () =>
    page.evaluate(() =>
      (window.__QV_PREVIEW_ENGINE_APP__.renderer.multi.track?.cards ?? [])
        .filter((c) => c.source && (c.source.width === 0 || c.source.height === 0))
        .map((c) => c.actualPage),
    )

  test('keeps the thumbnails of the shown cards, drops and empties the others, and makes them again on the way back', async () => {
    await page.evaluate(() => {
      const src = window.__QV_PREVIEW_ENGINE_APP__.pageSource
      src.setThumbnailBudget({ limit: 3, inUse: src.thumbRetention.inUse })
    })
    await page.waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__.pageSource.getRecord(2).variants.thumb.status === 'ready', null, {
      timeout: ceiling(10000),
    })
    await page.evaluate(() => {
      window.__firstThumb = window.__QV_PREVIEW_ENGINE_APP__.pageSource.getRecord(2).variants.thumb.canvas
    })
    for (let target = 2; target <= 14; target += 1) {
      const step = page.evaluate((p) => window.__QV_PREVIEW_ENGINE_APP__.goToDisplayPage(p), target)
      await freezeRunning(page, 0.45)
      assert.deepEqual(await blankCards(), [], `no card of the track to ${target} lost its thumbnail`)
      // The thumbnails loaded at rest before this step are all on their cards (the page shown keeps its full image).
      const waiting = await page.evaluate(
        ({ upTo, missing }) => {
          const a = window.__QV_PREVIEW_ENGINE_APP__
          const t = a.renderer.multi.track
          return t.cards
            .filter((c, i) => i !== t.current && c.actualPage <= upTo && c.actualPage !== missing)
            .filter((c) => !c.source || c.source !== a.pageSource.getRecord(c.actualPage).variants.thumb.canvas)
            .map((c) => c.actualPage)
        },
        { upTo: target + 2, missing: MISSING_PAGE },
      )
      if (target >= 4) assert.deepEqual(waiting, [], `cards of the track to ${target} without their thumbnails`)
      await release(page)
      await step
      await atRest(page)
      // At rest the thumbnails of the next track arrive; each arrival keeps the budget.
      await page.waitForFunction(
        (next) => ['ready', 'error'].includes(window.__QV_PREVIEW_ENGINE_APP__.pageSource.getRecord(next).variants.thumb.status),
        target + 3,
        { timeout: ceiling(15000) },
      )
    }
    const early = await page.evaluate(() => {
      const src = window.__QV_PREVIEW_ENGINE_APP__.pageSource
      const c = window.__firstThumb
      return { status: src.getRecord(2).variants.thumb.status, size: [c.width, c.height] }
    })
    assert.deepEqual(early, { status: 'idle', size: [0, 0] }, 'the thumbnail of page 2, far behind, was dropped and emptied')
    // Back at page 3 the next track holds page 2 again: its thumbnail is made anew, and its card shows it.
    await page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.goToDisplayPage(3, { animate: false }))
    await atRest(page)
    await page.waitForFunction(
      () => {
        const thumb = window.__QV_PREVIEW_ENGINE_APP__.pageSource.getRecord(2).variants.thumb
        return thumb.status === 'ready' && thumb.canvas !== window.__firstThumb && thumb.canvas.width > 0
      },
      null,
      { timeout: ceiling(15000) },
    )
    const step = page.evaluate(() => window.__QV_PREVIEW_ENGINE_APP__.goToDisplayPage(4))
    await freezeRunning(page, 0.45)
    const card = await page.evaluate(() => {
      const a = window.__QV_PREVIEW_ENGINE_APP__
      const c = a.renderer.multi.track.cards.find((x) => x.actualPage === 2)
      return { shown: !!c && c.source === a.pageSource.getRecord(2).variants.thumb.canvas, width: c?.source?.width ?? 0 }
    })
    assert.deepEqual(card, { shown: true, width: W })
    assert.deepEqual(await blankCards(), [])
    if (shotDir) await page.screenshot({ path: path.join(shotDir, 'track-thumb-budget-remade-mid.png') })
    await release(page)
    await step
    await atRest(page)
    assert.deepEqual(errors, [])
  })
})
