import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { rm, writeFile, mkdir } from 'node:fs/promises'
import path from 'node:path'
import { animationsDone, launchBrowser, serveStatic } from './harness.mjs'
import { buildLab } from './lab/build-lab.mjs'
import { kindFixtures, packageText, shareFileBytes } from './fixtures/vyl-fixtures.mjs'

let server
let labDir
let browser
before(async () => {
  labDir = await buildLab(['app-lab'])
  await mkdir(path.join(labDir, 'files'))
  await writeFile(
    path.join(labDir, 'files', 'handed.vylx'),
    await shareFileBytes({ title: '交来的书', packageText: packageText('交来的书', 1) }, ''),
  )
  server = await serveStatic(labDir)
  // Nothing here looks at the drawn shelf; without WebGL the 3D view draws nothing and the page stays quick.
  browser = await launchBrowser({ webgl: false })
})
after(async () => {
  await browser?.close()
  await server?.close()
  if (labDir) await rm(labDir, { recursive: true, force: true })
})

async function openFrame(fake, { seed = [], language = 'zh-CN' } = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
  const page = await context.newPage()
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  const requests = []
  page.on('request', (r) => requests.push(r.url()))
  await page.addInitScript(
    ({ fake, language }) => {
      // Init scripts run in every frame; a book's sandboxed frame has no storage.
      if (window !== window.top) return
      window.__qvFake = fake
      if (language) localStorage.setItem('qv-app-language', language)
    },
    { fake: { fileBase: '', ...fake }, language },
  )
  await page.goto(`${server.url}/app-lab.html`)
  await page.waitForFunction(() => window.__labReady === true)
  if (seed.length) {
    await page.evaluate(async (records) => {
      await window.__putBooks(records)
      await window.__app.reloadLibrary()
    }, seed)
  }
  return { context, page, errors, requests }
}

const calls = (page) => page.evaluate(() => window.__shellCalls.map((c) => ({ name: c.name, books: c.books, args: c.args })))

