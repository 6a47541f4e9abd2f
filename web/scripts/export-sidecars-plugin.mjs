// The sidecars every exported folder carries (launchers, local preview
// servers, rights notice) ride inside the studio's own script as base64, the
// same bytes as in the runtime folder: `import sidecars from 'virtual:qv-export-sidecars'`.
import { existsSync, readFileSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const webRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
export const EXPORT_SIDECAR_FILES = ['启动3D预览.bat', 'serve-3d-preview.ps1', '版权声明.txt', '启动3D预览.sh', 'serve-3d-preview.py']
const id = 'virtual:qv-export-sidecars'

export function exportSidecars() {
  return {
    name: 'qv-export-sidecars',
    resolveId: (source) => (source === id ? '\0' + id : null),
    load(loaded) {
      if (loaded !== '\0' + id) return null
      const entries = EXPORT_SIDECAR_FILES.map((name) => {
        const file = path.join(webRoot, 'qv-3dbook-runtime', name)
        this.addWatchFile(file)
        return [name, existsSync(file) ? readFileSync(file).toString('base64') : '']
      })
      return `export default ${JSON.stringify(Object.fromEntries(entries))}`
    },
  }
}
