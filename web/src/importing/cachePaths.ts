// Whether two cache roots name one folder. Only the file system can tell (case
// matters on these file systems, links and ".." may lead to the same place), so
// the studio's native side answers; the text comparison without case folding
// is the fall-back when it cannot be asked.
import { inStudioShell, shell } from '../app/shellAccess'

/** The path with "\" as "/" and without trailing separators; letter case kept. */
export function normalizedPathText(path: string): string {
  const s = String(path ?? '')
    .trim()
    .replace(/\\/g, '/')
  const trimmed = s.replace(/\/+$/, '')
  return trimmed || (s.startsWith('/') ? '/' : '')
}

export async function sameCacheFolder(a: string, b: string): Promise<boolean> {
  if (normalizedPathText(a) === normalizedPathText(b)) return true
  if (!inStudioShell()) return false
  try {
    return (await shell().invoke<unknown>('open_cache_same_folder', { from: a, to: b })) === true
  } catch {
    return false
  }
}
