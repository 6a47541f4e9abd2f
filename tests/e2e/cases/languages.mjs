// The studio in other languages: English, French, German, Russian, Japanese and Arabic are chosen through
// the settings panel; the shelf, the import menu, the settings panel, the update panel, the export dialog,
// the PDF choice and every reader (PDF, e-book, comic archive, Word, PowerPoint, 3D flip-book, HTML book,
// link book) are opened on real books, imported once and shared by all languages. No visible text and
// none of the translated attributes holds a Chinese interface text, except the books' own titles, authors
// and content (in Japanese, whose translations use kanji, a text counts as Chinese when the Japanese
// table does not account for it); no button, label or heading is cut; every screen stays left to right.
// Each screen is kept as a screenshot.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { spawn, spawnSync } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import http from 'node:http'
import { createRequire } from 'node:module'
import path from 'node:path'
import { endNewBookFlash, makeHome, repoRoot, startStudio } from '../lib/studio.mjs'
import { importFirstBook } from '../lib/flipbook.mjs'
import { realPdfPages } from '../lib/fixtures.mjs'
import { EPUB_CHAPTERS, gradientPng, testDocx, testEpub, testPptx } from '../../../web/tests/browser/fixtures/ebook-fixtures.mjs'
import { shareFileBytes } from '../../../web/tests/browser/fixtures/vyl-fixtures.mjs'
import { ceiling } from '../../../web/tests/time-scale.mjs'
import { until } from '../lib/until.mjs'

const LANGS = (process.env.QV_LANGS || 'en,fr,de,ru,ja,ar').split(',')
const started = Date.now()
const phase = (what) => console.log(`[${((Date.now() - started) / 1000).toFixed(1)} s] ${what}`)
const require = createRequire(new URL('../../../web/package.json', import.meta.url))
const JSZip = require('jszip')

// The books' own words (titles, authors, chapter titles, the link book's host) may stay Chinese in any language.
const BOOKS = { pdf: '', epub: '渡口的灯', docx: '季度报告', pptx: '年度计划', cbz: '漫画', html: '折页书', link: '在线书' }
const BOOK_WORDS = [...Object.values(BOOKS).filter(Boolean), '周远', '沈舟', '车道', ...EPUB_CHAPTERS, '下']

// The Japanese table: Japanese translations write kanji, so a Japanese screen's ideographs are checked against the
// Chinese source texts and the Japanese translations rather than by their script.
const JA = JSON.parse(readFileSync(path.join(repoRoot, 'web', 'src', 'i18n', 'tables', 'ja.json'), 'utf8'))
const CJK = /[\u3400-\u9fff]/
const patternOf = (text) => new RegExp(`^${text.split(/\{\d\}/).map((p) => p.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('[\\s\\S]*')}$`)
const JA_VALUES = Object.values(JA)
const JA_PATTERNS = JA_VALUES.filter((v) => /\{\d\}/.test(v)).map(patternOf)
const ZH_PATTERNS = Object.keys(JA).filter((k) => /\{\d\}/.test(k) && CJK.test(k.replace(/\{\d\}/g, ''))).map((k) => [patternOf(k), k])
/** A text left on a Japanese screen is Chinese when it is a source text the table translates otherwise, or when no Japanese translation accounts for it. */
function chineseInJapanese(text) {
  const t = text.trim()
  if (Object.hasOwn(JA, t)) return JA[t] !== t
  if (ZH_PATTERNS.some(([re, k]) => re.test(t) && !patternOf(JA[k]).test(t))) return true
  return !JA_VALUES.some((v) => v.includes(t)) && !JA_PATTERNS.some((re) => re.test(t))
}

/**
 * Runs in the page: the visible texts and translated attributes that still hold an ideograph once the books' words
 * are taken out, as [where, text left, whole text]. Elements the page translator leaves alone (data-i18n-ignore) are scanned
 * too: they may hold only the books' own words.
 */
function untranslated(bookWords) {
  const CJK = /[\u3400-\u9fff]/
  const strip = (t) => bookWords.reduce((s, w) => s.split(w).join(''), t)
  // The PDF's text layer is the page's own text, made transparent over its picture.
  const ignored = (el) => !!el.closest('script, style, [contenteditable="true"], .textLayer')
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
    const left = strip(n.data)
    if (!el || !CJK.test(left) || ignored(el) || !visible(el)) continue
    found.push(['text', left.trim(), n.data.trim()])
  }
  for (const el of document.body.querySelectorAll('[title], [aria-label], [placeholder], [alt], [data-tooltip]')) {
    if (ignored(el)) continue
    for (const a of ['title', 'aria-label', 'placeholder', 'alt', 'data-tooltip']) {
      const v = el.getAttribute(a)
      if (v && CJK.test(strip(v))) found.push([a, strip(v).trim(), v.trim()])
    }
  }
  return found
}

