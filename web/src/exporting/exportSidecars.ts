// The files every folder package carries at its top level.
import sidecars from 'virtual:qv-export-sidecars'
import { base64ToBytes } from '../bookfiles/base64'
import type { ExportFile } from './exportWriter'

export const EXPORT_SIDECAR_NAMES = ['启动3D预览.bat', 'serve-3d-preview.ps1', '版权声明.txt', '启动3D预览.sh', 'serve-3d-preview.py']

export function loadExportSidecars(source: Record<string, string> = sidecars): ExportFile[] {
  return EXPORT_SIDECAR_NAMES.map((name) => {
    const data = source[name] ?? ''
    const bytes = data ? base64ToBytes(data) : new Uint8Array(0)
    if (!bytes.length) throw new Error(`导出附带文件 ${name} 缺失，请把它放回书架软件的构建（qv-3dbook-runtime/${name}）后重新构建。`)
    return { path: name, bytes }
  })
}
