// Shelves of the online flip-book service: the shelf page's configuration, its
// list requests and the book entries they answer, and the import of a whole
// shelf as link books on a new or the current local shelf.
import { isOnVyleafDomain, normalizeCoverUrl, normalizeWebAddress, positiveInt } from './linkAddress'
import { hostFallback, linkPackageOf, randomBase36, type ExistingBook } from './linkBookRecord'
import { findShelfConfig, uniqueBy } from './shelfConfigScan'
import { localizeVyleafCover, readPageMeta, COVER_LOCALIZE_WARNING, type LinkNet } from './pageMeta'

export interface VyleafShelf {
  id: string
  bookType: number
  title: string
  description: string
  coverUrl: string
  sourceUrl: string
  apiUrl: string
}

export interface VyleafBookEntry {
  url: string
  title: string
  author: string
  description: string
  coverUrl: string
  coverWidth: number
  coverHeight: number
}

type Obj = Record<string, unknown>
const isObj = (v: unknown): v is Obj => !!v && typeof v === 'object' && !Array.isArray(v)
const text = (v: unknown) => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '')
const ok = (status: number) => status >= 200 && status <= 299

export function parseShelfConfig(html: string, sourceUrl: string): VyleafShelf {
  const found = findShelfConfig(html)
  if (found === null) throw new Error('未识别到 VYLEAF 书架配置，请确认链接是公开的 VYLEAF 书架链接。')
  let config: unknown
  try {
    config = JSON.parse(found)
  } catch {
    try {
      config = JSON.parse(found.replace(/\\x([0-9a-f]{2})/gi, (_m, hex: string) => String.fromCharCode(parseInt(hex, 16))))
    } catch {
      throw new Error('VYLEAF 书架配置解析失败。')
    }
  }
  const c = isObj(config) ? config : {}
  const id = text(c.id)
  if (!id) throw new Error('VYLEAF 书架缺少书架编号，无法读取书刊列表。')
  const meta = readPageMeta(html, sourceUrl)
  const thumb = isObj(c.thumbnail) ? text(c.thumbnail.src) : ''
  return {
    id,
    bookType: Number.isFinite(Number(c.booktype)) ? Math.trunc(Number(c.booktype)) : 0,
    title: text(c.journal) || meta.title || 'VYLEAF 在线书架',
    description: text(c.introduce) || meta.description,
    coverUrl: normalizeCoverUrl(thumb) || meta.coverUrl,
    sourceUrl,
    apiUrl: new URL('/api/', sourceUrl).toString(),
  }
}

function authorOf(v: unknown): string {
  if (Array.isArray(v)) return [...v].map(text).filter(Boolean).pop() ?? ''
  return text(v)
}

/** Book entries of a list reply, depth-first in order; a book is not walked into. */
export function collectBookEntries(tree: unknown, shelfUrl: string): VyleafBookEntry[] {
  const out: VyleafBookEntry[] = []
  const seen = new Set<object>()
  const origin = new URL(shelfUrl).origin
  const walk = (node: unknown) => {
    if (Array.isArray(node)) {
      node.forEach(walk)
      return
    }
    if (!isObj(node) || seen.has(node)) return
    seen.add(node)
    if ('randid' in node || 'url' in node || 'wxburl' in node) {
      const raw = text(node.url) || text(node.wxburl) || (text(node.randid) ? `${origin}/c/${text(node.randid)}` : '')
      const url = normalizeWebAddress(raw)
      if (url) {
        out.push({
          url,
          title: text(node.journal) || '未命名书刊',
          author: authorOf(node.publisher),
          description: text(node.introduce),
          coverUrl: normalizeCoverUrl(isObj(node.thumbnail) ? text(node.thumbnail.src) : ''),
          coverWidth: 0,
          coverHeight: 0,
        })
        return
      }
    }
    Object.values(node).forEach(walk)
  }
  walk(tree)
  return out
}

export function categoryIds(data: unknown): string[] {
  const sort = isObj(data) && Array.isArray(data.sort) ? data.sort : []
  return sort
    .filter(isObj)
    .map((s) => text(s.id))
    .filter(Boolean)
}

export function uniqueShelfName(name: string, usedNames: string[]): string {
  const base = name.trim() || '导入书架'
  const used = new Set(usedNames)
  if (!used.has(base)) return base
  for (let n = 2; ; n++) if (!used.has(`${base} ${n}`)) return `${base} ${n}`
}

export function listForm(shelf: VyleafShelf, type: 'init' | 'books', ascription: string): string {
  const form = new URLSearchParams()
  for (const [k, v] of [
    ['w', 'out'],
    ['h', 'daverazez'],
    ['l', 'no'],
    ['type', type],
    ['ascription', ascription],
    ['booktype', String(shelf.bookType)],
  ])
    form.append(k, v)
  return form.toString()
}

