// Paths inside an exported archive or folder, one per file, never two alike.
import { normalizeExportPath } from './exportableBook'

/**
 * The normalised path (index.html when nothing is left), or, when that is taken,
 * "{stem}-2.{ext}", "{stem}-3.{ext}"… with the extension lower-cased. Records the answer in `taken`.
 */
export function uniqueArchivePath(fileName: unknown, taken: Set<string>): string {
  const path = normalizeExportPath(fileName) || 'index.html'
  let chosen = path
  if (taken.has(chosen)) {
    const dot = path.lastIndexOf('.')
    const hasExt = dot > path.lastIndexOf('/') + 1
    const stem = hasExt ? path.slice(0, dot) : path
    const ext = hasExt ? path.slice(dot + 1).toLowerCase() : ''
    for (let n = 2; taken.has(chosen); n++) chosen = ext ? `${stem}-${n}.${ext}` : `${stem}-${n}`
  }
  taken.add(chosen)
  return chosen
}
