// Cache entries: written as a folder (pages or file, cover, entry.json last),
// read back whole, or kept in the browser store outside the studio.
import { isObj, type Obj } from '../bookfiles/packageText'
import { inStudioShell } from '../app/shellAccess'
import {
  CACHE_ENTRY_VERSION,
  CacheRootChangedError,
  cacheEntryFolder,
  imageMimeForExt,
  type CacheEntry,
  type CacheMeta,
  type FileCacheEntry,
  type FlipCacheEntry,
  type FlipCachePage,
} from './openCacheModel'
import { invoke, state } from './openCacheState'
import { openCacheRoot, readCacheFile, readCacheFiles, writeCacheFile } from './openCacheFiles'

const pageNumber = (n: number) => String(n).padStart(4, '0')
const encodeJson = (value: unknown) => new TextEncoder().encode(JSON.stringify(value))

function metaWithoutCover(meta: CacheMeta): Obj {
  const { cover: _cover, ...rest } = meta
  return rest
}

async function writeEntry(key: string, write: (root: string, folder: string, gen: number) => Promise<void>): Promise<void> {
  const root = await openCacheRoot()
  const gen = state.generation
  const folder = cacheEntryFolder(key)
  try {
    await write(root, folder, gen)
  } catch (e) {
    if (e instanceof CacheRootChangedError) {
      try {
        await invoke('delete_open_cache_entry_dir', { root, name: folder })
      } catch {
        /* the entry stays unreadable */
      }
    }
    throw e
  }
}

export function writeFlipEntry(entry: FlipCacheEntry): Promise<void> {
  return writeEntry(entry.key, async (root, folder, gen) => {
    const pages: Obj[] = []
    for (let i = 0; i < entry.pages.length; i++) {
      const page = entry.pages[i]
      const ext = page.ext || 'png'
      const file = `p${pageNumber(i + 1)}.${ext}`
      await writeCacheFile(root, `${folder}/${file}`, page.base, gen)
      let detailFile: string | null = null
      if (page.detail) {
        detailFile = `d${pageNumber(i + 1)}.${page.detailExt || ext}`
        await writeCacheFile(root, `${folder}/${detailFile}`, page.detail, gen)
      }
      const own = page.detailExt ? { detailExt: page.detailExt, detailWidth: page.detailWidth, detailHeight: page.detailHeight } : {}
      pages.push({ file, detailFile, width: page.width, height: page.height, ext: page.ext, ...own })
    }
    let coverFile: string | null = null
    if (entry.meta.cover) {
      await writeCacheFile(root, `${folder}/cover.bin`, entry.meta.cover, gen)
      coverFile = 'cover.bin'
    }
    const json = {
      kind: 'flip',
      version: entry.version,
      fingerprint: entry.fingerprint,
      createdAt: entry.createdAt,
      config: entry.config,
      meta: metaWithoutCover(entry.meta),
      coverFile,
      pages,
    }
    await writeCacheFile(root, `${folder}/entry.json`, encodeJson(json), gen)
  })
}

export function writeFileEntry(entry: FileCacheEntry): Promise<void> {
  return writeEntry(entry.key, async (root, folder, gen) => {
    await writeCacheFile(root, `${folder}/file.bin`, entry.file, gen)
    let coverFile: string | null = null
    if (entry.meta.cover) {
      await writeCacheFile(root, `${folder}/cover.bin`, entry.meta.cover, gen)
      coverFile = 'cover.bin'
    }
    const json = {
      kind: entry.kind,
      version: entry.version,
      fingerprint: entry.fingerprint,
      createdAt: entry.createdAt,
      meta: metaWithoutCover(entry.meta),
      coverFile,
    }
    await writeCacheFile(root, `${folder}/entry.json`, encodeJson(json), gen)
  })
}

