// Reading a web page's metadata (title, author, description, cover) and the
// service's covers. Every request tries the page's own network first and the
// studio's native fetch commands second; service covers are always fetched
// natively and kept as data: URLs.
import type { RemoteBinaryResponse, RemoteTextResponse } from '../shell/commands'
import { isHtmlContentType, isVyleafBookAddress, looksLikeHtml, normalizeCoverUrl, positiveInt, type LinkKind } from './linkAddress'

export interface PageMeta {
  title: string
  author: string
  description: string
  coverUrl: string
  coverWidth?: number
  coverHeight?: number
}

export const emptyMeta = (): PageMeta => ({ title: '', author: '', description: '', coverUrl: '' })

/** The native side's fetch commands; the studio's shell provides them, tests hand in fakes. */
export interface NativeFetch {
  fetchRemoteText(url: string): Promise<RemoteTextResponse>
  fetchRemoteForm(url: string, formBody: string): Promise<RemoteTextResponse>
  fetchRemoteBinary(url: string): Promise<RemoteBinaryResponse>
  fetchVyleafCover(url: string): Promise<RemoteBinaryResponse>
}

export interface LinkNet {
  pageFetch: typeof fetch
  native: NativeFetch
  measureImage(address: string): Promise<{ width: number; height: number } | null>
}

const ok = (status: number) => status >= 200 && status <= 299

export function readPageMeta(html: string, pageUrl: string): PageMeta {
  const doc = new DOMParser().parseFromString(html, 'text/html')
  const attr = (selector: string, name: string) => (doc.querySelector(selector)?.getAttribute(name) ?? '').trim()
  const meta = (key: 'property' | 'name', value: string) => attr(`meta[${key}="${value}"]`, 'content')
  const first = (...values: string[]) => values.find((v) => v) ?? ''
  const title = first(meta('property', 'og:title'), meta('name', 'twitter:title'), (doc.querySelector('title')?.textContent ?? '').trim())
  const description = first(meta('property', 'og:description'), meta('name', 'description'), meta('name', 'twitter:description'))
  const author = first(meta('name', 'author'), meta('property', 'article:author'), meta('name', 'twitter:creator'))
  const rawCover = first(
    meta('property', 'og:image'),
    meta('name', 'twitter:image'),
    attr('link[rel="apple-touch-icon"]', 'href'),
    attr('link[rel="icon"]', 'href'),
  )
  let coverUrl = ''
  if (rawCover) {
    try {
      coverUrl = normalizeCoverUrl(new URL(rawCover, pageUrl).toString())
    } catch {
      coverUrl = ''
    }
  }
  return { title, author, description, coverUrl }
}

/** The natural size of an image, or null (load error, empty size, 8 s without an answer). */
export function measureImageInPage(address: string, timeoutMs = 8000): Promise<{ width: number; height: number } | null> {
  const src = normalizeCoverUrl(address)
  if (!src || typeof Image === 'undefined') return Promise.resolve(null)
  return new Promise((resolve) => {
    const img = new Image()
    const timer = setTimeout(() => done(null), timeoutMs)
    function done(size: { width: number; height: number } | null) {
      clearTimeout(timer)
      img.onload = img.onerror = null
      resolve(size)
    }
    img.referrerPolicy = 'no-referrer'
    img.decoding = 'async'
    img.onload = () => done(img.naturalWidth > 0 && img.naturalHeight > 0 ? { width: img.naturalWidth, height: img.naturalHeight } : null)
    img.onerror = () => done(null)
    img.src = src
  })
}

export async function localizeVyleafCover(net: LinkNet, address: string): Promise<string> {
  const answer = await net.native.fetchVyleafCover(normalizeCoverUrl(address))
  if (!ok(answer.status) || !answer.dataBase64) throw new Error(`无法读取 VYLEAF 封面：HTTP ${answer.status}`)
  const type = String(answer.contentType ?? '')
    .split(';')[0]
    .trim()
    .toLowerCase()
  return `data:${type.startsWith('image/') ? type : 'image/jpeg'};base64,${answer.dataBase64}`
}

export const COVER_LOCALIZE_WARNING = 'VYLEAF 封面本地化失败，将保留原始封面地址。'
const isHttpAddress = (a: string) => /^https?:\/\//i.test(a)

export async function enrichVyleafMeta(net: LinkNet, address: string, kind: LinkKind, meta: PageMeta): Promise<PageMeta> {
  if (kind !== 'vyleaf-url' && !isVyleafBookAddress(address)) return meta
  let cover = normalizeCoverUrl(meta.coverUrl)
  if (!cover) return meta
  if (isHttpAddress(cover)) {
    try {
      cover = await localizeVyleafCover(net, cover)
    } catch (e) {
      console.warn(COVER_LOCALIZE_WARNING, e)
    }
  }
  const size = await net.measureImage(cover)
  return {
    ...meta,
    coverUrl: cover,
    coverWidth: size?.width || positiveInt(meta.coverWidth),
    coverHeight: size?.height || positiveInt(meta.coverHeight),
  }
}

export async function fetchPageMeta(net: LinkNet, address: string): Promise<PageMeta> {
  try {
    const res = await net.pageFetch(address, { redirect: 'follow', credentials: 'omit', cache: 'no-store' })
    if (!res.ok) throw new Error(`无法访问链接：HTTP ${res.status}`)
    if (!isHtmlContentType(res.headers.get('content-type') ?? '')) return emptyMeta()
    const text = new TextDecoder('utf-8').decode(await res.arrayBuffer())
    return readPageMeta(text, res.url || address)
  } catch (first) {
    const answer = await net.native.fetchRemoteText(address)
    if (!ok(answer.status)) throw first
    const body = String(answer.body ?? '')
    if (isHtmlContentType(String(answer.contentType ?? '')) || looksLikeHtml(body)) return readPageMeta(body, answer.finalUrl || address)
    return emptyMeta()
  }
}