function readListReply(body: string): unknown {
  let reply: unknown
  try {
    reply = JSON.parse(body)
  } catch {
    throw new Error('VYLEAF 返回的书刊列表格式无效。')
  }
  if (!isObj(reply) || Number(reply.code) !== 1)
    throw new Error(text(isObj(reply) ? reply.message : '') || 'VYLEAF 未返回可导入的书刊列表。')
  return reply.data
}

export async function requestList(net: LinkNet, apiUrl: string, formBody: string): Promise<unknown> {
  try {
    const res = await net.pageFetch(apiUrl, {
      method: 'POST',
      credentials: 'omit',
      headers: { 'content-type': 'application/x-www-form-urlencoded; charset=UTF-8' },
      body: formBody,
    })
    if (!res.ok) throw new Error(`HTTP ${res.status}`)
    return readListReply(await res.text())
  } catch {
    const answer = await net.native.fetchRemoteForm(apiUrl, formBody)
    if (!ok(answer.status)) throw new Error(`无法读取 VYLEAF 书刊列表：HTTP ${answer.status}`)
    return readListReply(String(answer.body ?? ''))
  }
}

export async function fetchShelfPage(net: LinkNet, address: string, failText: string): Promise<{ html: string; finalUrl: string }> {
  try {
    const res = await net.pageFetch(address, { redirect: 'follow', credentials: 'omit' })
    if (!res.ok) throw new Error(`HTTP ${res.status}`)
    return { html: await res.text(), finalUrl: res.url || address }
  } catch {
    const answer = await net.native.fetchRemoteText(address)
    if (!ok(answer.status)) throw new Error(`${failText}：HTTP ${answer.status}`)
    return { html: String(answer.body ?? ''), finalUrl: answer.finalUrl || address }
  }
}

export async function probeVyleafShelf(net: LinkNet, address: string): Promise<boolean> {
  try {
    if (!isOnVyleafDomain(new URL(address).hostname)) return false
    const { html, finalUrl } = await fetchShelfPage(net, address, '无法访问 VYLEAF 书架')
    const shelf = parseShelfConfig(html, finalUrl)
    const data = await requestList(net, shelf.apiUrl, listForm(shelf, 'init', shelf.id))
    return collectBookEntries(data, finalUrl).length > 0
  } catch {
    return false
  }
}

export interface ShelfImportDeps {
  net: LinkNet
  books(): (ExistingBook & { customCoverDataUrl?: string; customCoverWidth?: number; customCoverHeight?: number })[]
  shelves(): { id: string; name: string; order: number }[]
  activeShelfId(): string
  themeIdFor(shelfId: string): string
  putShelf(shelf: Record<string, unknown>): Promise<void>
  deleteShelf(id: string): Promise<void>
  setBusy(on: boolean): void
  resetProgress(fileName: string, phase: string): void
  progress(fileName: string, phase: string, percent: number): void
  placeRecords(records: Record<string, unknown>[]): Promise<void>
  showShelf(id: string): void
  now?(): number
  newShelfId?(): string
}

