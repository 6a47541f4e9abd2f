// Refresh of the active shelf's online (link) books: each book's page is read
// again for a new title, author, description and cover, and its package text
// rewritten. The page reader is handed in, so the flow itself stays testable.
import { ref } from 'vue'
import { translateText } from '../i18n'
import { isLinkBookText, type BookRecord } from '../library/bookRecord'
import { readLinkBookInfo, type LinkBookInfo } from '../bookfiles/linkBook'

export interface LinkPageMeta {
  title?: string
  author?: string
  description?: string
  coverUrl?: string
  coverWidth?: number
  coverHeight?: number
}

export interface LinkMetaReader {
  fetchPageMeta(url: string): Promise<LinkPageMeta>
  enrichVyleafMeta(url: string, kind: 'vyleaf-url', meta: LinkPageMeta): Promise<LinkPageMeta>
  isVyleafBookAddress(url: string): boolean
  measureImage(url: string): Promise<{ width: number; height: number } | null | undefined>
}

export type RefreshBook = Pick<BookRecord, 'id' | 'title' | 'author' | 'description' | 'packageText' | 'packageHead'> & {
  packageExternal?: boolean
}

export interface RefreshDeps {
  reader: LinkMetaReader
  loadPackageText(id: string): Promise<string>
  replacePackageText(id: string, text: string, fields: Record<string, unknown>): Promise<void>
  reloadLibrary(): Promise<void>
  setStatus(text: string): void
  now?: () => number
}

export const REFRESH_TITLE = '重新获取当前书架内在线书刊的封面、尺寸与简介'
export const NO_LINK_BOOKS_TITLE = '当前书架没有在线书刊'

export const READER_UNAVAILABLE_MESSAGE = '暂时无法读取在线书刊信息。'
export const unavailableLinkMetaReader: LinkMetaReader = {
  fetchPageMeta: () => Promise.reject(new Error(READER_UNAVAILABLE_MESSAGE)),
  enrichVyleafMeta: (_url, _kind, meta) => Promise.resolve(meta),
  isVyleafBookAddress: () => false,
  measureImage: () => Promise.resolve(null),
}

// The link import joins its page reader here; until it has, the refresh fails plainly.
let joinedReader: LinkMetaReader = unavailableLinkMetaReader
export function joinLinkMetaReader(reader: LinkMetaReader): void {
  joinedReader = reader
}
export const joinedLinkMetaReader: LinkMetaReader = {
  fetchPageMeta: (url) => joinedReader.fetchPageMeta(url),
  enrichVyleafMeta: (url, kind, meta) => joinedReader.enrichVyleafMeta(url, kind, meta),
  isVyleafBookAddress: (url) => joinedReader.isVyleafBookAddress(url),
  measureImage: (url) => joinedReader.measureImage(url),
}

export function isShelfLinkBook(book: Pick<BookRecord, 'packageText' | 'packageHead'>): boolean {
  return isLinkBookText(book.packageText || book.packageHead || '')
}

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '')
const positive = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? Math.round(v) : 0)

async function fullPackageText(book: RefreshBook, deps: RefreshDeps): Promise<string> {
  // A link book with an embedded cover can be large enough to live outside the record.
  if (book.packageText && !book.packageExternal) return book.packageText
  return (await deps.loadPackageText(book.id)) || book.packageText || book.packageHead || ''
}

async function refreshOne(book: RefreshBook, deps: RefreshDeps): Promise<void> {
  const stored: LinkBookInfo | null = readLinkBookInfo(await fullPackageText(book, deps))
  const url = text(stored?.url)
  if (!stored || !url) throw new Error('在线书刊缺少链接地址。')
  const { reader } = deps
  let meta = await reader.fetchPageMeta(url)
  if (stored.sourceType === 'vyleaf-url' || reader.isVyleafBookAddress(url)) {
    meta = await reader.enrichVyleafMeta(url, 'vyleaf-url', meta)
  }
  const coverUrl = text(meta.coverUrl) || text(stored.coverUrl)
  const measured = coverUrl ? await reader.measureImage(coverUrl) : null
  const coverWidth = positive(measured?.width) || positive(meta.coverWidth) || positive(stored.coverWidth)
  const coverHeight = positive(measured?.height) || positive(meta.coverHeight) || positive(stored.coverHeight)
  const title = text(meta.title) || text(stored.title) || book.title
  const author = text(meta.author) || text(stored.author) || book.author
  const description = text(meta.description) || text(stored.description) || book.description
  // The link kind is kept: readers and later imports tell service books by it.
  const next: LinkBookInfo = {
    magic: 'qv-link-book',
    version: 2,
    url,
    ...(stored.sourceType ? { sourceType: stored.sourceType } : {}),
    title,
    author,
    description,
    coverUrl,
    coverWidth,
    coverHeight,
  }
  const updatedAt = (deps.now ?? Date.now)()
  await deps.replacePackageText(book.id, JSON.stringify(next), { title, author, description, updatedAt })
}

/** Refreshes the given link books in order; answers how many were refreshed and how many failed. */
export async function refreshShelfLinkBooks(books: RefreshBook[], deps: RefreshDeps): Promise<{ refreshed: number; failed: number }> {
  let refreshed = 0
  let failed = 0
  try {
    const links = books.filter(isShelfLinkBook)
    const n = links.length
    deps.setStatus(`正在刷新 ${n} 本在线书刊…`)
    for (let i = 0; i < n; i++) {
      const book = links[i]
      deps.setStatus(`正在刷新 ${i + 1}/${n}：${text(book.title) || translateText('在线书刊')}`)
      try {
        await refreshOne(book, deps)
        refreshed++
      } catch (error) {
        console.warn('刷新在线书刊失败。', error)
        failed++
      }
    }
    if (refreshed > 0) await deps.reloadLibrary()
    deps.setStatus(failed > 0 ? `已刷新 ${refreshed} 本，${failed} 本暂时无法获取。` : `已刷新 ${refreshed} 本在线书刊。`)
  } catch (error) {
    const message = error instanceof Error ? error.message : ''
    deps.setStatus(message ? `刷新失败：${message}` : '刷新书架失败，请稍后重试。')
  }
  return { refreshed, failed }
}

/** The refresh as the settings menu uses it: a status line and a running flag; one run at a time. */
export function createLinkBookRefresh(deps: Omit<RefreshDeps, 'setStatus'> & { books: () => RefreshBook[] }) {
  const running = ref(false)
  const status = ref('')
  async function refresh(): Promise<void> {
    if (running.value) return
    running.value = true
    try {
      await refreshShelfLinkBooks(deps.books(), {
        ...deps,
        setStatus: (t) => {
          status.value = t
        },
      })
    } finally {
      running.value = false
    }
  }
  return { running, status, refresh }
}

export type LinkBookRefresh = ReturnType<typeof createLinkBookRefresh>