/** Runs in the page: buttons, menu entries, labels and headings whose text is cut, runs out of its box or breaks inside a word. */
function clipped() {
  const out = []
  for (const el of document.querySelectorAll('button, [role="menuitem"], .toolbar-dropdown a, h1, h2, h3, label, select')) {
    const r = el.getBoundingClientRect()
    if (!r.width || !r.height || !el.textContent.trim()) continue
    const style = getComputedStyle(el)
    if (style.visibility === 'hidden' || el.closest('[data-i18n-ignore]')) continue
    const text = el.textContent.trim().replace(/\s+/g, ' ').slice(0, 60)
    // Text cut by an ellipsis or hidden overflow (one pixel of rounding allowed).
    if (el.scrollWidth > el.clientWidth + 1 && style.overflow !== 'visible' && el.clientWidth > 0) out.push(`cut: ${text}`)
    // A word broken over two lines: a narrow button or label wraps inside a word.
    if (el.tagName !== 'SELECT') {
      for (const t of [...el.querySelectorAll('*'), el].flatMap((e) => [...e.childNodes].filter((c) => c.nodeType === 3))) {
        // Words of alphabets only: Chinese and Japanese lines may break between any two characters.
        for (const m of t.data.matchAll(/[\p{Script=Latin}\p{Script=Cyrillic}\p{Script=Greek}\p{Script=Arabic}\p{N}]{2,}/gu)) {
          const range = document.createRange()
          range.setStart(t, m.index)
          range.setEnd(t, m.index + m[0].length)
          const lines = new Set([...range.getClientRects()].filter((q) => q.width > 0).map((q) => Math.round(q.top)))
          if (lines.size > 1) out.push(`word broken: ${m[0]} in ${text}`)
        }
      }
    }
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
// Two frames of the page: the components' updates and the page translator's pass after them have run.
const twoFrames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))

/** A comic archive of two page pictures. */
async function comicArchive(dir) {
  const zip = new JSZip()
  zip.file('p01.png', gradientPng(300, 420, [200, 80, 40], [20, 40, 60]))
  zip.file('p02.png', gradientPng(300, 420, [40, 120, 200], [240, 230, 200]))
  const file = path.join(dir, `${BOOKS.cbz}.cbz`)
  writeFileSync(file, await zip.generateAsync({ type: 'nodebuffer', compression: 'STORE' }))
  return file
}

/** An HTML book folder: a page with its own style sheet and picture. */
function htmlFolder(dir) {
  const root = path.join(dir, BOOKS.html)
  mkdirSync(path.join(root, 'img'), { recursive: true })
  writeFileSync(path.join(root, 'img', 'cover.png'), gradientPng(64, 64, [138, 59, 18], [244, 236, 220]))
  writeFileSync(path.join(root, 'index.html'), `<!doctype html><html><head><meta charset="utf-8"><title>${BOOKS.html}</title>
<style>body{background:#f4ecdc;color:#3a2412;font:20px serif;padding:40px}</style></head>
<body><h1>${BOOKS.html}</h1><p>这是一本用来试读的 HTML 电子书。</p><img src="img/cover.png" width="64" height="64" alt="封面"></body></html>`)
  return root
}

// Every reader: how the case opens it, knows it is ready, and closes it.
const READERS = [
  { screen: 'pdf-reader', book: 'pdf', pdfMode: 'pdf', ready: () => !!document.querySelector('[data-testid="pdf-reader"] canvas'),
    close: '[data-testid="pdf-reader"] [data-action="close"]', root: '[data-testid="pdf-reader"]' },
  { screen: 'flipbook-reader', book: 'pdf', pdfMode: 'flip', ready: () => document.querySelector('[data-testid="image-book-reader"]')?.dataset.loaded === '1',
    close: '[data-testid="image-book-reader"] .reader-header__back', root: '[data-testid="image-book-reader"]' },
  { screen: 'epub-reader', book: 'epub', ready: () => !!document.querySelector('[data-testid="epub-reader"]') && !document.querySelector('.epub-reader__loading, .epub-reader__overlay'),
    close: '[data-testid="epub-close"]', root: '[data-testid="epub-reader"]', then: '[data-testid="epub-toc-button"]' },
  { screen: 'cbz-reader', book: 'cbz', ready: () => !!document.querySelector('[data-testid="epub-reader"]') && !document.querySelector('.epub-reader__loading, .epub-reader__overlay'),
    close: '[data-testid="epub-close"]', root: '[data-testid="epub-reader"]' },
  { screen: 'docx-reader', book: 'docx', ready: () => document.querySelector('[data-testid="document-reader"]')?.dataset.loading === 'false',
    close: '.document-reader-close', root: '[data-testid="document-reader"]' },
  { screen: 'pptx-reader', book: 'pptx', ready: () => document.querySelector('[data-testid="document-reader"]')?.dataset.loading === 'false',
    close: '.document-reader-close', root: '[data-testid="document-reader"]' },
  { screen: 'html-reader', book: 'html', ready: () => !!document.querySelector('[data-testid="html-reader"] iframe.html-reader-frame'),
    close: '[data-testid="html-reader-close"]', root: '[data-testid="html-reader"]' },
  { screen: 'link-reader', book: 'link', ready: () => document.querySelector('[data-testid="link-reader"]')?.dataset.loading === '0',
    close: '[data-testid="link-reader"] .reader-header__back', root: '[data-testid="link-reader"]' },
]

