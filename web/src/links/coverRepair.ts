// Start-up repair of the service's link-book covers: covers without a size,
// still carrying a size query, or stuck at the old 220 × 220 thumbnail are
// fetched again (as data: URLs) and measured; the library is written once.
import { readLinkBookInfo } from '../bookfiles/linkBook'
import { isVyleafBookAddress, normalizeCoverUrl, positiveInt } from './linkAddress'
import { fetchPageMeta, localizeVyleafCover, type LinkNet } from './pageMeta'

export interface RepairBook {
  id: string
  fileName: string
  packageText: string
  packageHead?: string
  packageExternal?: boolean
}

export interface CoverRepairDeps {
  net: LinkNet
  books(): RepairBook[]
  loadPackageText(id: string): Promise<string>
  replacePackageText(id: string, text: string, fields: Record<string, unknown>): Promise<void>
  reloadLibrary(): Promise<void>
  now?(): number
}

const SIZE_QUERY = /\bimageView2\b|[?&][wh]=\d+/

export function needsCoverRepair(pkg: { sourceType?: string; coverUrl?: string; coverWidth?: unknown; coverHeight?: unknown }): boolean {
  if (pkg.sourceType !== 'vyleaf-url') return false
  const raw = String(pkg.coverUrl ?? '')
  if (!normalizeCoverUrl(raw)) return false
  const w = positiveInt(pkg.coverWidth)
  const h = positiveInt(pkg.coverHeight)
  return !w || !h || SIZE_QUERY.test(raw) || (w === 220 && h === 220)
}

let running = false

export async function repairVyleafCovers(deps: CoverRepairDeps): Promise<number> {
  if (running) return 0
  running = true
  try {
    const changes: { id: string; text: string }[] = []
    for (const book of deps.books()) {
      const text = book.packageExternal || !book.packageText ? await deps.loadPackageText(book.id).catch(() => '') : book.packageText
      const pkg = readLinkBookInfo(text || book.packageHead || '')
      if (!pkg || !needsCoverRepair(pkg)) continue
      let cover = normalizeCoverUrl(pkg.coverUrl)
      if (positiveInt(pkg.coverWidth) === 220 && positiveInt(pkg.coverHeight) === 220 && isVyleafBookAddress(book.fileName)) {
        try {
          cover = (await fetchPageMeta(deps.net, book.fileName)).coverUrl || cover
        } catch {
          /* the stored cover stays */
        }
      }
      if (/^https?:\/\//i.test(cover)) {
        try {
          cover = await localizeVyleafCover(deps.net, cover)
        } catch {
          /* the remote cover stays */
        }
      }
      const size = await deps.net.measureImage(cover)
      if (!size) continue
      const version = Math.max(2, positiveInt(pkg.version))
      changes.push({
        id: book.id,
        text: JSON.stringify({ ...pkg, magic: 'qv-link-book', version, coverUrl: cover, coverWidth: size.width, coverHeight: size.height }),
      })
    }
    const updatedAt = (deps.now ?? Date.now)()
    for (const c of changes) await deps.replacePackageText(c.id, c.text, { updatedAt })
    if (changes.length) await deps.reloadLibrary()
    return changes.length
  } finally {
    running = false
  }
}
