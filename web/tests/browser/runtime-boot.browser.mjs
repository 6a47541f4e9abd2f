// The 3D runtime's entry page in Chromium: where the configuration comes
// from, how a failed or fallback start ends, the loading screen's minimum
// time, and configuration scripts from other origins.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { launchBrowser, webRoot } from './harness.mjs'
import { ENTRY, RUNTIME, encodeConfig, serveRuntime, solidPng } from './runtime-fixtures.mjs'
import { ceiling } from '../time-scale.mjs'

const PAGE_PNG = solidPng(60, 80, [200, 60, 40])
const bookConfig = (title) => ({
  title,
  pdfImageManifest: { pageCount: 1, pages: [{ page: 1, base: '/fixtures/p1.png', baseWidth: 60, baseHeight: 80 }] },
})

function parentPage(iframeSrc, payloads = {}) {
  return {
    type: 'text/html; charset=utf-8',
    body: `<!doctype html><html><body><script>
      window.__messages = [];
      window.__QV_PREVIEW_PAYLOADS__ = ${JSON.stringify(payloads)};
      window.addEventListener('message', (e) => { if (e.data && e.data.source === 'qv-3dbook-preview') window.__messages.push(e.data) });
    </script><iframe id="reader" style="width:800px;height:600px;border:0" src="${iframeSrc}"></iframe></body></html>`,
  }
}

let server
let browser

before(async () => {
  browser = await launchBrowser()
})
after(async () => {
  await browser?.close()
})

async function withServer(options, fn) {
  server = await serveRuntime({ ...options, extra: { '/fixtures/p1.png': { body: PAGE_PNG }, ...(options.extra ?? {}) } })
  const page = await browser.newPage()
  try {
    return await fn(page, server)
  } finally {
    await page.close()
    await server.close()
  }
}

async function waitForMessage(page, type) {
  const handle = await page.waitForFunction((t) => window.__messages.find((m) => m.type === t), type, { timeout: ceiling(15000) })
  return handle.jsonValue()
}

describe('configuration sources', () => {
  test('the configuration global beats a token', () =>
    withServer({}, async (page, s) => {
      await page.addInitScript(
        (payload) => {
          window.__QV_BOOK_CONFIG__ = { title: 'GLOBAL' }
          sessionStorage.setItem('qv-preview-payload:tok', payload)
        },
        encodeConfig(bookConfig('TOKEN')),
      )
      await page.goto(`${s.url}${ENTRY}?configToken=tok`)
      await page.waitForFunction(() => document.title === 'GLOBAL' || document.title === 'TOKEN', null, { timeout: ceiling(15000) })
      assert.equal(await page.title(), 'GLOBAL')
    }))

  test('a token is found at the parent window', () =>
    withServer(
      { extra: { '/harness/parent.html': parentPage(`${ENTRY}?configToken=tok&fxReload=1`, { tok: { payload: bookConfig('PARENT') } }) } },
      async (page, s) => {
        await page.goto(`${s.url}/harness/parent.html`)
        const ready = await waitForMessage(page, 'qv-preview-ready')
        assert.deepEqual({ totalPages: ready.totalPages, currentPage: ready.currentPage }, { totalPages: 1, currentPage: 1 })
        const title = await page.frameLocator('#reader').locator('.qv-loading-title').textContent()
        assert.equal(title, 'PARENT')
      },
    ))

  test('a token miss falls through to the config query parameter', () =>
    withServer({}, async (page, s) => {
      await page.goto(`${s.url}${ENTRY}?configToken=missing&config=${encodeURIComponent(encodeConfig(bookConfig('QUERY')))}`)
      await page.waitForFunction(() => document.title === 'QUERY', null, { timeout: ceiling(15000) })
    }))
})

