// Generated covers for books that carry no usable cover image.

const REGISTRY_LIMIT = 2000
const registry = new Set<string>()
const MARKER = '未找到可直接使用的封面资源'

function xmlEscape(s: string): string {
  return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&apos;')
}

function remember(url: string): void {
  if (registry.has(url)) return
  if (registry.size >= REGISTRY_LIMIT) {
    const oldest = registry.values().next().value
    if (oldest !== undefined) registry.delete(oldest)
  }
  registry.add(url)
}

export function makePlaceholderCover(title: string, subtitle: string): string {
  const t = xmlEscape((title ?? '').trim() || '澄页书架')
  const sub = xmlEscape((subtitle ?? '').trim() || '导入 .vyl 文件')
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="900" height="1200" viewBox="0 0 900 1200">` +
    `<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#f4c98e"/><stop offset="0.5" stop-color="#9a6030"/><stop offset="1" stop-color="#24160f"/></linearGradient>` +
    `<radialGradient id="r" cx="50%" cy="20%" r="70%"><stop offset="0" stop-color="#ffffff" stop-opacity="0.45"/><stop offset="1" stop-color="#ffffff" stop-opacity="0"/></radialGradient></defs>` +
    `<rect width="900" height="1200" fill="url(#g)"/><rect width="900" height="1200" fill="url(#r)"/>` +
    `<circle cx="740" cy="180" r="120" fill="#ffffff" opacity="0.08"/><circle cx="150" cy="980" r="170" fill="#000000" opacity="0.15"/>` +
    `<text x="72" y="220" font-family="serif" font-size="64" letter-spacing="6" fill="#f9ecd9">澄页书架</text>` +
    `<text x="72" y="470" font-family="serif" font-size="74" font-weight="bold" fill="#fff8ee">${t}</text>` +
    `<text x="72" y="560" font-family="serif" font-size="34" fill="#f1d6b3">${sub}</text>` +
    `<line x1="72" y1="660" x2="502" y2="660" stroke="#fff2dc" stroke-width="4" stroke-opacity="0.55"/>` +
    `<text x="72" y="760" font-family="serif" font-size="28" fill="#f1d6b3">${MARKER}</text>` +
    `<text x="72" y="820" font-family="serif" font-size="24" fill="#f1d6b3">可从第一页、封面图或图标中自动生成</text>` +
    `</svg>`
  const url = `data:image/svg+xml;charset=UTF-8,${encodeURIComponent(svg)}`
  remember(url)
  return url
}

export function isPlaceholderCover(address: unknown): boolean {
  if (typeof address !== 'string' || !address.startsWith('data:image/svg+xml')) return false
  if (registry.has(address)) return true
  const comma = address.indexOf(',')
  if (comma < 0) return false
  let content = ''
  try {
    const meta = address.slice(0, comma)
    const body = address.slice(comma + 1)
    content = meta.includes(';base64')
      ? new TextDecoder().decode(Uint8Array.from(atob(body), (c) => c.charCodeAt(0)))
      : decodeURIComponent(body)
  } catch {
    return false
  }
  if (!content.includes(MARKER)) return false
  remember(address)
  return true
}
