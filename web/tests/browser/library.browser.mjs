import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { launchBrowser, launchPersistent, serveStatic } from './harness.mjs'
import { buildLab } from './lab/build-lab.mjs'
import { packageArchive, packageText, withBom } from './fixtures/vyl-fixtures.mjs'

let server
let labDir
// One browser for the file; each test opens a fresh context (a database of its own), as a new browser would.
let shared
before(async () => {
  labDir = await buildLab(['library-lab'])
  server = await serveStatic(labDir)
  shared = await launchBrowser()
})
after(async () => {
  await shared?.close()
  await server?.close()
  if (labDir) await rm(labDir, { recursive: true, force: true })
})

async function openLab(context) {
  const page = await context.newPage()
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  await page.goto(`${server.url}/library-lab.html`)
  await page.waitForFunction(() => document.title === 'lab-ready')
  return { page, errors }
}

const b64 = (bytes) => Buffer.from(bytes).toString('base64')

test('.vyl fixtures become records with their titles and page counts, or the exact errors', async () => {
  const context = await shared.newContext()
  try {
    const { page } = await openLab(context)
    const fixtures = [
      { name: 'plain.vyl', data: b64(Buffer.from(packageText('纯文本书', 3), 'utf8')) },
      { name: 'bom.vyl', data: b64(withBom(packageText('带 BOM 的书', 2))) },
      { name: 'urlsafe.vyl', data: b64(Buffer.from(packageText('URL 安全', 1, { urlSafe: true }), 'utf8')) },
      { name: 'archive.vyl', data: b64(packageArchive('归档书', 4)) },
      { name: 'v3.vyl', data: b64(packageArchive('版本三', 1, { version: 3 })) },
      { name: 'evil.vyl', data: b64(packageArchive('坏路径', 1, { files: [{ entryPath: 'book/../../etc/passwd' }] })) },
    ]
    const results = await page.evaluate(async (list) => {
      const lab = window.__lab
      const out = []
      const records = []
      for (const f of list) {
        const bytes = lab.base64ToBytes(f.data)
        const file = new File([bytes], f.name)
        try {
          const rec = await lab.importVylFile({ file, shelfId: 'default-shelf', order: records.length + 1, reportProgress: () => {} })
          records.push(rec)
          out.push({ name: f.name, title: rec.title })
        } catch (e) {
          out.push({ name: f.name, error: e.message })
        }
      }
      await lab.putBookRecords(records)
      const stored = await lab.loadBookRecords()
      // The URL-safe book must open: its pages decode to real images.
      const urlSafe = stored.find((r) => r.fileName === 'urlsafe.vyl')
      const book = lab.openBookForReading(await lab.loadCompleteBook(urlSafe), 'flip')
      const img = new Image()
      img.src = book.pages[0].baseUrl
      await img.decode()
      book.dispose()
      return {
        out,
        stored: stored.map((r) => ({ fileName: r.fileName, title: r.title, pages: r.previewPageCount, metaVersion: r.metaVersion })),
        decodedWidth: img.naturalWidth,
      }
    }, fixtures)
    assert.deepEqual(results.out, [
      { name: 'plain.vyl', title: '纯文本书' },
      { name: 'bom.vyl', title: '带 BOM 的书' },
      { name: 'urlsafe.vyl', title: 'URL 安全' },
      { name: 'archive.vyl', title: '归档书' },
      { name: 'v3.vyl', error: '当前书架不支持 VYL 归档版本 3。' },
      { name: 'evil.vyl', error: 'VYL 归档中包含不安全的资源路径。' },
    ])
    const byName = Object.fromEntries(results.stored.map((r) => [r.fileName, r]))
    assert.deepEqual(
      [byName['plain.vyl'].pages, byName['bom.vyl'].pages, byName['urlsafe.vyl'].pages, byName['archive.vyl'].pages],
      [3, 2, 1, 4],
    )
    assert.equal(byName['archive.vyl'].metaVersion, 2)
    assert.equal(results.decodedWidth, 60)
  } finally {
    await context.close()
  }
})

