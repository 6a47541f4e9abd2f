// Managing the cache from the settings: size, moving the root (which voids
// running writes), restoring the default, clearing, and moving the browser
// store's entries into the studio's folders once.
import { isObj } from '../bookfiles/packageText'
import { inStudioShell } from '../app/shellAccess'
import { sameCacheFolder } from './cachePaths'
import { FALLBACK_ROOT_LABEL, type OpenCacheInfo } from './openCacheModel'
import { invoke, num, state } from './openCacheState'
import { openCacheRoot } from './openCacheFiles'
import { saveCacheEntry } from './openCacheEntries'

export async function getOpenCacheInfo(): Promise<OpenCacheInfo> {
  if (inStudioShell()) {
    const root = await openCacheRoot()
    const stats = await invoke<unknown>('open_cache_stats', { root })
    const s = isObj(stats) ? stats : {}
    return { backend: 'file', root, entries: num(s.entries), bytes: num(s.bytes) }
  }
  return { backend: 'indexeddb', root: FALLBACK_ROOT_LABEL, entries: (await state.fallback.list()).length, bytes: 0 }
}

export const getDefaultOpenCacheRoot = () => invoke<string>('get_open_cache_default_root').then((r) => String(r))

export async function isDefaultOpenCacheRoot(): Promise<boolean> {
  if (!inStudioShell()) return true
  const [root, dflt] = await Promise.all([openCacheRoot(), getDefaultOpenCacheRoot()])
  return sameCacheFolder(root, dflt)
}

export async function moveOpenCacheRoot(newRoot: string): Promise<{ movedBytes: number; info: OpenCacheInfo }> {
  if (!inStudioShell()) throw new Error('浏览器预览环境不支持更换缓存位置。')
  while (state.move) await state.move.catch(() => {})
  const run = (async () => {
    state.generation += 1
    state.rootPromise = null
    const from = await openCacheRoot()
    let movedBytes = 0
    try {
      movedBytes = num(await invoke<unknown>('migrate_open_cache', { from, to: newRoot }))
    } catch (e) {
      console.warn('[open-cache] 缓存迁移失败，新位置将从空缓存开始。', e)
    }
    await invoke('set_open_cache_root', { path: newRoot })
    state.rootPromise = null
    return { movedBytes, info: await getOpenCacheInfo() }
  })()
  state.move = run
  try {
    return await run
  } finally {
    if (state.move === run) state.move = null
  }
}

export async function restoreDefaultOpenCacheRoot(): Promise<{ movedBytes: number; info: OpenCacheInfo }> {
  if (!inStudioShell()) throw new Error('浏览器预览环境不支持恢复默认缓存位置。')
  const dflt = await getDefaultOpenCacheRoot()
  if (await isDefaultOpenCacheRoot()) return { movedBytes: 0, info: await getOpenCacheInfo() }
  return moveOpenCacheRoot(dflt)
}

export async function clearOpenCacheEntries(): Promise<number> {
  if (inStudioShell()) return num(await invoke<unknown>('clear_open_cache', { root: await openCacheRoot() }))
  const n = (await state.fallback.list()).length
  await state.fallback.clear()
  return n
}

export async function migrateFallbackCache(): Promise<number> {
  if (!inStudioShell()) return 0
  try {
    const records = await state.fallback.list()
    if (!records.length) return 0
    for (const rec of records) if (!(await saveCacheEntry(rec))) return 0
    await state.fallback.clear()
    return records.length
  } catch (e) {
    console.warn('[open-cache] 旧缓存迁移失败，下次启动会重试。', e)
    return 0
  }
}
