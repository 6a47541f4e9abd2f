// The book record of a link book: a small package text that remembers the
// address and its metadata. An address already on the current shelf updates
// that record in place (same id, layout and favourite flag).
import { readLinkBookInfo } from '../bookfiles/linkBook'
import type { BookRecord } from '../library/bookRecord'
import { isVyleafBookAddress, normalizeCoverUrl, normalizeWebAddress, positiveInt, type LinkKind } from './linkAddress'
import type { PageMeta } from './pageMeta'

export type ExistingBook = Pick<BookRecord, 'id' | 'shelfId' | 'fileName' | 'order'> &
  Partial<
    Pick<
      BookRecord,
      | 'packageText'
      | 'packageHead'
      | 'coverScale'
      | 'manualLayout'
      | 'manualColumnIndex'
      | 'manualRowIndex'
      | 'manualXRatio'
      | 'favorite'
      | 'importedAt'
    >
  >

export const randomBase36 = (n: number) => Array.from({ length: n }, () => Math.floor(Math.random() * 36).toString(36)).join('')

const normalizedOrSame = (a: string) => normalizeWebAddress(a) || a

export function hostFallback(address: string): string {
  try {
    return new URL(address).hostname.replace(/^www\./i, '')
  } catch {
    return ''
  }
}

export interface LinkRecordContext {
  books: ExistingBook[]
  activeShelfId: string
  now: number
}

export function linkPackageOf(book: ExistingBook) {
  return readLinkBookInfo(book.packageText || book.packageHead || '')
}

export function buildLinkBookRecord(address: string, kind: LinkKind, meta: Partial<PageMeta> | undefined, ctx: LinkRecordContext) {
  const url = normalizedOrSame(address)
  const serviceBook = kind === 'vyleaf-url' || isVyleafBookAddress(url)
  const serviceShelf = kind === 'vyleaf-shelf'
  const host = hostFallback(url)
  const title = meta?.title?.trim() || host || '外部链接'
  const author = meta?.author?.trim() || host
  const description = meta?.description?.trim() || (serviceBook ? 'VYLEAF 在线书刊' : serviceShelf ? 'VYLEAF 书架' : '外部网址')
  const matches = ctx.books.filter((b) => {
    const pkgUrl = linkPackageOf(b)?.url
    return normalizedOrSame(b.fileName ?? '') === url || (!!pkgUrl && normalizedOrSame(pkgUrl) === url)
  })
  const here = matches.find((b) => b.shelfId === ctx.activeShelfId)
  const earlier = matches[0] ? linkPackageOf(matches[0]) : null
  const coverUrl = normalizeCoverUrl(meta?.coverUrl) || normalizeCoverUrl(earlier?.coverUrl)
  const coverWidth = positiveInt(meta?.coverWidth) || positiveInt(earlier?.coverWidth)
  const coverHeight = positiveInt(meta?.coverHeight) || positiveInt(earlier?.coverHeight)
  const packageText = JSON.stringify({
    magic: 'qv-link-book',
    version: 2,
    url,
    sourceType: kind,
    title,
    author,
    description,
    coverUrl,
    coverWidth,
    coverHeight,
  })
  const highest = ctx.books.reduce((m, b) => Math.max(m, Number.isFinite(b.order) ? b.order : 0), 0)
  return {
    id: here?.id ?? `link-${ctx.now}-${randomBase36(6)}`,
    shelfId: here?.shelfId ?? ctx.activeShelfId,
    fileName: url,
    packageText,
    coverScale: here?.coverScale ?? 1,
    manualLayout: here?.manualLayout ?? null,
    manualColumnIndex: here?.manualColumnIndex ?? null,
    manualRowIndex: here?.manualRowIndex ?? null,
    manualXRatio: here?.manualXRatio ?? null,
    title,
    author,
    description,
    section: serviceBook || serviceShelf ? 'VYLEAF' : '网页链接',
    category: serviceBook ? 'VYLEAF 在线书刊' : serviceShelf ? 'VYLEAF 书架' : '自定义网址',
    favorite: here?.favorite ?? false,
    importedAt: here?.importedAt ?? ctx.now,
    updatedAt: ctx.now,
    order: here?.order ?? highest + 1,
  }
}
