// Hostile books imported through the real studio: a CBZ whose first page and an
// EPUB whose package document each inflate to 1 GiB from about a megabyte, a Word
// file whose style part hides 1 GiB behind a 2 KiB claim, an FB2 of under a kilobyte whose nested internal entities the engine's XML
// parser would expand without end, and a MOBI of a few hundred bytes whose text (a HUFF dictionary entry nested
// thirty times) decodes to 64 GiB. Each is refused with its own clear message,
// nothing lands on the shelf, the page keeps answering, and the page process's
// memory stays near where it was.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { createDeflateRaw, crc32 } from 'node:zlib'
import { childrenOf, comm } from '../lib/procstat.mjs'
import { withStudio } from '../lib/studio.mjs'
import { huffBombMobi } from '../../../web/tests/browser/fixtures/mobi-fixtures.mjs'

const GiB = 1024 * 1024 * 1024

/** A raw deflate stream of `size` zero bytes, made in pieces so the zeros are never held at once. */
async function deflatedZeros(size) {
  const deflate = createDeflateRaw({ level: 9 })
  const parts = []
  deflate.on('data', (d) => parts.push(d))
  const done = new Promise((resolve, reject) => deflate.on('end', resolve).on('error', reject))
  const block = Buffer.alloc(16 * 1024 * 1024)
  let crc = 0
  for (let left = size; left > 0; left -= block.length) {
    const piece = left >= block.length ? block : block.subarray(0, left)
    crc = crc32(piece, crc)
    if (!deflate.write(piece)) await new Promise((r) => deflate.once('drain', r))
  }
  deflate.end()
  await done
  return { data: Buffer.concat(parts), crc, size }
}

/** A zip of the given entries; `inflated` entries carry their deflated data with their checksums and true sizes unless `declared` says otherwise. */
function zipOf(entries) {
  const locals = []
  const centrals = []
  let offset = 0
  for (const e of entries) {
    const name = Buffer.from(e.name)
    const stored = !e.inflated
    const data = stored ? Buffer.from(e.text) : e.inflated.data
    const crc = stored ? crc32(data) : e.inflated.crc
    // A crafted entry may claim less than it holds.
    const size = e.declared ?? (stored ? data.length : e.inflated.size)
    const head = Buffer.alloc(30)
    head.writeUInt32LE(0x04034b50, 0)
    head.writeUInt16LE(20, 4)
    head.writeUInt16LE(stored ? 0 : 8, 8)
    head.writeUInt32LE(crc, 14)
    head.writeUInt32LE(data.length, 18)
    head.writeUInt32LE(size, 22)
    head.writeUInt16LE(name.length, 26)
    const central = Buffer.alloc(46)
    central.writeUInt32LE(0x02014b50, 0)
    central.writeUInt16LE(20, 4)
    central.writeUInt16LE(20, 6)
    central.writeUInt16LE(stored ? 0 : 8, 10)
    central.writeUInt32LE(crc, 16)
    central.writeUInt32LE(data.length, 20)
    central.writeUInt32LE(size, 24)
    central.writeUInt16LE(name.length, 28)
    central.writeUInt32LE(offset, 42)
    locals.push(head, name, data)
    centrals.push(central, name)
    offset += head.length + name.length + data.length
  }
  const dir = Buffer.concat(centrals)
  const end = Buffer.alloc(22)
  end.writeUInt32LE(0x06054b50, 0)
  end.writeUInt16LE(entries.length, 8)
  end.writeUInt16LE(entries.length, 10)
  end.writeUInt32LE(dir.length, 12)
  end.writeUInt32LE(offset, 16)
  return Buffer.concat([...locals, dir, end])
}

// Ten levels of ten: 10^9 copies once expanded.
function entityFb2() {
  let decl = '<!ENTITY l0 "lol">'
  for (let i = 1; i <= 9; i++) decl += `<!ENTITY l${i} "${`&l${i - 1};`.repeat(10)}">`
  return `<?xml version="1.0" encoding="utf-8"?><!DOCTYPE FictionBook [${decl}]><FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0"><description><title-info><book-title>&l9;</book-title></title-info></description><body><section><p>&l9;</p></section></body></FictionBook>`
}

