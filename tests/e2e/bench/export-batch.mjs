// Benchmark (not part of the test run): staging a reader package folder in the
// real studio, one bridge call per file against the batched calls the export
// now makes. The PDF reader package of a generated PDF is laid out by the
// studio's own export code in Chromium (its files and the calls it makes are
// recorded); then, in one studio, the same files are written through the
// page's bridge both ways, alternating, and each staging is committed to a
// folder, with a progress line per call as the export dialog shows. Prints
// the calls, each run's time and the ratio, and checks that both folders hold
// the same bytes as the package.
// Run from the repository after `npm run build` in web/ and a native build:
//   xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node tests/e2e/bench/export-batch.mjs [rounds]
import { cp, mkdtemp, readFile, readdir, rm } from 'node:fs/promises'
import { existsSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { makeHome, startStudio } from '../lib/studio.mjs'
import { launchBrowser, serveStatic, distRoot } from '../../../web/tests/browser/harness.mjs'
import { buildLab } from '../../../web/tests/browser/lab/build-lab.mjs'
import { pdfFixtures } from '../../../web/tests/browser/fixtures/pdf-fixtures.mjs'

const ROUNDS = Number(process.argv[2]) || 3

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
} finally {
  await studio.stop()
  home.dispose()
  await rm(outDir, { recursive: true, force: true })
}
