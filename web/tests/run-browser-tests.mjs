// Runs every tests/browser/*.browser.mjs file with node's test runner; arguments keep only the files whose
// names contain one of them (`node tests/run-browser-tests.mjs runtime-document shelf`).
// Wait ceilings scale with QV_TEST_TIME_SCALE (tests/time-scale.mjs).
import { spawnSync } from 'node:child_process'
import { readdirSync, readFileSync, rmSync } from 'node:fs'
import os from 'node:os'
import { fileURLToPath } from 'node:url'
import path from 'node:path'

const dir = path.join(path.dirname(fileURLToPath(import.meta.url)), 'browser')
const files = readdirSync(dir)
  .filter((f) => f.endsWith('.browser.mjs'))
  .filter((f) => process.argv.length <= 2 || process.argv.slice(2).some((part) => f.includes(part)))
  .sort()
  .map((f) => path.join(dir, f))
if (files.length === 0) {
  console.log('browser tests: none yet')
  process.exit(0)
}
// Two files at a time where there are cores for it: a file spends much of its time waiting on its page, and
// the files share nothing (free ports, their own temporary folders and browsers). On a small machine the
// software-rendered pages are CPU-bound, so a second file only adds contention to timing-sensitive steps.
const cores = Number(process.env.QV_JOBS) || os.availableParallelism()
const concurrency = cores >= 6 ? 2 : 1
// Many files test pages of the lab (tests/browser/lab), each the same build: it is built once here and each
// of them takes a copy of it (lab/build-lab.mjs).
const usesLab = files.some((f) => /\b(buildLab|useLab)\(/.test(readFileSync(f, 'utf8')))
const lab = usesLab ? await (await import('./browser/lab/build-lab.mjs')).prebuildLab() : null
let status = 1
try {
  const r = spawnSync(process.execPath, ['--test', `--test-concurrency=${concurrency}`, ...files], {
    stdio: 'inherit',
    env: { ...process.env, ...lab?.env },
  })
  status = r.status ?? 1
} finally {
  if (lab) rmSync(lab.dir, { recursive: true, force: true })
}
process.exit(status)