/** Resident memory of the studio's web page process, in MiB (0 when not found). */
function pageProcessMiB(studio) {
  const seen = new Set()
  const queue = [...studio.driverChildren()]
  while (queue.length) {
    const pid = queue.shift()
    if (seen.has(pid)) continue
    seen.add(pid)
    if (comm(pid).startsWith('WebKitWebProces')) {
      const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))
      return m ? Number(m[1]) / 1024 : 0
    }
    queue.push(...childrenOf(pid))
  }
  return 0
}

test('bomb archives, an entity FB2 and a MOBI text bomb are refused with a clear message; the page stays responsive', async () => {
  await withStudio('hostile-imports', {}, async (studio, home) => {
    const { session } = studio
    const zeros = await deflatedZeros(GiB)
    const files = [
      { file: path.join(home.files, 'laughs.fb2'), bytes: Buffer.from(entityFb2()), message: '书中的 XML 声明了实体（可能是实体炸弹），已拒绝打开。' },
      {
        file: path.join(home.files, 'bomb.cbz'),
        bytes: zipOf([{ name: '001.png', inflated: zeros }, { name: '002.png', text: 'x' }]),
        message: '书中的“001.png”解压后超过安全上限（64 MB），已拒绝打开。',
      },
      {
        file: path.join(home.files, 'bomb.epub'),
        bytes: zipOf([
          { name: 'mimetype', text: 'application/epub+zip' },
          {
            name: 'META-INF/container.xml',
            text: '<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile full-path="content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>',
          },
          { name: 'content.opf', inflated: zeros },
        ]),
        message: '书中的“content.opf”解压后超过安全上限（8 MB），已拒绝打开。',
      },
      {
        // A Word file whose style part claims 2 KiB and holds 1 GiB: inflation stops at the claim.
        file: path.join(home.files, 'styles.docx'),
        bytes: zipOf([
          { name: '[Content_Types].xml', text: '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>' },
          { name: 'word/document.xml', text: '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"/>' },
          { name: 'word/styles.xml', inflated: zeros, declared: 2048 },
        ]),
        message: '书中的压缩内容已损坏：“word/styles.xml”的大小或校验值与记录不符。',
      },
      { file: path.join(home.files, 'bomb.mobi'), bytes: Buffer.from(huffBombMobi(30)), message: '书中的“TEXT”解压后超过安全上限（32 MB），已拒绝打开。' },
    ]
    assert.ok(files[0].bytes.length < 1024, 'the FB2 is under a kilobyte')
    assert.ok(files[1].bytes.length < 2 * 1024 * 1024, `the CBZ is small (${files[1].bytes.length} bytes)`)
    assert.ok(files[4].bytes.length < 2048, `the MOBI is small (${files[4].bytes.length} bytes)`)
    let before = 0
    for (const [i, { file, bytes, message }] of files.entries()) {
      // The import code loads on first use: memory is compared from after the first refusal on.
      if (i === 1) before = pageProcessMiB(studio)
      writeFileSync(file, bytes)
      await session.sendKeys('[data-testid="book-file-input"]', file)
      const error = await session.waitFor(() => document.querySelector('[data-testid="import-error"] p')?.textContent ?? null, {
        timeout: 180_000,
        what: `the refusal of ${path.basename(file)}`,
      })
      assert.ok(error.includes(message), `${path.basename(file)}: ${error}`)
      await session.waitFor(() => !document.querySelector('[data-testid="import-overlay"]'), { timeout: 30_000, what: 'the import overlay gone' })
      await studio.shot(`refused-${path.extname(file).slice(1)}`)
      // The page answers a timer round trip at once, not after an inflation or expansion ends.
      const answered = await session.executeAsync(`function () { return new Promise((r) => setTimeout(() => r(true), 0)) }`)
      assert.equal(answered, true)
      await session.execute(() => document.querySelector('[data-testid="import-error"] button').click())
      await session.waitFor(() => !document.querySelector('[data-testid="import-error"]'), { timeout: 30_000, what: 'the notice closed' })
    }
    const books = await session.execute(() => document.getElementById('app')._vnode.component.exposed.shelfState().pages.flat().length)
    assert.equal(books, 0, 'no refused book is on the shelf')
    const after = pageProcessMiB(studio)
    console.log(`page process memory: ${before.toFixed(0)} MiB before the archive bombs, ${after.toFixed(0)} MiB after`)
    if (before > 0) assert.ok(after < before + 200, `memory back near where it was (${before.toFixed(0)} → ${after.toFixed(0)} MiB)`)
  })
})
