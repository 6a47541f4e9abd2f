// The book the slideshow benchmarks read: a generated image book (every page
// its own colour and band) served with the built runtime and opened in
// slideshow mode in one Chromium page (software WebGL), ready to be driven.
import { launchBrowser } from '../browser/harness.mjs'
import { ENTRY, serveRuntime, solidPng } from '../browser/runtime-fixtures.mjs'

/**
 * Opens the book; `initScript` runs in the page before the reader starts.
 * Answers the page and `close` (the browser and the server).
 */
export async function openSlideshowBook({ title, pageCount, width = 840, height = 1188, effect = 'slide', initScript = null }) {
  const pages = Array.from({ length: pageCount }, (_, i) => ({
    page: i + 1,
    base: `/book/p${i + 1}.png`,
    baseWidth: width,
    baseHeight: height,
  }))
  const config = {
    title,
    readingMode: 'slideshow',
    slideshowEffect: effect,
    flipSpeed: 1,
    backgroundMode: 'static',
    enableSound: false,
    backgroundMusicUrl: '',
    pdfImageManifest: { pageCount, pages },
  }
  const extra = { '/book/config.js': { body: `window.__QV_BOOK_CONFIG__ = ${JSON.stringify(config)}` } }
  for (let i = 1; i <= pageCount; i += 1)
    extra[`/book/p${i}.png`] = { body: solidPng(width, height, [(i * 53) % 255, (i * 97) % 255, (i * 29) % 255], { band: i }) }

  const server = await serveRuntime({ extra })
  const browser = await launchBrowser()
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } })
  if (initScript) await page.addInitScript(initScript)
  await page.goto(`${server.url}${ENTRY}?configFile=/book/config.js`)
  await page.waitForFunction(() => window.__QV_PREVIEW_ENGINE_APP__?.ready === true && window.__QV_INITIAL_LOADING_SHELL_RELEASED__)
  return {
    page,
    async close() {
      await browser.close()
      await server.close()
    },
  }
}

/** Switches the open book to `effect` and back to its first page without animation, then lets it rest `restMs`. */
export async function showEffect(page, effect, restMs) {
  await page.evaluate(async (effect) => {
    const app = window.__QV_PREVIEW_ENGINE_APP__
    await app.applyRuntimeStructure({ slideshowEffect: effect })
    await app.goToDisplayPage(1, { animate: false })
  }, effect)
  await page.waitForTimeout(restMs)
}