test('start-up subscribes first and drains pending files once; a path handed over twice opens once', async () => {
  const { context, page, errors, requests } = await openFrame({
    shell: true,
    pending: ['"/home/reader/handed.vylx"'],
    emitOnListen: ['/home/reader/handed.vylx'],
    fileBase: `${server.url}/files/`,
  })
  try {
    await page.waitForSelector('[data-testid="import-notice"]')
    const names = (await calls(page)).map((c) => c.name)
    assert.ok(names.indexOf('listen:qv-open-file-paths') < names.indexOf('take_pending_open_files'))
    assert.equal(names.filter((n) => n === 'take_pending_open_files').length, 1)
    assert.equal(requests.filter((u) => u.includes('handed.vylx')).length, 1, 'the share file is read once')
    await page.waitForFunction(() => window.__app.shelfState().pages.flat().length === 1)
    assert.equal(await page.textContent('[data-testid="import-notice"] p'), '已导入 1 本书刊。')
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})

test('the library is loaded before pending files are taken', async () => {
  const { context, page } = await openFrame(
    { shell: true, pending: [] },
    { seed: [{ id: 'b1', fileName: 'b.vyl', packageText: packageText('书一', 1) }] },
  )
  try {
    // The seeded book is in the database now; a fresh start must show it before draining.
    await page.reload()
    await page.waitForFunction(() => window.__labReady === true && window.__shellCalls.some((c) => c.name === 'take_pending_open_files'))
    const take = (await calls(page)).find((c) => c.name === 'take_pending_open_files')
    assert.equal(take.books, 1)
  } finally {
    await context.close()
  }
})

test('opening each book kind routes to the reader of that kind', async () => {
  const kinds = kindFixtures()
  const seed = Object.entries(kinds).map(([kind, text], i) => ({ id: `k-${kind}`, fileName: `${kind}.vyl`, packageText: text, order: i }))
  const { context, page, errors } = await openFrame({ shell: false }, { seed })
  try {
    // Through the shelf's book click and the details dialog once.
    await page.waitForFunction(() => window.__shelfReady())
    await page.evaluate(() => window.__shelfEmit('select', 'k-image-book'))
    await page.click('[data-testid="book-info-read"]')
    assert.equal(await page.getAttribute('[data-testid="reader-host"]', 'data-reader-kind'), 'image-book')
    await page.click('.reader-header__back')
    await page.waitForSelector('[data-testid="reader-host"]', { state: 'detached' })
    for (const kind of ['epub', 'document', 'html', 'link']) {
      await page.evaluate((id) => window.__app.openBook(id), `k-${kind}`)
      await page.waitForSelector(`[data-testid="reader-host"][data-reader-kind="${kind}"]`)
    }
    // A PDF-backed book asks for its reader, then opens in the one chosen.
    await page.evaluate(() => window.__app.openBook('k-pdf'))
    await page.waitForSelector('[data-testid="pdf-choice"]')
    assert.equal(await page.textContent('#pdf-choice-title'), '选择打开方式')
    assert.equal(await page.isChecked('[data-testid="pdf-choice-remember"]'), true)
    assert.equal(await page.isChecked('[data-testid="pdf-choice-default"]'), false)
    // Escape closes the dialog without opening; the next opening asks again.
    await page.keyboard.press('Escape')
    await page.waitForSelector('[data-testid="pdf-choice"]', { state: 'detached' })
    await page.evaluate(() => window.__app.openBook('k-pdf'))
    await page.waitForSelector('[data-testid="pdf-choice"]')
    await page.check('[data-testid="pdf-choice-default"]')
    await page.click('[data-testid="pdf-choice"] [data-mode="pdf"]')
    await page.waitForSelector('[data-testid="reader-host"][data-reader-kind="pdf"]')
    assert.deepEqual(
      await page.evaluate(() => [
        localStorage.getItem('qv-daverazez.pdfReaderChoices.v1'),
        localStorage.getItem('qv-daverazez.pdfReaderDefault.v1'),
      ]),
      ['{"k-pdf":"pdf"}', 'pdf'],
    )
    await page.waitForSelector('[data-testid="pdf-choice"]', { state: 'detached' })
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})

test('F11 and Escape switch full screen through the window; the close guard asks first', async () => {
  const { context, page } = await openFrame({ shell: true, pending: [] })
  try {
    await page.waitForSelector('[data-testid="window-close"]')
    // The keys are listened to once the window is set up (the last step of start-up).
    await page.waitForFunction(() => window.__shellCalls.some((c) => c.name === 'window:onCloseRequested'))
    await page.keyboard.press('F11')
    await page.waitForSelector('.app-shell.is-fullscreen')
    await page.keyboard.press('Escape')
    await page.waitForSelector('.app-shell:not(.is-fullscreen)')
    let names = (await calls(page)).map((c) => c.name + (c.args === undefined ? '' : `=${c.args}`))
    assert.deepEqual(
      names.filter((n) => n.startsWith('window:setFullscreen')),
      ['window:setFullscreen=true', 'window:setFullscreen=false'],
    )

    // The window manager's close is held back and asks for confirmation.
    assert.equal(await page.evaluate(() => window.__requestWindowClose()), true)
    await page.waitForSelector('[data-testid="exit-confirm"]')
    await page.click('[data-testid="exit-confirm"] [data-testid="confirm-accept"]')
    await page.waitForFunction(() => window.__shellCalls.some((c) => c.name === 'window:destroy'))
    names = (await calls(page)).map((c) => c.name)
    assert.ok(names.includes('window:close-allowed'), "the studio's own close passes the guard")

    // The title bar buttons reach the window.
    await page.click('[data-testid="window-minimize"]')
    await page.click('[data-testid="window-maximize"]')
    await page.dispatchEvent('[data-testid="titlebar"]', 'pointerdown', { button: 0 })
    names = (await calls(page)).map((c) => c.name)
    for (const n of ['window:minimize', 'window:toggleMaximize', 'window:startDragging']) assert.ok(names.includes(n), n)
  } finally {
    await context.close()
  }
})

test('English turns the frame into English, patterns included; Arabic keeps left-to-right', async () => {
  const { context, page } = await openFrame({ shell: true, pending: [] }, { language: 'en' })
  try {
    await page.waitForFunction(() => document.querySelector('.shell-titlebar__title')?.textContent === 'QV Bookshelf')
    assert.equal(await page.textContent('[data-testid="import-menu-button"] span'), 'Import')
    assert.equal(await page.getAttribute('[data-testid="window-close"]', 'title'), 'Close window')
    await page.evaluate(
      async (text) => {
        const file = new File([text], 'eng.vyl')
        const input = document.querySelector('[data-testid="book-file-input"]')
        const dt = new DataTransfer()
        dt.items.add(file)
        input.files = dt.files
        input.dispatchEvent(new Event('change', { bubbles: true }))
      },
      packageText('英文界面', 1),
    )
    await page.waitForSelector('[data-testid="import-notice"]')
    assert.equal(await page.textContent('[data-testid="import-notice"] p'), 'Publications imported: 1.')
    // Every text the frame shows (menus and dialogs open) has a translation.
    await page.click('[data-testid="app-menu-button"]')
    await page.click('[data-testid="app-menu"] [data-menu-entry="about"]')
    await page.waitForSelector('[data-testid="about-dialog"]')
    await animationsDone(page) // the page translator runs after the components' own update
    const untranslated = await page.evaluate(() => {
      const out = []
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT)
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        if (n.parentElement?.closest('[data-i18n-ignore],script,style')) continue
        if (/[\u3400-\u9fff]/.test(n.data)) out.push(n.data.trim())
      }
      for (const el of document.querySelectorAll('[title],[placeholder],[aria-label],[alt]')) {
        for (const a of ['title', 'placeholder', 'aria-label', 'alt']) {
          const v = el.getAttribute(a)
          if (v && /[\u3400-\u9fff]/.test(v) && !el.closest('[data-i18n-ignore]')) out.push(`${a}:${v}`)
        }
      }
      return out
    })
    assert.deepEqual(untranslated, [])
    await page.keyboard.press('Escape')
    await page.evaluate(() => window.__setLanguage('ar'))
    await page.waitForFunction(() => document.querySelector('.shell-titlebar__title')?.textContent === 'رف كتب QV')
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'ltr')
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'ar')
    assert.equal(await page.evaluate(() => localStorage.getItem('qv-app-language')), 'ar')
  } finally {
    await context.close()
  }
})

test('the VYLX export dialog writes a checked share file through the browser download', async () => {
  const { context, page, errors } = await openFrame(
    { shell: false },
    { seed: [{ id: 'x1', fileName: 'x.vyl', packageText: packageText('a/b:c', 1) }] },
  )
  try {
    await page.waitForFunction(() => window.__shelfReady())
    await page.evaluate(() => window.__shelfEmit('select', 'x1'))
    await page.click('[data-testid="book-info-export"]')
    await page.fill('[data-testid="share-export-code"]', ' 1234 ')
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-testid="share-export-submit"]')])
    assert.equal(download.suggestedFilename(), 'b_c.vylx')
    await page.waitForSelector('[data-testid="export-notice"]')
    assert.equal(await page.textContent('[data-testid="export-notice"] strong'), '已导出 VYLX')
    assert.equal(await page.textContent('[data-testid="export-notice"] p'), '浏览器下载：b_c.vylx')
    const bytes = Buffer.from(await (await download.createReadStream()).toArray().then((parts) => Buffer.concat(parts)))
    const header = JSON.parse(bytes.subarray(11, 11 + bytes.readUInt32LE(7)).toString('utf8'))
    assert.equal(header.accessCodeRequired, true)
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})
