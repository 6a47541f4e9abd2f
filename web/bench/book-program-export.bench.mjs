// A 300-page book exported as a book program, split into its phases:
// front-end preparation (the 3D package laid out in Chromium), writes (base64
// of every file on the page side, then the files written to a staging folder)
// and pack (zeft-packer pack + verify, as zeft_export_finish runs them).
// Run from web/ after `npm run build` and a native build (test or release preset):
//   node bench/book-program-export.bench.mjs [pages]
import { spawnSync } from 'node:child_process'
import { cp, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises'
import { existsSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { randomBytes } from 'node:crypto'
import { deflateSync } from 'node:zlib'
import { launchBrowser, serveStatic, distRoot, webRoot } from '../tests/browser/harness.mjs'
import { buildLab } from '../tests/browser/lab/build-lab.mjs'

const pages = Number(process.argv[2] || 300)
const repo = path.resolve(webRoot, '..')
const toolchain = ['release', 'test', 'bench']
  .map((p) => path.join(repo, 'build', p, 'studio/resources/zeft'))
  .find((d) => existsSync(path.join(d, 'zeft-packer')))
if (!toolchain) throw new Error('no built zeft-packer: build the release or test preset first')

// A noisy PNG (it does not compress), about as large as a scanned page's base layer.
function noisePng(w, h) {
  const crc = (buf) => {
    let c = ~0
    for (const b of buf) {
      c ^= b
      for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1))
    }
    return ~c >>> 0
  }
  const chunk = (type, data) => {
    const t = Buffer.from(type)
    const len = Buffer.alloc(4)
    len.writeUInt32BE(data.length)
    const c = Buffer.alloc(4)
    c.writeUInt32BE(crc(Buffer.concat([t, data])))
    return Buffer.concat([len, t, data, c])
  }
  const ihdr = Buffer.alloc(13)
  ihdr.writeUInt32BE(w, 0)
  ihdr.writeUInt32BE(h, 4)
  ihdr[8] = 8
  ihdr[9] = 2
  const raw = Buffer.alloc((w * 3 + 1) * h)
  randomBytes(raw.length).copy(raw)
  for (let y = 0; y < h; y++) raw[y * (w * 3 + 1)] = 0
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 1 })),
    chunk('IEND', Buffer.alloc(0)),
  ])
}

const labDir = await buildLab(['app-lab'])
await cp(path.join(distRoot, 'qv-3dbook-runtime'), path.join(labDir, 'qv-3dbook-runtime'), { recursive: true })
const server = await serveStatic(labDir)
const browser = await launchBrowser({ webgl: false })
const work = await mkdtemp(path.join(tmpdir(), 'qv-bench-exe-'))
try {
  const png = noisePng(300, 420).toString('base64') // ~380 KB per page
  const entries = Array.from({ length: pages }, (_, i) => ({
    page: i + 1,
    basePath: `pages/p${i + 1}.png`,
    baseWidth: 300,
    baseHeight: 420,
  }))
  const record = {
    id: 'bench',
    title: '基准书',
    author: 'bench',
    packageText: JSON.stringify({
      magic: 'qv-3dbook-vyl',
      request: { sourceType: 'image-book', pdfImageManifest: { pageCount: pages, pages: entries } },
      files: entries.map((e) => ({ kind: 'page', fileName: e.basePath, mimeType: 'image/png', data: png })),
    }),
  }
  // The package text reaches the page over the network, as large texts do.
  await writeFile(path.join(labDir, 'bench-book.json'), record.packageText)
  delete record.packageText
  const page = await (await browser.newContext()).newPage()
  await page.addInitScript(() => {
    window.__qvFake = { shell: false }
  })
  await page.goto(`${server.url}/app-lab.html`)
  await page.waitForFunction(() => window.__labReady === true)
  const timing = await page.evaluate(async (record) => {
    record.packageText = await (await fetch('bench-book.json')).text()
    const t0 = performance.now()
    const built = await window.__exporting.buildFlipbookPackage(record, () => {}, { useCoverIcon: true })
    const t1 = performance.now()
    const enc = new TextEncoder()
    const encoded = built.files.map((f) => [f.path, window.__exporting.bytesToBase64(f.bytes ?? enc.encode(f.text))])
    const t2 = performance.now()
    window.__encoded = encoded
    return { prepMs: t1 - t0, encodeMs: t2 - t1, files: encoded.length, chars: encoded.reduce((n, [, b]) => n + b.length, 0) }
  }, record)
  // The staged project, written file by file as zeft_export_write does.
  const staging = path.join(work, 'web')
  let writeMs = 0
  for (let start = 0; start < timing.files; start += 20) {
    const batch = await page.evaluate(([a, b]) => window.__encoded.slice(a, b), [start, start + 20])
    const w0 = performance.now()
    for (const [rel, b64] of batch) {
      const file = path.join(staging, rel)
      await mkdir(path.dirname(file), { recursive: true })
      await writeFile(file, Buffer.from(b64, 'base64'))
    }
    writeMs += performance.now() - w0
  }
  const s0 = performance.now()
  spawnSync('sync')
  writeMs += performance.now() - s0
  const out = path.join(work, 'book.exe')
  const p0 = performance.now()
  const pack = spawnSync(path.join(toolchain, 'zeft-packer'), [
    'pack',
    '--input',
    staging,
    '--runner',
    path.join(toolchain, 'zeft-runner'),
    '--output',
    out,
  ])
  const verify = spawnSync(path.join(toolchain, 'zeft-packer'), ['verify', '--book', out])
  const packMs = performance.now() - p0
  if (pack.status !== 0 || verify.status !== 0) throw new Error(`pack failed: ${pack.stderr}${verify.stderr}`)
  const total = timing.prepMs + timing.encodeMs + writeMs + packMs
  const pct = (ms) => `${(ms / 1000).toFixed(2)} s (${Math.round((100 * ms) / total)} %)`
  console.log(`book program of ${pages} pages: ${timing.files} files, ${(timing.chars / 1e6).toFixed(1)} MB of base64`)
  console.log(`front-end preparation:  ${pct(timing.prepMs)}`)
  console.log(`writes (page base64):   ${pct(timing.encodeMs)}`)
  console.log(`writes (staging files): ${pct(writeMs)}`)
  console.log(`pack + verify:          ${pct(packMs)}`)
  console.log(`total:                  ${(total / 1000).toFixed(2)} s`)
} finally {
  await browser.close()
  await server.close()
  await rm(labDir, { recursive: true, force: true })
  await rm(work, { recursive: true, force: true })
}
