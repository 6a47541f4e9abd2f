// Pure address helpers of the link import: what counts as a web address, which
// addresses belong to the online flip-book service, and the names of fetched files.
import { appConfig } from '../app/appConfig'

export type LinkKind = 'custom-url' | 'vyleaf-url' | 'vyleaf-shelf' | 'qr'
export const LINK_KINDS: LinkKind[] = ['vyleaf-url', 'vyleaf-shelf', 'qr', 'custom-url']

const SCHEME_WITH_SLASHES = /^[a-z][a-z0-9+.-]*:\/\//i
const SCHEME_ONLY = /^[a-z][a-z0-9+.-]*:/i

/** An absolute http(s) address, or '' for anything else (other schemes, "host:port" without a scheme, garbage). */
export function normalizeWebAddress(text: unknown): string {
  const trimmed = typeof text === 'string' ? text.trim() : ''
  if (!trimmed) return ''
  let candidate: string
  if (SCHEME_WITH_SLASHES.test(trimmed)) candidate = trimmed
  else if (SCHEME_ONLY.test(trimmed)) return ''
  else if (trimmed.startsWith('//')) candidate = 'https:' + trimmed
  else candidate = 'https://' + trimmed
  try {
    const url = new URL(candidate)
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return ''
    return url.toString()
  } catch {
    return ''
  }
}

export const vyleafDomain = (): string => String(appConfig.vyleaf_domain || '').toLowerCase()

export function isOnVyleafDomain(host: string): boolean {
  const domain = vyleafDomain()
  const h = host.toLowerCase()
  return !!domain && (h === domain || h.endsWith('.' + domain))
}

export function isVyleafBookAddress(address: string): boolean {
  try {
    const url = new URL(address)
    return isOnVyleafDomain(url.hostname) && /^\/c\/[^/]/.test(url.pathname)
  } catch {
    return false
  }
}

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')

/** A service cover with a size query becomes its full-size address; anything else keeps its form. */
export function normalizeCoverUrl(text: unknown): string {
  const trimmed = typeof text === 'string' ? text.trim() : ''
  if (!trimmed) return ''
  let url: URL
  try {
    url = new URL(trimmed)
  } catch {
    return trimmed
  }
  const domain = vyleafDomain()
  const imageHost = !!domain && new RegExp(`(^|\\.)img\\d*\\.${escapeRegExp(domain)}$`, 'i').test(url.hostname)
  const coverPath = /\/cover-[^/]*\.(jpe?g|png|webp)$/i.test(url.pathname)
  const sizeQuery = /imageview\d*/i.test(url.search) || /[?&][wh]=\d+/i.test(url.search)
  if (imageHost && coverPath && sizeQuery) {
    url.search = ''
    url.hash = ''
  }
  return url.toString()
}

export function positiveInt(value: unknown): number {
  const n = typeof value === 'number' ? value : Number(value)
  return Number.isFinite(n) && n > 0 ? Math.round(n) : 0
}

export function fileNameFromUrl(address: string, fallbackStem: string, ext: string): string {
  const fallback = `${fallbackStem}.${ext}`
  try {
    const segments = new URL(address).pathname.split('/')
    const name = decodeURIComponent(segments[segments.length - 1] ?? '').trim()
    if (!name) return fallback
    return name.toLowerCase().endsWith('.' + ext.toLowerCase()) ? name : `${name}.${ext}`
  } catch {
    return fallback
  }
}

/** True when the page carries the studio's export data script (an exported HTML book page). */
export function hasExportData(html: string): boolean {
  const tags = html.match(/<script\b[^>]*>/gi) ?? []
  return tags.some((tag) => /\bid\s*=\s*(["'])qv-export-data\1/i.test(tag) && /\btype\s*=\s*(["'])application\/json\1/i.test(tag))
}

const pathOf = (address: string) => address.split(/[?#]/)[0].toLowerCase()
export const addressEndsWith = (address: string, ext: string) => pathOf(address).endsWith(ext)

/** The file type an address names by its ending, before any query or fragment. */
export function guessFileType(address: string): 'pdf' | 'vyl' | '' {
  if (addressEndsWith(address, '.pdf')) return 'pdf'
  if (addressEndsWith(address, '.vyl')) return 'vyl'
  return ''
}

export function isHtmlContentType(contentType: string): boolean {
  const t = contentType.toLowerCase()
  return t.includes('text/html') || t.includes('application/xhtml+xml')
}

export function looksLikeHtml(body: string): boolean {
  return /<!doctype html|<html[\s>]/i.test(body)
}