describe('start-up outcomes', () => {
  test('an empty configuration ends in the start failure at the parent', () =>
    withServer({ extra: { '/harness/parent.html': parentPage(ENTRY) } }, async (page) => {
      await page.goto(`${server.url}/harness/parent.html`)
      const failure = await waitForMessage(page, 'qv-preview-error')
      assert.equal(failure.message, '没有可用页面图片。')
      const frame = page.frameLocator('#reader')
      assert.equal(await frame.locator('#preview-message').textContent(), '没有可用页面图片。')
      assert.equal(await frame.locator('#qv-preview-loading').getAttribute('data-state'), 'hidden')
      assert.equal(await frame.locator('#qv-preview-loading-status').textContent(), '预览启动失败')
    }))

  test('with main.js missing the single-script engine still boots', () =>
    withServer(
      {
        missing: [`${RUNTIME}/preview-host-engine/main.js`],
        extra: { '/harness/parent.html': parentPage(`${ENTRY}?config=${encodeURIComponent(encodeConfig(bookConfig('Fallback')))}`) },
      },
      async (page, s) => {
        await page.goto(`${s.url}/harness/parent.html`)
        const ready = await waitForMessage(page, 'qv-preview-ready')
        assert.equal(ready.totalPages, 1)
        assert.ok(s.requests.some((r) => r.startsWith(`${RUNTIME}/preview-host-engine/main.js?v=20261019-cache5`)))
        assert.ok(s.requests.some((r) => r.startsWith(`${RUNTIME}/preview-host-engine/main.bundle.js?v=20261019-cache5`)))
      },
    ))

  test('the loading screen stays up at least 900 ms after the engine started', () =>
    withServer({}, async (page, s) => {
      await page.addInitScript(() => {
        new MutationObserver((records) => {
          for (const r of records) {
            if (r.target.id === 'qv-preview-loading' && r.target.dataset.state === 'hidden' && !window.__hiddenAt)
              window.__hiddenAt = performance.now()
          }
        }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-state'] })
      })
      await page.goto(`${s.url}${ENTRY}?config=${encodeURIComponent(encodeConfig(bookConfig('Timing')))}`)
      await page.waitForFunction(() => window.__hiddenAt, null, { timeout: ceiling(15000) })
      const { hiddenAt, engineLoadedAt, status } = await page.evaluate(() => ({
        hiddenAt: window.__hiddenAt,
        engineLoadedAt: performance.getEntriesByType('resource').find((e) => e.name.includes('/preview-host-engine/main.js'))?.responseEnd,
        status: document.getElementById('qv-preview-loading-status').textContent,
      }))
      assert.ok(engineLoadedAt > 0)
      assert.ok(hiddenAt - engineLoadedAt >= 900, `hidden ${hiddenAt - engineLoadedAt} ms after the engine loaded`)
      assert.equal(status, '预览已就绪')
    }))

  test('the engine language and early texts follow defaultLanguage', () =>
    withServer({}, async (page, s) => {
      const config = { ...bookConfig(''), defaultLanguage: 'ar' }
      await page.goto(`${s.url}${ENTRY}?config=${encodeURIComponent(encodeConfig(config))}`)
      await page.waitForFunction(() => document.getElementById('qv-preview-loading').dataset.state === 'hidden', null, {
        timeout: ceiling(15000),
      })
      const state = await page.evaluate(() => ({
        dir: document.documentElement.dir,
        lang: document.documentElement.lang,
        title: document.title,
      }))
      assert.deepEqual(state, { dir: 'rtl', lang: 'ar', title: 'كتاب إلكتروني' })
    }))
})

describe('exported entry', () => {
  test('an export boots the single-script engine with assets/book-config.js', () =>
    withServer(
      {
        alias: { '/exp/preview-host/': `${RUNTIME}/preview-host/`, '/exp/preview-host-engine/': `${RUNTIME}/preview-host-engine/` },
        extra: {
          '/exp/index.html': { body: readFileSync(path.join(webRoot, 'qv-3dbook-runtime/export-entry.html')) },
          '/exp/assets/book-config.js': {
            body: `window.__QV_BOOK_CONFIG__ = ${JSON.stringify({ ...bookConfig('Exported'), pdfImageManifest: { pages: [{ base: '../assets/page-images/page-0001-base.png' }] } })}`,
          },
          '/exp/assets/page-images/page-0001-base.png': { body: PAGE_PNG },
        },
      },
      async (page, s) => {
        await page.goto(`${s.url}/exp/index.html`)
        await page.waitForFunction(() => window.__QV_INITIAL_LOADING_SHELL_RELEASED__ === true, null, { timeout: ceiling(15000) })
        assert.equal(await page.title(), 'Exported')
        assert.equal(await page.locator('#preview-message').isHidden(), true)
        assert.ok(s.requests.some((r) => r.startsWith('/exp/preview-host-engine/main.bundle.js?v=20261019-cache5')))
        assert.ok(!s.requests.some((r) => r.startsWith('/exp/preview-host-engine/main.js')))
      },
    ))
})

describe('configuration scripts', () => {
  test('a configuration file on another host is never requested', () =>
    withServer({ extra: { '/evil.js': { body: 'window.__QV_BOOK_CONFIG__ = { title: "EVIL" }' } } }, async (page, s) => {
      for (const configFile of [`//localhost:${s.port}/evil.js`, `/\\localhost:${s.port}/evil.js`, `https://localhost:${s.port}/evil.js`]) {
        await page.goto(`${s.url}${ENTRY}?configFile=${encodeURIComponent(configFile)}`)
        await page.waitForFunction(() => document.getElementById('preview-message').textContent !== '', null, { timeout: ceiling(15000) })
        assert.notEqual(await page.title(), 'EVIL')
      }
      assert.deepEqual(
        s.requests.filter((r) => r.split('?')[0].includes('evil')),
        [],
      )
    }))

  test('a configuration file of the runtime origin is loaded', () =>
    withServer(
      { extra: { '/books/cfg.js': { body: `window.__QV_BOOK_CONFIG__ = ${JSON.stringify(bookConfig('FILE'))}` } } },
      async (page, s) => {
        await page.goto(`${s.url}${ENTRY}?configFile=${encodeURIComponent('/books/cfg.js')}`)
        await page.waitForFunction(() => document.title === 'FILE', null, { timeout: ceiling(15000) })
        await page.waitForFunction(() => window.__QV_INITIAL_LOADING_SHELL_RELEASED__ === true, null, { timeout: ceiling(15000) })
        assert.ok(s.requests.includes('/books/cfg.js'))
      },
    ))
})
