// A 300-page book exported as a book program, split into its phases:
// front-end preparation (the 3D package laid out by the export's own code in
// Chromium), writes (the files staged through the studio's real write bridge,
// as byte bodies, in a running studio) and pack (zeft_export_finish through
// the same bridge: zeft-packer pack + verify). Baseline: `dd` of the same
// number of bytes into the folder the staging lives in (fdatasync). Prints the
// bridge's MiB/s and the whole export's speed as a share of dd's; exits
// non-zero when the bridge stays under 100 MiB/s or the export under 0.1.
// Run from web/ after `npm run build` and a native build (test or release preset):
//   xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node bench/book-program-export.bench.mjs [pages]
import { spawnSync } from 'node:child_process'
import { cp, mkdtemp, rm, writeFile } from 'node:fs/promises'
import { existsSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { randomBytes } from 'node:crypto'
import { deflateSync } from 'node:zlib'
import { launchBrowser, serveStatic, distRoot, webRoot } from '../tests/browser/harness.mjs'
import { buildLab } from '../tests/browser/lab/build-lab.mjs'
import { makeHome, startStudio } from '../../tests/e2e/lib/studio.mjs'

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
    window.__built = built.files.map((f) => ({ path: f.path, bytes: f.bytes ?? enc.encode(f.text) }))
    return { prepMs: t1 - t0, files: window.__built.length, bytes: window.__built.reduce((n, f) => n + f.bytes.length, 0) }
  }, record)
  // The files go to the studio page in slices (untimed), as base64 through the driver.
  const home = makeHome('export-bench')
  const studio = await startStudio(home, { name: 'book-program-export-bench' })
  try {
    await studio.session.execute('function () { window.__benchFiles = [] }')
    for (let start = 0; start < timing.files; start += 40) {
      const slice = await page.evaluate(
        ([a, b]) => window.__built.slice(a, b).map((f) => [f.path, window.__exporting.bytesToBase64(f.bytes)]),
        [start, start + 40],
      )
      await studio.session.execute(
        `function (slice) { for (const [p, b] of slice) window.__benchFiles.push({ path: p, bytes: Uint8Array.from(atob(b), (c) => c.charCodeAt(0)) }) }`,
        slice,
      )
    }
    const output = path.join(home.files, 'book.exe')
    // In the studio: the batches and byte bodies the export makes (see sessionWrites.ts), then the pack.
    const r = await studio.session.executeAsync(
      `async function (output) {
        const files = window.__benchFiles
        const call = async (cmd, args) => {
          const e = JSON.parse(await window.__qvShell.post({ kind: 'invoke', cmd, args }))
          if (!e.ok) throw new Error(e.error)
          return e.value
        }
        const body = (session, batch) => {
          const utf8 = new TextEncoder()
          const s = utf8.encode(session)
          const paths = batch.map((f) => utf8.encode(f.path))
          let size = 12 + s.length
          batch.forEach((f, i) => (size += 8 + paths[i].length + f.bytes.length))
          const buffer = new ArrayBuffer(size)
          const out = new Uint8Array(buffer), view = new DataView(buffer)
          out.set([0x51, 0x56, 0x57, 0x31])
          let at = 4
          const put = (b) => { view.setUint32(at, b.length, true); out.set(b, at + 4); at += 4 + b.length }
          put(s)
          view.setUint32(at, batch.length, true)
          at += 4
          batch.forEach((f, i) => { put(paths[i]); put(f.bytes) })
          return buffer
        }
        const batches = []
        let cur = [], bytes = 0
        for (const f of files) {
          if (cur.length >= 1024 || (cur.length && bytes + f.bytes.length > 16 * 1048576)) { batches.push(cur); cur = []; bytes = 0 }
          cur.push(f); bytes += f.bytes.length
        }
        if (cur.length) batches.push(cur)
        const t0 = performance.now()
        const session = await call('zeft_export_start', { title: 'bench' })
        for (const batch of batches) {
          const e = JSON.parse(await window.__qvShell.postBytes('zeft_export_write_frames', body(session, batch)))
          if (!e.ok) throw new Error(e.error)
        }
        const t1 = performance.now()
        await call('zeft_export_finish', { session, outputPath: output })
        const t2 = performance.now()
        return { writeMs: t1 - t0, packMs: t2 - t1, calls: batches.length }
      }`,
      output,
    )
    if (!existsSync(output)) throw new Error('no book program written')
    // dd of as many bytes into the folder the staging lives in.
    const source = path.join(home.root, 'run', 'dd-source.bin')
    await writeFile(source, randomBytes(timing.bytes))
    const target = path.join(home.root, 'run', 'dd-target.bin')
    const d0 = performance.now()
    const dd = spawnSync('dd', [`if=${source}`, `of=${target}`, 'bs=4M', 'conv=fdatasync'])
    const ddMs = performance.now() - d0
    if (dd.status !== 0) throw new Error(`dd failed: ${dd.stderr}`)
    const mib = timing.bytes / 1048576
    const total = timing.prepMs + r.writeMs + r.packMs
    const pct = (ms) => `${(ms / 1000).toFixed(2)} s (${Math.round((100 * ms) / total)} %)`
    const ddRate = mib / (ddMs / 1000)
    const bridgeRate = mib / (r.writeMs / 1000)
    const exportRate = mib / (total / 1000)
    console.log(`book program of ${pages} pages: ${timing.files} files, ${mib.toFixed(1)} MiB, ${r.calls} write calls`)
    console.log(`front-end preparation (Chromium): ${pct(timing.prepMs)}`)
    console.log(`writes through the studio bridge: ${pct(r.writeMs)}, ${bridgeRate.toFixed(1)} MiB/s`)
    console.log(`pack + verify (zeft_export_finish): ${pct(r.packMs)}`)
    console.log(`total: ${(total / 1000).toFixed(2)} s, ${exportRate.toFixed(1)} MiB/s; dd bs=4M conv=fdatasync ${ddRate.toFixed(1)} MiB/s`)
    console.log(`ratio to dd: bridge ${(bridgeRate / ddRate).toFixed(3)}, whole export ${(exportRate / ddRate).toFixed(3)} (goal >= 0.1)`)
    if (bridgeRate < 100 || exportRate / ddRate < 0.1) {
      console.log('goal missed')
      process.exitCode = 1
    }
  } finally {
    await studio.stop()
    home.dispose()
  }
} finally {
  await browser.close()
  await server.close()
  await rm(labDir, { recursive: true, force: true })
  await rm(work, { recursive: true, force: true })
}
