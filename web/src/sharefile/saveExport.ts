// Saving a finished export: to the path chosen in the studio's save dialog, or
// through the web view's download outside the studio.
import { bytesToBase64 } from '../bookfiles/base64'
import { inStudioShell, shell, type SaveDialogFilter } from '../app/shellAccess'
import { formatMessage } from '../bookfiles/packageText'

let exportTargetPath = ''
let lastSavedPath = ''

export function setExportTargetPath(path: string | null | undefined): void {
  exportTargetPath = typeof path === 'string' ? path.trim() : ''
}

export function getLastSavedPath(): string {
  return lastSavedPath
}

export function triggerBrowserDownload(fileName: string, blob: Blob): void {
  const url = URL.createObjectURL(blob)
  const link = document.createElement('a')
  link.href = url
  link.download = fileName
  link.style.display = 'none'
  document.body.appendChild(link)
  link.click()
  setTimeout(() => {
    URL.revokeObjectURL(url)
    link.remove()
  }, 60_000)
}

export async function saveExportBytes(fileName: string, bytes: Uint8Array, mimeType = 'application/octet-stream'): Promise<string> {
  if (exportTargetPath) {
    const saved = await shell().invoke<string>('save_exported_file', { path: exportTargetPath, dataBase64: bytesToBase64(bytes) })
    lastSavedPath = String(saved ?? '')
    return lastSavedPath
  }
  triggerBrowserDownload(fileName, new Blob([bytes as BlobPart], { type: mimeType || 'application/octet-stream' }))
  lastSavedPath = ''
  return formatMessage('浏览器下载：{0}', fileName)
}

export async function chooseExportSavePath(title: string, defaultFileName: string, filters: SaveDialogFilter[]): Promise<string | null> {
  if (!inStudioShell()) return null
  try {
    const chosen = await shell().saveDialog({ title: title || '选择导出位置', defaultPath: defaultFileName, filters })
    const path = typeof chosen === 'string' ? chosen.trim() : ''
    return path || null
  } catch {
    return null
  }
}