test('a 3000x2000 cover is stored as a JPEG of at most 768 px; long texts live in book_packages', async () => {
  const context = await shared.newContext()
  try {
    const { page } = await openLab(context)
    const r = await page.evaluate(async () => {
      const lab = window.__lab
      const canvas = document.createElement('canvas')
      canvas.width = 3000
      canvas.height = 2000
      const ctx = canvas.getContext('2d')
      const img = ctx.createImageData(3000, 2000)
      for (let i = 0; i < img.data.length; i++) img.data[i] = (i * 2654435761) >>> 24
      ctx.putImageData(img, 0, 0)
      const png = canvas.toDataURL('image/png')
      const data = png.slice(png.indexOf(',') + 1)
      const text = JSON.stringify({
        magic: 'qv-3dbook-vyl',
        version: 1,
        request: { title: '大封面', appIcon: 'cover.png', pdfImageManifest: { pages: [{ page: 1, basePath: 'cover.png' }] } },
        files: [{ kind: 'cover', fileName: 'cover.png', mimeType: 'image/png', data }],
      })
      await lab.putBookRecords([{ id: 'big', fileName: 'big.vyl', packageText: text }])
      const [rec] = (await lab.loadBookRecords()).filter((b) => b.id === 'big')
      const shown = new Image()
      shown.src = rec.previewCover
      await shown.decode()
      const complete = await lab.loadCompleteBook(rec)
      return {
        pngLength: png.length,
        prefix: rec.previewCover.slice(0, 23),
        length: rec.previewCover.length,
        w: shown.naturalWidth,
        h: shown.naturalHeight,
        external: rec.packageExternal,
        inline: rec.packageText.length,
        completeLength: complete.packageText.length,
        textLength: text.length,
      }
    })
    assert.ok(r.pngLength > 3_145_728, 'the fixture cover is larger than the uncompressed limit')
    assert.equal(r.prefix, 'data:image/jpeg;base64,')
    assert.ok(r.length <= 786_432)
    assert.deepEqual([r.w, r.h], [768, 512])
    assert.equal(r.external, true)
    assert.equal(r.inline, 0)
    assert.equal(r.completeLength, r.textLength)
  } finally {
    await context.close()
  }
})

test('records survive a restart with the same profile; deleted books are not brought back', async () => {
  const profile = await mkdtemp(path.join(tmpdir(), 'qv-profile-'))
  try {
    let context = await launchPersistent(profile)
    let { page } = await openLab(context)
    await page.evaluate(
      async (text) => {
        const lab = window.__lab
        await lab.putBookRecords([{ id: 'keep', fileName: 'keep.vyl', packageText: text, order: 1 }])
        await lab.putShelf({ id: 'default-shelf', name: '我的书架', themeId: 'night-walnut' })
      },
      packageText('留下的书', 2),
    )
    await context.close()
    context = await launchPersistent(profile)
    ;({ page } = await openLab(context))
    const r = await page.evaluate(async () => {
      const lab = window.__lab
      const books = await lab.loadBookRecords()
      const shelves = await lab.loadShelves()
      // A text replacement racing with a delete must not resurrect the book.
      const replacing = lab.replacePackageText('keep', '{"magic":"qv-link-book","url":"https://example.org/"}', {})
      await lab.deleteBookRecord('keep')
      await replacing
      const after = await lab.loadBookRecords()
      return { titles: books.map((b) => b.title), shelf: shelves[0], remaining: after.length }
    })
    assert.deepEqual(r.titles, ['留下的书'])
    assert.equal(r.shelf.name, '我的书架')
    assert.equal(r.remaining, 0)
    await context.close()
  } finally {
    await rm(profile, { recursive: true, force: true })
  }
})

