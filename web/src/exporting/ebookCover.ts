// The cover image of an EPUB or CBZ container: what its package document
// declares, else the first image in natural order. Used for the icons of an
// e-book reader package.
import { unzipSync } from 'fflate'

export interface EbookCover {
  bytes: Uint8Array
  mediaType: string
}

const IMAGE_TYPES: Record<string, string> = {
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  png: 'image/png',
  gif: 'image/gif',
  webp: 'image/webp',
  svg: 'image/svg+xml',
}

const extOf = (name: string) => /\.([a-z0-9]+)$/i.exec(name)?.[1].toLowerCase() ?? ''
const lastOf = (name: string) => name.slice(name.lastIndexOf('/') + 1)
const isImageType = (t: string) => t.toLowerCase().startsWith('image/')

function decodePercent(s: string): string {
  try {
    return decodeURIComponent(s)
  } catch {
    return s
  }
}

function attrsOf(tag: string): Record<string, string> {
  const out: Record<string, string> = {}
  for (const m of tag.matchAll(/([\w:-]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g)) out[m[1].toLowerCase()] = m[2] ?? m[3] ?? ''
  return out
}

const elements = (xml: string, name: string) =>
  [...xml.matchAll(new RegExp(`<(?:[\\w-]+:)?${name}\\b[^>]*>`, 'gi'))].map((m) => attrsOf(m[0]))

function resolveHref(folder: string, href: string): string {
  const clean = decodePercent(href.split('#')[0])
  const parts = clean.startsWith('/') ? [] : folder.split('/').filter(Boolean)
  for (const p of clean.split('/')) {
    if (!p || p === '.') continue
    if (p === '..') parts.pop()
    else parts.push(p)
  }
  return parts.join('/')
}

export function findEbookCover(container: Uint8Array): EbookCover | null {
  let raw: Record<string, Uint8Array>
  try {
    raw = unzipSync(container)
  } catch {
    return null
  }
  const entries = new Map<string, Uint8Array>()
  for (const [name, bytes] of Object.entries(raw)) {
    if (bytes.length) entries.set(name.replace(/\\/g, '/'), bytes)
  }
  const names = [...entries.keys()]
  const lookup = (path: string): string | undefined => {
    if (entries.has(path)) return path
    const lower = path.toLowerCase()
    const caseless = names.find((n) => n.toLowerCase() === lower)
    if (caseless) return caseless
    const last = lastOf(lower)
    return last ? names.find((n) => n.toLowerCase().endsWith(last)) : undefined
  }
  const text = (name: string) => new TextDecoder().decode(entries.get(name))

  const containerName = lookup('META-INF/container.xml')
  if (containerName) {
    const rootfile = elements(text(containerName), 'rootfile')[0]
    const fullPath = decodePercent(rootfile?.['full-path'] ?? '').trim()
    const opfName = (fullPath && entries.has(fullPath) ? fullPath : undefined) ?? names.find((n) => n.toLowerCase().endsWith('.opf'))
    if (opfName) {
      const opf = text(opfName)
      const folder = opfName.includes('/') ? opfName.slice(0, opfName.lastIndexOf('/')) : ''
      const items = elements(opf, 'item')
      const typeOf = (item: Record<string, string>) => item['media-type'] || IMAGE_TYPES[extOf(item.href ?? '')] || ''
      const isImageItem = (item: Record<string, string>) => isImageType(typeOf(item))
      const hrefCandidate = (href: string | undefined, mediaType = ''): EbookCover | null => {
        if (!href) return null
        const name = lookup(resolveHref(folder, href))
        const type = mediaType || IMAGE_TYPES[extOf(href.split('#')[0])] || ''
        return name && isImageType(type) ? { bytes: entries.get(name)!, mediaType: type } : null
      }
      const itemCandidate = (item: Record<string, string> | undefined) => (item ? hrefCandidate(item.href, typeOf(item)) : null)
      const coverMeta = elements(opf, 'meta').find((m) => (m.name ?? '').toLowerCase() === 'cover')
      const metaValue = coverMeta ? coverMeta.content || coverMeta.href : ''
      const metaItem = metaValue ? items.find((i) => i.id === metaValue) : undefined
      const guideRef = elements(opf, 'reference').find((r) => (r.type ?? '').toLowerCase().includes('cover'))
      const candidates: (() => EbookCover | null)[] = [
        () => itemCandidate(items.find((i) => (i.properties ?? '').split(/\s+/).includes('cover-image'))),
        () => (metaItem ? itemCandidate(metaItem) : metaValue ? hrefCandidate(metaValue) : null),
        () =>
          itemCandidate(
            items.find((i) => isImageItem(i) && [i.id, i.href, i.properties].some((v) => (v ?? '').toLowerCase().includes('cover'))),
          ),
        () => (guideRef?.['content-ref'] ? itemCandidate(items.find((i) => i.id === guideRef['content-ref'])) : null),
        () => itemCandidate(items.find(isImageItem)),
      ]
      for (const candidate of candidates) {
        const found = candidate()
        if (found) return found
      }
    }
  }
  const images = names
    .filter((n) => !lastOf(n).startsWith('.') && IMAGE_TYPES[extOf(n)])
    .sort((a, b) => a.localeCompare(b, 'en', { numeric: true, sensitivity: 'base' }))
  return images.length ? { bytes: entries.get(images[0])!, mediaType: IMAGE_TYPES[extOf(images[0])] } : null
}
