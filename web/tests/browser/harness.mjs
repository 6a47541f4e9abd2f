// Shared helpers of the browser tests: Debian's Chromium through
// playwright-core, and a static server for web/dist on the loopback address.
import { chromium } from 'playwright-core'
import { createServer } from 'node:http'
import { readFile, stat } from 'node:fs/promises'
import { fileURLToPath } from 'node:url'
import path from 'node:path'
import { ceiling } from '../time-scale.mjs'

export const webRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
export const distRoot = path.join(webRoot, 'dist')

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.svg': 'image/svg+xml',
  '.webp': 'image/webp',
  '.wasm': 'application/wasm',
  '.mp3': 'audio/mpeg',
  '.ico': 'image/x-icon',
  '.bcmap': 'application/octet-stream',
  '.pfb': 'application/octet-stream',
  '.ttf': 'font/ttf',
  '.woff2': 'font/woff2',
  '.pdf': 'application/pdf',
}

/** Serves `root` on 127.0.0.1 at a free port; answers { url, close }. */
export async function serveStatic(root = distRoot) {
  const server = createServer(async (req, res) => {
    try {
      const url = new URL(req.url ?? '/', 'http://127.0.0.1')
      let rel = decodeURIComponent(url.pathname)
      if (rel.endsWith('/')) rel += 'index.html'
      const file = path.resolve(root, '.' + rel)
      if (!file.startsWith(root + path.sep)) {
        res.writeHead(403).end()
        return
      }
      const info = await stat(file)
      if (!info.isFile()) {
        res.writeHead(404).end()
        return
      }
      const body = await readFile(file)
      res.writeHead(200, { 'content-type': TYPES[path.extname(file).toLowerCase()] ?? 'application/octet-stream' })
      res.end(body)
    } catch {
      res.writeHead(404).end()
    }
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  const { port } = server.address()
  return { url: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) }
}

/**
 * Ends the studio shelf's new-book flash once the import has placed its books (the import overlay gone: the
 * shelf began the flash before that), as pointing at the new book would. In software WebGL a hopping book
 * keeps the shelf drawing until then; tests that do not look at the hop end it.
 */
export async function endNewBookFlash(page) {
  await page.waitForSelector('[data-testid="import-overlay"]', { state: 'detached', timeout: ceiling(120_000) })
  await page.evaluate(() => {
    const app = document.getElementById('app')._vnode.component.exposed
    const shelf = app.shelf3d?.value ?? app.shelf3d
    shelf?.clearNewBookFlash?.()
  })
}

/**
 * Launches Debian's Chromium headless with a fresh profile. `webgl: false`
 * turns the 3D APIs off, like a web view on a machine without GL.
 */
export async function launchBrowser({ webgl = true } = {}) {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-quic',
      ...(webgl ? ['--use-gl=swiftshader', '--enable-unsafe-swiftshader'] : ['--disable-3d-apis', '--disable-software-rasterizer']),
    ],
  })
  // Playwright's own ceiling (30 s) for the waits that give none, scaled like every other. The pages follow
  // the browser's language and the tests read their Chinese texts: a context is Chinese unless it asks otherwise.
  const { newContext, newPage } = browser
  const chinese = ([options = {}, ...rest]) => [{ locale: 'zh-CN', ...options }, ...rest]
  browser.newContext = async (...args) => withScaledWaits(await newContext.apply(browser, chinese(args)))
  browser.newPage = async (...args) => withScaledWaits(await newPage.apply(browser, chinese(args)))
  return browser
}

function withScaledWaits(contextOrPage) {
  contextOrPage.setDefaultTimeout(ceiling(30_000))
  return contextOrPage
}

/** A persistent Chromium profile in `userDataDir` (for tests across restarts). */
export async function launchPersistent(userDataDir) {
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-quic',
      '--use-gl=swiftshader',
      '--enable-unsafe-swiftshader',
    ],
  })
  return withScaledWaits(context)
}

/**
 * Waits until the page (or frame) has no running CSS animation or transition and has drawn two frames since:
 * what a screenshot or a measurement after an opening, closing or zoom needs, instead of a fixed pause.
 */
export async function animationsDone(target, { timeout = 10_000 } = {}) {
  await target.waitForFunction(
    () => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming?.().iterations === Infinity),
    null,
    { timeout: ceiling(timeout) },
  )
  await target.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true)))))
}
