// The native folder picker: the chosen folder's files, read through the
// shell's local-file scheme, as one folder file set.
import { shell } from '../app/shellAccess'
import { assetUrlOfPath } from './htmlUnpack'

export const EMPTY_FOLDER = '所选文件夹中没有可读取的文件。'

export async function pickHtmlFolder(): Promise<File[] | null> {
  const chosen = await shell().folderDialog?.({ title: '选择电子书文件夹' })
  if (!chosen) return null
  const root = chosen.trim().replace(/[\\/]+$/, '')
  const paths = await shell().invoke<string[]>('list_directory_files', { root })
  if (!Array.isArray(paths) || paths.length === 0) throw new Error(EMPTY_FOLDER)
  const folder = root.split(/[\\/]/).filter(Boolean).pop() || 'folder'
  const files: File[] = []
  for (const path of paths) {
    try {
      const answer = await fetch(assetUrlOfPath(`${root}/${path}`))
      if (!answer.ok) continue
      const name = path.split('/').pop() || path
      const file = new File([await answer.blob()], name, { type: answer.headers.get('content-type') ?? '' })
      Object.defineProperty(file, 'webkitRelativePath', { value: `${folder}/${path}` })
      files.push(file)
    } catch {
      /* an unreadable file is skipped */
    }
  }
  if (files.length === 0) throw new Error(EMPTY_FOLDER)
  return files
}