test('an upgrade from an older database keeps the default shelf as the user left it', async () => {
  const context = await shared.newContext()
  try {
    const { page } = await openLab(context)
    const r = await page.evaluate(
      async (longText) => {
        await new Promise((resolve, reject) => {
          const req = indexedDB.open('qv-bookshelf', 3)
          req.onupgradeneeded = () => {
            const db = req.result
            db.createObjectStore('books', { keyPath: 'id' }).put({ id: 'old', title: '旧书', packageText: longText })
            db.createObjectStore('shelves', { keyPath: 'id' }).put({
              id: 'default-shelf',
              name: '书房',
              themeId: 'ink-jade',
              order: 0,
              createdAt: 5,
              updatedAt: 5,
            })
          }
          req.onsuccess = () => {
            req.result.close()
            resolve()
          }
          req.onerror = () => reject(req.error)
        })
        const lab = window.__lab
        const shelves = await lab.loadShelves()
        const [book] = await lab.loadBookRecords()
        return {
          shelf: shelves[0],
          external: book.packageExternal,
          inline: book.packageText.length,
          text: (await lab.loadPackageText('old')).length,
        }
      },
      packageText('长书', 1) + ' '.repeat(300_000),
    )
    assert.equal(r.shelf.name, '书房')
    assert.equal(r.shelf.themeId, 'ink-jade')
    assert.equal(r.external, true)
    assert.equal(r.inline, 0)
    assert.ok(r.text > 300_000)
  } finally {
    await context.close()
  }
})

test('a stored PDF book counted by its cover image gets the document count at the start-up upgrade', async () => {
  const context = await shared.newContext()
  try {
    const { page } = await openLab(context)
    const counts = await page.evaluate(async () => {
      const lab = window.__lab
      const text = JSON.stringify({
        magic: 'qv-3dbook-vyl',
        version: 1,
        request: {
          title: 'Manual',
          appIcon: 'm-cover.png',
          sourceType: 'pdf',
          pdfSource: { assetPath: 'm.pdf' },
          pdfImageManifest: { pageCount: 17, outlineTree: [], pages: [{ page: 1, basePath: 'm-cover.png', detailPath: 'm-cover.png' }] },
        },
        files: [
          { kind: 'cover', fileName: 'm-cover.png', mimeType: 'image/png', data: 'iVBORw0KGgo=' },
          { kind: 'pdf', fileName: 'm.pdf', mimeType: 'application/pdf', data: btoa('%PDF-1.4 '.repeat(40)) },
        ],
      })
      await lab.putBookRecords([{ id: 'pdf', fileName: 'm.pdf', packageText: text }])
      const fresh = (await lab.loadBookRecords())[0].previewPageCount
      // As stored by the rule that counted the page images.
      await new Promise((resolve, reject) => {
        const open = indexedDB.open('qv-bookshelf')
        open.onsuccess = () => {
          const store = open.result.transaction('books', 'readwrite').objectStore('books')
          const get = store.get('pdf')
          get.onsuccess = () => {
            const put = store.put({ ...get.result, previewPageCount: 1 })
            put.onsuccess = () => {
              open.result.close()
              resolve()
            }
            put.onerror = () => reject(put.error)
          }
        }
        open.onerror = () => reject(open.error)
      })
      const old = (await lab.loadBookRecords())[0].previewPageCount
      await lab.upgradeLibraryMetadata()
      const upgraded = (await lab.loadBookRecords())[0]
      return { fresh, old, upgraded: upgraded.previewPageCount, pdfBacked: upgraded.pdfBacked }
    })
    assert.deepEqual(counts, { fresh: 17, old: 1, upgraded: 17, pdfBacked: true })
  } finally {
    await context.close()
  }
})

test("an opened book's object URLs stop resolving after dispose", async () => {
  const context = await shared.newContext()
  try {
    const { page } = await openLab(context)
    const r = await page.evaluate(
      async (text) => {
        const lab = window.__lab
        const book = lab.openBookForReading({ id: 'o', packageText: text }, 'flip')
        const urls = [...new Set(book.pages.flatMap((p) => [p.baseUrl, p.detailUrl]).filter((u) => u.startsWith('blob:')))]
        const ok = async (u) => {
          try {
            await (await fetch(u)).arrayBuffer()
            return true
          } catch {
            return false
          }
        }
        const before = await Promise.all(urls.map(ok))
        book.dispose()
        const afterDispose = await Promise.all(urls.map(ok))
        return { kind: book.kind, count: urls.length, before, afterDispose, pageCount: book.pageCount }
      },
      packageText('可释放', 3),
    )
    assert.equal(r.kind, 'image-book')
    assert.equal(r.pageCount, 3)
    assert.equal(r.count, 3)
    assert.deepEqual(r.before, [true, true, true])
    assert.deepEqual(r.afterDispose, [false, false, false])
  } finally {
    await context.close()
  }
})