test('English, French, German, Russian, Japanese and Arabic: every screen and reader speaks the language, books keep their own words', async () => {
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
  // The link book's page, served on the loopback.
  const linkServer = http.createServer((_req, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' })
    res.end(`<!doctype html><html><head><meta charset="utf-8"><title>${BOOKS.link}</title></head>
<body style="margin:0;background:#1d3557;color:#f1faee;font:28px sans-serif;display:grid;place-items:center;height:100vh"><h1>在线翻页电子书</h1></body></html>`)
  })
  await new Promise((r) => linkServer.listen(0, '127.0.0.1', r))
  const files = {
    pdf: realPdfPages(dir, 3),
    epub: await testEpub(dir),
    docx: await testDocx(dir),
    pptx: await testPptx(dir),
    cbz: await comicArchive(dir),
    link: path.join(dir, `${BOOKS.link}.vylx`),
  }
  const link = JSON.stringify({ magic: 'qv-link-book', version: 1, url: `http://127.0.0.1:${linkServer.address().port}/book.html`, title: BOOKS.link, author: '车道' })
  writeFileSync(files.link, await shareFileBytes({ title: BOOKS.link, fileName: `${BOOKS.link}.vylx`, packageText: link }, ''))
  // The HTML folder comes through the native folder dialog, which the test build answers with this path.
  home.env.QV_TEST_DIALOG_LOG = path.join(home.root, 'dialogs.log')
  home.env.QV_TEST_OPEN_PATH = htmlFolder(dir)
  let studio
  const report = {}
  try {
    // The server names its port once it listens (python starts slowly on a loaded machine).
    assert.ok(await until(() => existsSync(portFile), { interval: 100 }), 'the update server named no port')
    const port = readFileSync(portFile, 'utf8').trim()
    Object.assign(home.env, { QV_TEST_UPDATE_HOST: `127.0.0.1:${port}`, QV_TEST_UPDATE_CA: path.join(dir, 'ca.crt'), CURL_CA_BUNDLE: path.join(dir, 'ca.crt') })
    studio = await startStudio(home, { name: 'languages' })
    const s = studio.session
    await s.execute((p) => {
      Object.assign(window.__qvAppConfig, { service_api_endpoint: `https://127.0.0.1:${p}/api`, allowed_update_hosts: ['127.0.0.1'] })
    }, port)
    await s.waitFor(() => !!document.querySelector('[data-testid="import-menu-button"]'), { what: 'the import menu' })

    // Each book is imported once, before the languages; the first import through the menu as a user would.
    phase('studio started')
    const ids = { pdf: await importFirstBook(s, files.pdf) }
    phase('pdf imported')
    const shelfBook = (title) => document.getElementById('app')._vnode.component.exposed.shelfState().pages.flat().find((b) => b.title === title)?.id ?? null
    const imported = async (kind) => {
      const id = await s.waitFor(`function () {
        const error = document.querySelector('[data-testid="import-error"] p')?.textContent
        if (error) return { error }
        return (${shelfBook})(${JSON.stringify(BOOKS[kind])})
      }`, { what: `the ${kind} book on the shelf`, timeout: 120_000 })
      assert.equal(typeof id, 'string', `${kind}: ${JSON.stringify(id)}`)
      await endNewBookFlash(s)
      return id
    }
    // The other files in one go, as a user picking several files would.
    const batch = ['epub', 'docx', 'pptx', 'cbz', 'link']
    await s.sendKeys('[data-testid="book-file-input"]', batch.map((k) => files[k]).join('\n'))
    for (const kind of batch) ids[kind] = await imported(kind)
    phase('files imported')
    // A PDF import may ask how to open the PDF: not now (the choice dialog would hold the menus).
    if (await s.execute(() => !!document.querySelector('.pdf-choice__later'))) await tap(s, '.pdf-choice__later')
    if (!(await s.execute(() => !!document.querySelector('[data-testid="import-menu"]')))) await tap(s, '[data-testid="import-menu-button"]')
    await s.waitFor(() => !!document.querySelector('[data-testid="import-menu"]'), { what: 'the import menu' })
    await s.execute(() => [...document.querySelectorAll('[data-testid="import-menu"] button')].find((b) => b.textContent.includes('选择 HTML 源码文件夹')).click())
    ids.html = await imported('html')
    phase('imported')
    await studio.shot('imported')

    for (const lang of LANGS) {
      const seen = {}
      // The screen once its texts are translated and laid out (or, failing that, as it stays), with what is left.
      const look = async (screen, root = 'body') => {
        const until = Date.now() + ceiling(1500)
        let left
        let cut
        for (;;) {
          await s.executeAsync(twoFrames)
          left = (await s.execute(untranslated, BOOK_WORDS)).filter(([, text, whole]) => lang !== 'ja' || (chineseInJapanese(whole) && chineseInJapanese(text))).map(([where, text]) => `${where}: ${text}`)
          cut = await s.execute(clipped)
          if ((!left.length && !cut.length) || Date.now() > until) break
        }
        await studio.shot(`${lang}-${screen}`)
        seen[screen] = [...new Set(left)]
        if (cut.length) seen[`${screen} (clipped)`] = cut
        const dir = await s.execute((css) => [document.documentElement.dir, getComputedStyle(document.querySelector(css) ?? document.body).direction], root)
        if (dir.join() !== 'ltr,ltr') seen[`${screen} (direction)`] = dir
        const faults = Object.entries(seen).filter(([k, v]) => k.startsWith(screen) && v.length)
        if (faults.length) console.log(`${lang} ${screen}: ${JSON.stringify(Object.fromEntries(faults))}`)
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
      phase(`${lang} chosen`)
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
      }, ids.pdf)
      await s.sendKeys('[data-testid="book-menu-export"]', '\uE014')
      await s.waitFor(() => !!document.querySelector('[data-testid="book-menu-export-html"]:not([disabled])'), { what: 'the export entries', timeout: 30_000 })
      await look('book-menu')
      await tap(s, '[data-testid="book-menu-export-html"]')
      await s.waitFor(() => !!document.querySelector('[data-testid="export-dialog"]'), { what: 'the export dialog' })
      await look('export-dialog')
      await tap(s, '[data-testid="export-cancel"]')
      await s.waitFor(() => !document.querySelector('[data-testid="export-dialog"]'))

      for (const reader of READERS) {
        // The PDF opens in the reader remembered for it; its first opening asks (and the choice is remembered).
        const first = reader.pdfMode === 'pdf' && lang === LANGS[0]
        if (reader.pdfMode && !first) {
          await s.execute((id, mode) => {
            const key = 'qv-daverazez.pdfReaderChoices.v1'
            localStorage.setItem(key, JSON.stringify({ ...JSON.parse(localStorage.getItem(key) || '{}'), [id]: mode }))
          }, ids.pdf, reader.pdfMode)
        }
        await studio.exposed(`app.openBook(${JSON.stringify(ids[reader.book])})`)
        if (first) {
          const asked = await s.waitFor((css) => (document.querySelector('[data-testid="pdf-choice"]') ? 'asked' : document.querySelector(css) ? 'open' : null),
            { what: 'the choice dialog or the reader' }, reader.root)
          if (asked === 'asked') {
            await look('pdf-choice')
            await tap(s, '[data-testid="pdf-choice"] [data-mode="pdf"]')
          }
        }
        await s.waitFor(reader.ready, { what: `the ${reader.screen}`, timeout: 60_000 })
        if (reader.then) await tap(s, reader.then)
        await look(reader.screen, reader.root)
        phase(`${lang} ${reader.screen}`)
        await tap(s, reader.close)
        await s.waitFor((css) => !document.querySelector(css), { what: `the ${reader.screen} to close` }, reader.root)
      }
      report[lang] = seen
    }
    console.log(JSON.stringify(report, null, 1))
    for (const lang of LANGS) {
      const left = Object.entries(report[lang]).filter(([screen, list]) => !/\)$/.test(screen) && list.length)
      assert.deepEqual(left, [], `${lang}: texts still in Chinese`)
      const wrong = Object.entries(report[lang]).filter(([screen]) => /\((clipped|direction)\)$/.test(screen))
      assert.deepEqual(wrong, [], `${lang}: clipped texts or a right-to-left layout`)
    }
  } catch (e) {
    await studio?.shot('failed').catch(() => {})
    throw e
  } finally {
    await studio?.stop()
    server.kill()
    linkServer.close()
    home.dispose()
  }
})