export async function importVyleafShelf(address: string, mode: 'new-shelf' | 'current-shelf', deps: ShelfImportDeps): Promise<void> {
  const url = normalizeWebAddress(address)
  if (!url) throw new Error('请输入有效的 VYLEAF 书架链接。')
  const now = () => (deps.now ?? Date.now)()
  deps.setBusy(true)
  deps.resetProgress(url, '读取 VYLEAF 书架信息…')
  let createdShelf = ''
  try {
    const { html, finalUrl } = await fetchShelfPage(deps.net, url, '无法访问 VYLEAF 书架')
    const shelf = parseShelfConfig(html, finalUrl)
    deps.progress(shelf.title, '读取书刊列表…', 24)
    const data = await requestList(deps.net, shelf.apiUrl, listForm(shelf, 'init', shelf.id))
    const entries = collectBookEntries(data, finalUrl)
    if (shelf.bookType === 1) {
      const ids = categoryIds(data)
      for (let k = 1; k <= ids.length; k++) {
        deps.progress(shelf.title, `读取分类书刊 ${k}/${ids.length}…`, 28 + Math.round((k / ids.length) * 45))
        entries.push(...collectBookEntries(await requestList(deps.net, shelf.apiUrl, listForm(shelf, 'books', ids[k - 1])), finalUrl))
      }
    }
    const unique = uniqueBy(entries, (e) => e.url)
    if (!unique.length) throw new Error('这个 VYLEAF 书架中没有可导入的公开书刊。')

    let target = deps.activeShelfId()
    if (mode === 'new-shelf') {
      const shelves = deps.shelves()
      createdShelf = deps.newShelfId?.() ?? crypto.randomUUID()
      await deps.putShelf({
        id: createdShelf,
        name: uniqueShelfName(
          shelf.title,
          shelves.map((s) => s.name),
        ),
        themeId: deps.themeIdFor(target),
        createdAt: now(),
        updatedAt: now(),
        order: shelves.reduce((m, s) => Math.max(m, Number.isFinite(s.order) ? s.order : 0), 0) + 1,
      })
      target = createdShelf
    }
    const books = deps.books()
    const onTarget = new Map(books.filter((b) => b.shelfId === target).map((b) => [normalizeWebAddress(b.fileName) || b.fileName, b]))

    // Covers: at most four at a time.
    let next = 0
    let done = 0
    const worker = async () => {
      while (next < unique.length) {
        const entry = unique[next++]
        let cover = normalizeCoverUrl(entry.coverUrl)
        const earlier = onTarget.get(entry.url)
        const earlierCover = earlier ? String(linkPackageOf(earlier)?.coverUrl ?? '') : ''
        if (earlierCover.startsWith('data:image/')) cover = earlierCover
        else if (/^https?:\/\//i.test(cover)) {
          try {
            cover = await localizeVyleafCover(deps.net, cover)
          } catch (e) {
            console.warn(COVER_LOCALIZE_WARNING, e)
          }
        }
        entry.coverUrl = cover
        const size = cover ? await deps.net.measureImage(cover) : null
        if (size) Object.assign(entry, { coverWidth: size.width, coverHeight: size.height })
        done++
        deps.progress(shelf.title, `获取封面 ${done}/${unique.length}…`, 74 + Math.round((done / unique.length) * 12))
      }
    }
    await Promise.all(Array.from({ length: Math.min(4, unique.length) }, worker))

    let order = books.reduce((m, b) => Math.max(m, Number.isFinite(b.order) ? b.order : 0), 0) + 1
    const records = unique.map((entry) => {
      const earlier = onTarget.get(entry.url)
      const earlierPkg = earlier ? linkPackageOf(earlier) : null
      const host = hostFallback(entry.url)
      const title = entry.title || host || 'VYLEAF 在线书刊'
      const author = entry.author || host
      const description = entry.description || 'VYLEAF 在线书刊'
      const packageText = JSON.stringify({
        magic: 'qv-link-book',
        version: 1,
        url: entry.url,
        sourceType: 'vyleaf-url',
        title,
        author,
        description,
        coverUrl: entry.coverUrl,
        coverWidth: positiveInt(entry.coverWidth) || positiveInt(earlierPkg?.coverWidth),
        coverHeight: positiveInt(entry.coverHeight) || positiveInt(earlierPkg?.coverHeight),
      })
      const common = {
        shelfId: target,
        fileName: entry.url,
        packageText,
        title,
        author,
        description,
        section: 'VYLEAF',
        category: 'VYLEAF 在线书刊',
        updatedAt: now(),
      }
      if (earlier)
        return {
          ...common,
          id: earlier.id,
          order: earlier.order,
          coverScale: earlier.coverScale ?? 1,
          manualLayout: earlier.manualLayout ?? null,
          manualColumnIndex: earlier.manualColumnIndex ?? null,
          manualRowIndex: earlier.manualRowIndex ?? null,
          manualXRatio: earlier.manualXRatio ?? null,
          favorite: earlier.favorite ?? false,
          importedAt: earlier.importedAt ?? now(),
          customCoverDataUrl: earlier.customCoverDataUrl ?? '',
          customCoverWidth: earlier.customCoverWidth,
          customCoverHeight: earlier.customCoverHeight,
        }
      return {
        ...common,
        id: `vyleaf-shelf-${now()}-${randomBase36(6)}`,
        order: order++,
        coverScale: 1,
        manualLayout: null,
        manualColumnIndex: null,
        manualRowIndex: null,
        manualXRatio: null,
        favorite: false,
        importedAt: now(),
        customCoverDataUrl: '',
      }
    })
    deps.progress(shelf.title, `保存 ${records.length} 本书刊…`, 88)
    await deps.placeRecords(records)
    deps.showShelf(target)
    deps.progress(shelf.title, `已导入 ${records.length} 本书刊`, 100)
  } catch (e) {
    if (createdShelf) {
      try {
        await deps.deleteShelf(createdShelf)
      } catch {
        /* the failure that matters is the import's */
      }
    }
    throw e
  } finally {
    deps.setBusy(false)
  }
}
