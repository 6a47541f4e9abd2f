// An HTML book as one self-contained page (for reading without an unpacked
// folder): references to the book's own files become data URLs, style sheets
// are inlined.
import { resolveDotSegments } from '../bookfiles/assetPaths'
import { base64ToBytes } from '../bookfiles/base64'
import type { PackageFile } from '../bookfiles/packageText'

const SPECIAL = /^([a-z][a-z0-9+.-]*:|\/\/|#)/i

export function createResolver(files: PackageFile[]) {
  const byPath = new Map<string, PackageFile>()
  for (const f of files) byPath.set(resolveDotSegments(String(f.fileName ?? '')).toLowerCase(), f)
  const urls = new Map<PackageFile, string>()
  const folderOf = (docPath: string) => (docPath.includes('/') ? docPath.slice(0, docPath.lastIndexOf('/') + 1) : '')
  const fileOf = (ref: string, docPath: string): PackageFile | null => {
    const v = ref.trim()
    if (!v || SPECIAL.test(v)) return null
    const bare = v.split(/[?#]/)[0]
    if (!bare) return null
    return byPath.get(resolveDotSegments(folderOf(docPath) + bare).toLowerCase()) ?? null
  }
  const dataUrl = (f: PackageFile) => {
    let u = urls.get(f)
    if (!u) urls.set(f, (u = `data:${f.mimeType || 'application/octet-stream'};base64,${String(f.data ?? '').replace(/\s+/g, '')}`))
    return u
  }
  const text = (f: PackageFile) => {
    const t = new TextDecoder('utf-8').decode(base64ToBytes(String(f.data ?? '')))
    return t.charCodeAt(0) === 0xfeff ? t.slice(1) : t
  }
  const resolve = (ref: string, docPath: string) => {
    const f = fileOf(ref, docPath)
    return f ? dataUrl(f) : null
  }
  const cssUrls = (css: string, docPath: string) =>
    css.replace(/url\(\s*(['"]?)([^'")]+)\1\s*\)/gi, (all, q: string, ref: string) => {
      const u = resolve(ref, docPath)
      return u ? `url(${q}${u}${q})` : all
    })
  return { fileOf, resolve, cssUrls, text }
}

const attr = (tag: string, name: string) => new RegExp(`\\s${name}\\s*=\\s*(["'])(.*?)\\1`, 'i').exec(tag)?.[2] ?? null

export function assembleHtmlBookPage(entryHtml: string, files: PackageFile[], entryPath: string): string {
  const r = createResolver(files)
  let html = entryHtml.replace(
    /(<style\b[^>]*>)([\s\S]*?)(<\/style>)/gi,
    (_a, open: string, css: string, close: string) => open + r.cssUrls(css, entryPath) + close,
  )
  html = html.replace(/<link\b[^>]*>/gi, (tag) => {
    const href = attr(tag, 'href')
    const f = href ? r.fileOf(href, entryPath) : null
    if (!f || !href) return tag
    if (/\.css$/i.test(href.split(/[?#]/)[0]) || /css/i.test(f.mimeType ?? '')) {
      const path = resolveDotSegments(String(f.fileName))
      return `<style data-qv-source-path="${path.replace(/"/g, '&quot;')}">${r.cssUrls(r.text(f), path)}</style>`
    }
    return tag.replace(href, r.resolve(href, entryPath)!)
  })
  html = html.replace(/<[a-z][^>]*>/gi, (tag) =>
    tag
      .replace(/(\s(?:src|href|poster|data-bg|data-src)\s*=\s*)(["'])(.*?)\2/gi, (all, pre: string, q: string, ref: string) => {
        const u = r.resolve(ref, entryPath)
        return u ? `${pre}${q}${u}${q}` : all
      })
      .replace(
        /(\sstyle\s*=\s*)(["'])(.*?)\2/gi,
        (_a, pre: string, q: string, css: string) => `${pre}${q}${r.cssUrls(css, entryPath)}${q}`,
      ),
  )
  if (!/<title[\s>]/i.test(html)) html = html.replace(/<head\b[^>]*>/i, (head) => `${head}<title>HTML 电子书</title>`)
  return html
}
