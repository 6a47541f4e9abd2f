// Benchmark (not part of the test run): staging a reader package folder in the
// real studio, one bridge call per file against the batched calls the export
// now makes. The PDF reader package of a generated PDF is laid out by the
// studio's own export code in Chromium (its files and the calls it makes are
// recorded); then, in one studio, the same files are written through the
// page's bridge both ways, alternating, and each staging is committed to a
// folder, with a progress line per call as the export dialog shows. Prints
// the calls, each run's time and the ratio, and checks that both folders hold
// the same bytes as the package.
// Then the bridge's throughput: about 120 MiB of page-image-like files (random
// bytes, 400 KiB each, some of 2 MiB) staged through the studio's real bridge
// as the pages did before (base64 in JSON batches) and as they do now (raw
// byte bodies), against `dd` of the same bytes into the same folder the
// staging lives in. Prints MiB/s and the ratios; exits non-zero when the byte
// bodies stay under 100 MiB/s.
// Run from the repository after `npm run build` in web/ and a native build:
//   xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node tests/e2e/bench/export-batch.mjs [rounds] [MiB]
import { cp, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises'
import { existsSync } from 'node:fs'
import { spawnSync } from 'node:child_process'
import { randomBytes } from 'node:crypto'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { makeHome, startStudio } from '../lib/studio.mjs'
import { launchBrowser, serveStatic, distRoot } from '../../../web/tests/browser/harness.mjs'
import { buildLab } from '../../../web/tests/browser/lab/build-lab.mjs'
import { pdfFixtures } from '../../../web/tests/browser/fixtures/pdf-fixtures.mjs'

const ROUNDS = Number(process.argv[2]) || 3
const THROUGHPUT_MIB = Number(process.argv[3]) || 120

// 1. The package as the export lays it out, and the write calls it makes.
async function packageInChromium() {
  if (!existsSync(path.join(distRoot, 'pdf-runtime/runtime-manifest.json'))) throw new Error('no pdf-runtime in web/dist: run npm run build')
  const labDir = await buildLab(['app-lab'])
  await cp(path.join(distRoot, 'pdf-runtime'), path.join(labDir, 'pdf-runtime'), { recursive: true })
  const server = await serveStatic(labDir)
  const browser = await launchBrowser({ webgl: false })
  try {
    const page = await browser.newPage()
    await page.addInitScript(() => {
      window.__qvFake = { shell: true }
      const staged = { files: {}, calls: [] }
      window.__staged = staged
      window.__qvInvoke = async (command, args = {}) => {
        if (command === 'zeft_export_write') {
          staged.files[args.path] = args.dataBase64
          staged.calls.push([args.path])
        }
        if (command === 'zeft_export_write_batch') {
          args.paths.forEach((p, i) => (staged.files[p] = args.dataBase64[i]))
          staged.calls.push(args.paths)
        }
        if (command === 'zeft_export_start') return 's'
        if (command === 'zeft_export_commit_directory') return `${args.targetDir}/${args.folderName}`
        return null
      }
    })
    await page.goto(`${server.url}/app-lab.html`)
    await page.waitForFunction(() => window.__labReady === true)
    const pdf = Buffer.from(pdfFixtures().outline).toString('base64')
    const record = {
      id: 'p1',
      title: 'Bench',
      packageText: JSON.stringify({
        magic: 'qv-3dbook-vyl',
        request: { sourceType: 'pdf', pdfSource: { assetPath: 'report.pdf' }, pdfImageManifest: { pageCount: 3 } },
        files: [{ kind: 'pdf-source', fileName: 'report.pdf', mimeType: 'application/pdf', data: pdf }],
      }),
    }
    return await page.evaluate(async (record) => {
      window.__exporting.setExportFolder('/out')
      await window.__exporting.exportPdfReaderPackage(record, () => {}, { useCoverIcon: false })
      return window.__staged
    }, record)
  } finally {
    await browser.close()
    await server.close()
    await rm(labDir, { recursive: true, force: true })
  }
}

async function readTree(root) {
  const out = {}
  const walk = async (dir) => {
    for (const e of await readdir(dir, { withFileTypes: true })) {
      const full = path.join(dir, e.name)
      if (e.isDirectory()) await walk(full)
      else out[path.relative(root, full)] = (await readFile(full)).toString('base64')
    }
  }
  await walk(root)
  return out
}

// 2. The same files through the studio's bridge, one call per file or as recorded.
// Like the export dialog, each call shows a progress line and bar first: the
// page paints between calls, which is where one call per file loses its time
// (a bare round trip costs a few milliseconds).
const stageInStudio = `async function (files, calls, outDir, name) {
  const post = async (cmd, args) => {
    const envelope = JSON.parse(await window.__qvShell.post({ kind: 'invoke', cmd, args }))
    if (!envelope.ok) throw new Error(envelope.error)
    return envelope.value
  }
  const panel = document.body.appendChild(document.createElement('div'))
  panel.style.cssText = 'position:fixed;left:30%;top:40%;width:40%;padding:16px;background:#fff;color:#222;z-index:99999'
  const line = panel.appendChild(document.createElement('p'))
  const bar = panel.appendChild(document.createElement('div'))
  bar.style.cssText = 'height:6px;background:#36c;width:0'
  const total = calls.reduce((n, c) => n + c.length, 0)
  let done = 0
  const t0 = performance.now()
  try {
    const session = await post('zeft_export_start', { title: name })
    for (const paths of calls) {
      line.textContent = '正在写入 ' + paths[0]
      bar.style.width = (100 * done) / total + '%'
      if (paths.length === 1) await post('zeft_export_write', { session, path: paths[0], dataBase64: files[paths[0]] })
      else await post('zeft_export_write_batch', { session, paths, dataBase64: paths.map((p) => files[p]) })
      done += paths.length
    }
    const folder = await post('zeft_export_commit_directory', { session, targetDir: outDir, folderName: name })
    return { ms: performance.now() - t0, folder }
  } finally {
    panel.remove()
  }
}`

const staged = await packageInChromium()
const paths = Object.keys(staged.files)
const bytes = Object.values(staged.files).reduce((n, b64) => n + Buffer.from(b64, 'base64').length, 0)
const single = paths.map((p) => [p])
console.log(`PDF reader package: ${paths.length} files, ${(bytes / 1048576).toFixed(2)} MiB; one per call: ${single.length} calls, batched: ${staged.calls.length} calls`)

const home = makeHome('export-batch-bench')
const outDir = await mkdtemp(path.join(tmpdir(), 'qv-export-batch-'))
const studio = await startStudio(home, { name: 'export-batch-bench' })
try {
  const times = { single: [], batched: [] }
  for (let round = 1; round <= ROUNDS; round++) {
    for (const [mode, calls] of [
      ['single', single],
      ['batched', staged.calls],
    ]) {
      const r = await studio.session.executeAsync(stageInStudio, staged.files, calls, outDir, `${mode}-${round}`)
      times[mode].push(r.ms)
      const written = await readTree(r.folder)
      const same = Object.keys(written).length === paths.length && paths.every((p) => written[p] === staged.files[p])
      if (!same) throw new Error(`${mode} round ${round}: the folder differs from the package`)
      console.log(`round ${round} ${mode.padEnd(7)} ${(r.ms / 1000).toFixed(2)} s (folder identical to the package)`)
    }
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
  const s = median(times.single)
  const b = median(times.batched)
  console.log(`median: one per call ${(s / 1000).toFixed(2)} s, batched ${(b / 1000).toFixed(2)} s, ratio ${(s / b).toFixed(1)}x`)
  await throughput(studio)
} finally {
  await studio.stop()
  home.dispose()
  await rm(outDir, { recursive: true, force: true })
}

// 3. Throughput of the write bridge. The files are made in the page (random, so
// nothing compresses them on the way); each run stages all of them into a fresh
// session, then cancels it. Timed: from the first call to the last answer,
// including the page's own encoding (base64 or the byte body).
async function throughput(studio) {
  const setup = `async function (mib) {
    const sizes = []
    for (let left = mib * 1048576, i = 0; left > 0; i++) {
      const n = Math.min(left, i % 10 === 9 ? 2 * 1048576 : 400 * 1024)
      sizes.push(n)
      left -= n
    }
    window.__benchFiles = sizes.map((n, i) => {
      const bytes = new Uint8Array(n)
      for (let at = 0; at < n; at += 65536) crypto.getRandomValues(bytes.subarray(at, Math.min(n, at + 65536)))
      return { path: 'assets/pages/p' + i + '.bin', bytes }
    })
    return sizes
  }`
  const run = `async function (mode) {
    const post = async (message) => {
      const envelope = JSON.parse(await window.__qvShell.post(message))
      if (!envelope.ok) throw new Error(envelope.error)
      return envelope.value
    }
    const invoke = (cmd, args) => post({ kind: 'invoke', cmd, args })
    // The batching the pages used with JSON calls (4 MiB, 256 files, a 1 MiB file alone) and with byte bodies (16 MiB, 1024 files).
    const plan = (files, maxBytes, maxFiles, aloneFrom) => {
      const out = []
      let cur = [], bytes = 0
      for (const f of files) {
        if (f.bytes.length >= aloneFrom) { if (cur.length) out.push(cur); out.push([f]); cur = []; bytes = 0; continue }
        if (cur.length >= maxFiles || (cur.length && bytes + f.bytes.length > maxBytes)) { out.push(cur); cur = []; bytes = 0 }
        cur.push(f); bytes += f.bytes.length
      }
      if (cur.length) out.push(cur)
      return out
    }
    const b64 = (bytes) => {
      if (typeof bytes.toBase64 === 'function') return bytes.toBase64()
      let out = ''
      for (let i = 0; i < bytes.length; i += 32769) out += btoa(String.fromCharCode(...bytes.subarray(i, i + 32769)))
      return out
    }
    const frames = (session, batch) => {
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
    const files = window.__benchFiles
    const session = await invoke('zeft_export_start', { title: 'bridge-' + mode })
    const t0 = performance.now()
    if (mode === 'json') {
      for (const batch of plan(files, 4 * 1048576, 256, 1048576)) {
        if (batch.length === 1) await invoke('zeft_export_write', { session, path: batch[0].path, dataBase64: b64(batch[0].bytes) })
        else await invoke('zeft_export_write_batch', { session, paths: batch.map((f) => f.path), dataBase64: batch.map((f) => b64(f.bytes)) })
      }
    } else {
      for (const batch of plan(files, 16 * 1048576, 1024, 16 * 1048576))
        { const e = JSON.parse(await window.__qvShell.postBytes("zeft_export_write_frames", frames(session, batch))); if (!e.ok) throw new Error(e.error) }
    }
    const ms = performance.now() - t0
    // The bench counts the files in the session's folder before it cancels the session.
    return { ms, session }
  }`
  const sizes = await studio.session.executeAsync(setup, THROUGHPUT_MIB)
  const total = sizes.reduce((a, b) => a + b, 0)
  const mib = total / 1048576
  const staging = path.join(studio.home.root, 'run')
  // The same bytes for dd: random, written once to a source file (then in the page cache).
  const source = path.join(staging, 'dd-source.bin')
  await writeFile(source, randomBytes(total))
  const dd = () => {
    const target = path.join(staging, 'dd-target.bin')
    const t0 = process.hrtime.bigint()
    const r = spawnSync('dd', [`if=${source}`, `of=${target}`, 'bs=4M', 'conv=fdatasync'], { encoding: 'utf8' })
    if (r.status !== 0) throw new Error(`dd failed: ${r.stderr}`)
    const ms = Number(process.hrtime.bigint() - t0) / 1e6
    spawnSync('rm', ['-f', target])
    return ms
  }
  const ddNoSync = () => {
    const target = path.join(staging, 'dd-target.bin')
    const t0 = process.hrtime.bigint()
    const r = spawnSync('dd', [`if=${source}`, `of=${target}`, 'bs=4M'], { encoding: 'utf8' })
    if (r.status !== 0) throw new Error(`dd failed: ${r.stderr}`)
    const ms = Number(process.hrtime.bigint() - t0) / 1e6
    spawnSync('rm', ['-f', target])
    return ms
  }
  const times = { json: [], frames: [], dd: [], ddNoSync: [] }
  const stagingFiles = async (session) => {
    const dir = path.join(staging, 'qv-tmp', 'qv-bookshelf-zeft', session, 'web', 'assets', 'pages')
    return existsSync(dir) ? (await readdir(dir)).length : -1
  }
  for (let round = 1; round <= ROUNDS; round++) {
    const order = round % 2 ? ['json', 'frames', 'dd', 'ddNoSync'] : ['ddNoSync', 'dd', 'frames', 'json']
    for (const mode of order) {
      if (mode === 'dd') { times.dd.push(dd()); continue }
      if (mode === 'ddNoSync') { times.ddNoSync.push(ddNoSync()); continue }
      const r = await studio.session.executeAsync(run, mode)
      const staged = await stagingFiles(r.session)
      if (staged !== sizes.length) console.log(`  (${mode}: ${staged} of ${sizes.length} files found in the staging folder)`)
      await studio.session.executeAsync(`async function (session) { await window.__qvShell.post({ kind: 'invoke', cmd: 'zeft_export_cancel', args: { session } }) }`, r.session)
      times[mode].push(r.ms)
    }
  }
  await rm(source, { force: true })
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
  const rate = (ms) => mib / (ms / 1000)
  const [j, f, d, dn] = [median(times.json), median(times.frames), median(times.dd), median(times.ddNoSync)]
  console.log(`bridge throughput: ${sizes.length} files, ${mib.toFixed(0)} MiB, median of ${ROUNDS}`)
  console.log(`  base64 in JSON batches (before): ${rate(j).toFixed(1)} MiB/s (${(j / 1000).toFixed(2)} s)`)
  console.log(`  raw byte bodies (now):           ${rate(f).toFixed(1)} MiB/s (${(f / 1000).toFixed(2)} s)`)
  console.log(`  dd bs=4M conv=fdatasync:         ${rate(d).toFixed(1)} MiB/s; dd without sync: ${rate(dn).toFixed(1)} MiB/s`)
  console.log(`  ratio to dd (fdatasync): before ${(d / j).toFixed(3)}, now ${(d / f).toFixed(3)}; speed-up ${(j / f).toFixed(1)}x`)
  if (rate(f) < 100) {
    console.log('goal missed: the write bridge moves under 100 MiB/s')
    process.exitCode = 1
  }
}