export async function readCacheEntry(key: string): Promise<CacheEntry | null> {
  const root = await openCacheRoot()
  const folder = cacheEntryFolder(key)
  let json: Obj
  try {
    const parsed: unknown = JSON.parse(new TextDecoder().decode(await readCacheFile(root, `${folder}/entry.json`)))
    if (!isObj(parsed) || parsed.version !== CACHE_ENTRY_VERSION) return null
    json = parsed
  } catch {
    return null
  }
  const readCover = async (): Promise<Blob | null> => {
    if (typeof json.coverFile !== 'string' || !json.coverFile) return null
    try {
      return new Blob([await readCacheFile(root, `${folder}/${json.coverFile}`)], { type: 'image/png' })
    } catch {
      return null
    }
  }
  const common = {
    key,
    version: CACHE_ENTRY_VERSION,
    fingerprint: typeof json.fingerprint === 'string' ? json.fingerprint : '',
    createdAt: typeof json.createdAt === 'number' ? json.createdAt : 0,
  }
  const meta: Obj = isObj(json.meta) ? json.meta : {}
  if (json.kind === 'flip' && Array.isArray(json.pages)) {
    const list = json.pages.map((p) => (isObj(p) ? p : {}))
    const extOf = (p: Obj) => (typeof p.ext === 'string' && p.ext ? p.ext : 'png')
    const coverP = readCover()
    const details = list.map((p) =>
      typeof p.detailFile === 'string' && p.detailFile ? readCacheFile(root, `${folder}/${p.detailFile}`) : Promise.resolve(null),
    )
    details.forEach((d) => d.catch(() => {}))
    const bases = await readCacheFiles(
      root,
      list.map((p) => `${folder}/${String(p.file ?? '')}`),
    )
    const detailBytes = await Promise.all(details)
    const size = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 1)
    const pages: FlipCachePage[] = list.map((p, i) => {
      const type = imageMimeForExt(extOf(p))
      const d = detailBytes[i]
      const detailExt = typeof p.detailExt === 'string' && p.detailExt ? p.detailExt : ''
      const page: FlipCachePage = {
        base: new Blob([bases[i]], { type }),
        detail: d ? new Blob([d], { type: detailExt ? imageMimeForExt(detailExt) : type }) : null,
        width: size(p.width),
        height: size(p.height),
        ext: extOf(p),
      }
      if (detailExt) Object.assign(page, { detailExt, detailWidth: size(p.detailWidth), detailHeight: size(p.detailHeight) })
      return page
    })
    return { ...common, config: isObj(json.config) ? json.config : {}, meta: { ...meta, cover: await coverP }, pages }
  }
  if (json.kind === 'pdf-file' || json.kind === 'epub' || json.kind === 'office') {
    const coverP = readCover()
    const file = new Blob([await readCacheFile(root, `${folder}/file.bin`)], { type: 'application/octet-stream' })
    return { ...common, kind: json.kind, file, meta: { ...meta, cover: await coverP } }
  }
  return null
}

export async function loadCacheEntry(key: string): Promise<CacheEntry | null> {
  try {
    if (inStudioShell()) return await readCacheEntry(key)
    const rec = await state.fallback.get(key)
    return rec && rec.version === CACHE_ENTRY_VERSION ? rec : null
  } catch {
    return null
  }
}

export async function saveCacheEntry(entry: CacheEntry): Promise<boolean> {
  try {
    if (inStudioShell()) {
      if (state.move) await state.move.catch(() => {})
      if ('pages' in entry) await writeFlipEntry(entry)
      else await writeFileEntry(entry)
      return true
    }
    return await state.fallback.put(entry)
  } catch (e) {
    console.warn('[open-cache] 写入秒开缓存失败，下次打开仍走完整路径。', e)
    return false
  }
}

export async function deleteBookCacheEntries(bookId: string): Promise<void> {
  if (!bookId) return
  if (inStudioShell()) {
    try {
      const root = await openCacheRoot()
      const id = bookId.replace(/[^A-Za-z0-9_-]/g, '')
      // The page images an export kept live inside the flip folder and go with it.
      await invoke('delete_open_cache_entry_dir', { root, name: `flip-${id}` })
      await invoke('delete_open_cache_entry_dir', { root, name: `bytes-${id}` })
      return
    } catch {
      /* fall through to the browser store */
    }
  }
  try {
    await state.fallback.deleteBook(bookId)
  } catch {
    /* nothing stored there */
  }
}
