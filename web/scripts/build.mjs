// Builds web/dist/, the studio's embedded asset tree: the studio application
// first (vite), then every runtime folder that has a build.mjs of its own.
import { spawnSync } from 'node:child_process'
import { existsSync, rmSync, writeFileSync } from 'node:fs'
import { fileURLToPath, pathToFileURL } from 'node:url'
import path from 'node:path'

const webRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
const dist = path.join(webRoot, 'dist')
rmSync(dist, { recursive: true, force: true })

function run(cmd, args) {
  const r = spawnSync(cmd, args, { cwd: webRoot, stdio: 'inherit' })
  if (r.status !== 0) {
    console.error(`build: ${cmd} ${args.join(' ')} failed`)
    process.exit(r.status ?? 1)
  }
}

run(process.execPath, [path.join(webRoot, 'node_modules/vite/bin/vite.js'), 'build', '--logLevel', 'warn'])

for (const folder of ['qv-3dbook-runtime', 'epub-runtime', 'pdf-runtime', 'pdf-viewer', 'office-cover', 'office-view']) {
  const script = path.join(webRoot, folder, 'build.mjs')
  if (existsSync(script)) {
    const mod = await import(pathToFileURL(script).href)
    await mod.build({ webRoot, dist })
  }
}
// Written last: scripts/run.sh skips the page build only over a finished tree.
writeFileSync(path.join(dist, '.qv-build-complete'), '')
console.log('build: web/dist ready')
