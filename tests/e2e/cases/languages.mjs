// The studio in other languages: English, French, Japanese and Arabic are chosen through the settings
// panel; the shelf, the import menu, the settings panel, the update panel, the export dialog, the PDF
// choice and the PDF and e-book readers are opened on real books. In English, French and Arabic no
// visible text and none of the translated attributes holds a Chinese ideograph, except the books' own
// titles, authors and content; Arabic keeps the left-to-right layout. Each screen is kept as a screenshot.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { spawn, spawnSync } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { endNewBookFlash, makeHome, repoRoot, startStudio } from '../lib/studio.mjs'
import { importFirstBook } from '../lib/flipbook.mjs'
import { realPdfPages } from '../lib/fixtures.mjs'
import { EPUB_CHAPTERS, testEpub } from '../../../web/tests/browser/fixtures/ebook-fixtures.mjs'

// German and Russian only for the layout: their long words must fit the buttons and menus.
const LANGS = (process.env.QV_LANGS || 'en,fr,de,ru,ja,ar').split(',')
const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

// The e-book's own words (title, authors, chapter titles) may stay Chinese in any language.
const BOOK_WORDS = ['渡口的灯', '周远', '沈舟', ...EPUB_CHAPTERS, '下']

/** Runs in the page: the visible texts and translated attributes that still hold an ideograph once the book's words are taken out. */
function untranslated(bookWords) {
  const CJK = /[\u3400-\u9fff]/
  const strip = (t) => bookWords.reduce((s, w) => s.split(w).join(''), t)
  const ignored = (el) => !!el.closest('script, style, [data-i18n-ignore], [contenteditable="true"], .textLayer')
  const visible = (el) => {
    const r = el.getBoundingClientRect()
    if (r.width === 0 && r.height === 0) return false
    const style = getComputedStyle(el)
    return style.visibility !== 'hidden' && style.display !== 'none'
  }
  const found = []
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT)
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const el = n.parentElement
    if (!el || !CJK.test(strip(n.data)) || ignored(el) || !visible(el)) continue
    found.push(`text: ${n.data.trim()}`)
  }
  for (const el of document.body.querySelectorAll('[title], [aria-label], [placeholder], [alt], [data-tooltip]')) {
    if (ignored(el)) continue
    for (const a of ['title', 'aria-label', 'placeholder', 'alt', 'data-tooltip']) {
      const v = el.getAttribute(a)
      if (v && CJK.test(strip(v))) found.push(`${a}: ${v}`)
    }
  }
  return [...new Set(found)]
}

/** Runs in the page: buttons, menu entries and dialog titles whose text is cut or runs out of its box. */
function clipped() {
  const out = []
  for (const el of document.querySelectorAll('button, [role="menuitem"], .toolbar-dropdown a, h1, h2, h3, label')) {
    const r = el.getBoundingClientRect()
    if (!r.width || !r.height || !el.textContent.trim()) continue
    const style = getComputedStyle(el)
    if (style.visibility === 'hidden' || el.closest('[data-i18n-ignore]')) continue
    // Text cut by an ellipsis or hidden overflow (one pixel of rounding allowed).
    if (el.scrollWidth > el.clientWidth + 1 && style.overflow !== 'visible' && el.clientWidth > 0) out.push(`cut: ${el.textContent.trim().slice(0, 60)}`)
  }
  return [...new Set(out)]
}

// Clicks from the page itself: a passing notice over a button must not fail the step.
const tap = (s, css) => s.execute((c) => document.querySelector(c).click(), css)
const appMenu = async (s, entry) => {
  await tap(s, '[data-testid="app-menu-button"]')
  await s.waitFor(() => !!document.querySelector('[data-testid="app-menu"]'))
  await tap(s, `[data-menu-entry="${entry}"]`)
}

