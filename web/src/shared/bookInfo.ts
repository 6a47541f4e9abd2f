// Small formatting rules of the book-details dialog.

export function formatTagOf(fileName: string): string {
  const m = /\.([A-Za-z0-9]+)(?:[?#].*)?$/.exec(String(fileName ?? '').trim())
  if (!m) return '书刊'
  const ext = m[1].toUpperCase()
  return ext === 'HTM' ? 'HTML' : ext
}

export function coverAspect(width: unknown, height: unknown): number {
  const w = Number(width)
  const h = Number(height)
  if (!Number.isFinite(w) || !Number.isFinite(h) || w <= 0 || h <= 0) return 0.72
  return Math.min(6, Math.max(0.12, w / h))
}

export function wholeCount(v: unknown): number {
  const n = Number(v)
  return Number.isFinite(n) && n > 0 ? Math.floor(n) : 0
}