test('English, French, German, Russian, Japanese and Arabic: every screen speaks the language, books keep their own words', async () => {
  const home = makeHome('languages')
  const dir = home.files
  // A local update service with a test CA, as the update case uses: the update panel needs a reply.
  const netTests = path.join(repoRoot, 'studio', 'network', 'tests')
  const pe = path.join(dir, 'pe')
  mkdirSync(pe)
  for (const [script, out] of [['make_test_ca.sh', dir], ['make_pe_fixtures.sh', pe]]) {
    const r = spawnSync('sh', [path.join(netTests, script), out], { encoding: 'utf8' })
    assert.equal(r.status, 0, r.stderr)
  }
  writeFileSync(path.join(dir, 'setup.exe'), readFileSync(path.join(pe, 'v2.exe')))
  writeFileSync(path.join(dir, 'reply.json'), JSON.stringify({
    code: 1,
    data: { version: 'v2.0.0', url: 'https://127.0.0.1:@PORT@/setup.exe', updatelog: '', must: 0, auto: 0 },
  }))
  const portFile = path.join(dir, 'port')
  const server = spawn('python3', [path.join(repoRoot, 'tests', 'e2e', 'lib', 'update_server.py'), portFile,
    path.join(dir, 'server.crt'), path.join(dir, 'server.key'), path.join(dir, 'reply.json'), path.join(dir, 'setup.exe')],
  { stdio: 'inherit' })
  const pdf = realPdfPages(dir, 3)
  const epub = await testEpub(dir)
  let studio
  const report = {}
  try {
    for (let i = 0; i < 100 && !existsSync(portFile); i++) await sleep(100)
    const port = readFileSync(portFile, 'utf8').trim()
    Object.assign(home.env, { QV_TEST_UPDATE_HOST: `127.0.0.1:${port}`, QV_TEST_UPDATE_CA: path.join(dir, 'ca.crt'), CURL_CA_BUNDLE: path.join(dir, 'ca.crt') })
    studio = await startStudio(home, { name: 'languages' })
    const s = studio.session
    await s.execute((p) => {
      Object.assign(window.__qvAppConfig, { service_api_endpoint: `https://127.0.0.1:${p}/api`, allowed_update_hosts: ['127.0.0.1'] })
    }, port)
    await s.waitFor(() => !!document.querySelector('[data-testid="import-menu-button"]'), { what: 'the import menu' })
    const pdfId = await importFirstBook(s, pdf)
    // The import notice may lie over the menu button: the second import opens the menu from the page.
    await s.execute(() => document.querySelector('[data-testid="import-menu-button"]').click())
    await s.sendKeys('[data-testid="book-file-input"]', epub)
    const epubId = await s.waitFor(() => document.getElementById('app')._vnode.component.exposed.shelfState().pages.flat().find((b) => b.title === '渡口的灯')?.id ?? null,
      { what: 'the e-book on the shelf', timeout: 240_000 })
    await endNewBookFlash(s)
    // A PDF import may ask how to open the PDF: not now.
    if (await s.waitFor(() => !!document.querySelector('.pdf-choice__later'), { timeout: 5000 }).catch(() => false)) await tap(s, '.pdf-choice__later')
    await studio.shot('imported')

    for (const lang of LANGS) {
      const seen = {}
      const look = async (screen) => {
        await sleep(300) // the page translator runs after the components' own update
        await studio.shot(`${lang}-${screen}`)
        if (lang !== 'ja') seen[screen] = await s.execute(untranslated, BOOK_WORDS)
        const cut = await s.execute(clipped)
        if (cut.length) seen[`${screen} (clipped)`] = cut
      }

      // The language is chosen in the settings panel.
      await appMenu(s, 'settings')
      await s.waitFor(() => !!document.querySelector('[data-testid="settings-language"]'), { what: 'the settings panel' })
      await s.execute((v) => {
        const el = document.querySelector('[data-testid="settings-language"]')
        el.value = v
        el.dispatchEvent(new Event('change', { bubbles: true }))
      }, lang)
      await s.waitFor((v) => document.documentElement.lang === v, { what: `the language ${lang}` }, lang)
      assert.equal(await s.execute(() => document.documentElement.dir), 'ltr')
      await s.waitFor(() => !document.querySelector('[data-testid="settings-cache-summary"]')?.textContent.includes('…'), { what: 'the cache information' })
      await look('settings-general')
      for (const tab of ['identity', 'kiosk']) {
        await tap(s, `[data-testid="settings-tab-${tab}"]`)
        await look(`settings-${tab}`)
      }
      await tap(s, '[data-testid="settings-close"]')

      await look('shelf')
      await tap(s, '[data-testid="import-menu-button"]')
      await s.waitFor(() => !!document.querySelector('[data-testid="import-menu"]'))
      await look('import-menu')
      await tap(s, '[data-testid="import-menu-button"]')

      await appMenu(s, 'check-update')
      await s.waitFor(() => !!document.querySelector('[data-testid="update-panel"]'), { what: 'the update panel', timeout: 30_000 })
      await look('update-panel')
      await tap(s, '[data-testid="update-later"]')
      await s.waitFor(() => !document.querySelector('[data-testid="update-panel"]'))

      // The export dialog of the PDF, from the book menu.
      await s.execute((id) => {
        const app = document.getElementById('app')._vnode.component.exposed
        const shelf = app.shelf3d && 'value' in app.shelf3d ? app.shelf3d.value : app.shelf3d
        shelf.$emit('book-contextmenu', { bookId: id, clientX: 320, clientY: 240 })
      }, pdfId)
      await s.sendKeys('[data-testid="book-menu-export"]', '\uE014')
      await s.waitFor(() => !!document.querySelector('[data-testid="book-menu-export-html"]:not([disabled])'), { what: 'the export entries', timeout: 30_000 })
      await look('book-menu')
      await tap(s, '[data-testid="book-menu-export-html"]')
      await s.waitFor(() => !!document.querySelector('[data-testid="export-dialog"]'), { what: 'the export dialog' })
      await look('export-dialog')
      await tap(s, '[data-testid="export-cancel"]')
      await s.waitFor(() => !document.querySelector('[data-testid="export-dialog"]'))

      // The PDF: the choice of reader, then the PDF reader.
      await studio.exposed(`app.openBook(${JSON.stringify(pdfId)})`)
      // The first opening asks how to open the PDF (the choice is remembered for the next).
      const asked = await s.waitFor(() => (document.querySelector('[data-testid="pdf-choice"]') ? 'asked' : document.querySelector('[data-testid="pdf-reader"]') ? 'open' : null),
        { what: 'the choice dialog or the reader' })
      if (asked === 'asked') {
        await look('pdf-choice')
        await tap(s, '[data-testid="pdf-choice"] [data-mode="pdf"]')
      }
      await s.waitFor(() => !!document.querySelector('[data-testid="pdf-reader"] canvas'), { what: 'the PDF reader', timeout: 60_000 })
      await look('pdf-reader')
      await tap(s, '[data-testid="pdf-reader"] [data-action="close"]')
      await s.waitFor(() => !document.querySelector('[data-testid="pdf-reader"]'))

      // The e-book reader.
      await studio.exposed(`app.openBook(${JSON.stringify(epubId)})`)
      await s.waitFor(() => !!document.querySelector('[data-testid="epub-reader"]') && !document.querySelector('.epub-reader__loading'),
        { what: 'the e-book reader', timeout: 60_000 })
      await tap(s, '[data-testid="epub-toc-button"]')
      await look('epub-reader')
      await tap(s, '[data-testid="epub-close"]')
      await s.waitFor(() => !document.querySelector('[data-testid="epub-reader"]'))
      report[lang] = seen
    }
    console.log(JSON.stringify(report, null, 1))
    for (const lang of LANGS.filter((l) => l !== 'ja')) {
      const left = Object.entries(report[lang]).filter(([screen, list]) => !screen.endsWith('(clipped)') && list.length)
      assert.deepEqual(left, [], `${lang}: texts still in Chinese`)
    }
    for (const lang of LANGS) {
      const cut = Object.entries(report[lang]).filter(([screen]) => screen.endsWith('(clipped)'))
      assert.deepEqual(cut, [], `${lang}: clipped texts`)
    }
  } finally {
    await studio?.stop()
    server.kill()
    home.dispose()
  }
})
