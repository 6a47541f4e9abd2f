// Where the page runs: inside the studio's shell, and on a desktop or a phone.
import { inStudioShell } from './shellAccess'

export function isMobileUserAgent(
  ua = typeof navigator !== 'undefined' ? navigator.userAgent : '',
  touchPoints = typeof navigator !== 'undefined' ? navigator.maxTouchPoints : 0,
): boolean {
  if (/Android|iPhone|iPad|iPod/i.test(ua)) return true
  return /Macintosh/i.test(ua) && touchPoints > 1
}

export function isDesktopShell(): boolean {
  return inStudioShell() && !isMobileUserAgent()
}

/** A link address made absolute with the https scheme; other schemes are refused. */
export function normalizeWebAddress(text: string): string | null {
  let s = String(text ?? '').trim()
  if (!s) return null
  if (s.startsWith('//')) s = `https:${s}`
  else if (!/^[a-z][a-z0-9+.-]*:/i.test(s)) s = `https://${s}`
  try {
    const u = new URL(s)
    return u.protocol === 'http:' || u.protocol === 'https:' ? u.href : null
  } catch {
    return null
  }
}

// True when the address's host is the domain itself or one of its subdomains.
export function isHostUnder(address: string, domain: string): boolean {
  const want = domain
    .trim()
    .toLowerCase()
    .replace(/^\.+|\.+$/g, '')
  if (!want) return false
  try {
    const host = new URL(address).hostname.toLowerCase().replace(/\.$/, '')
    return host === want || host.endsWith('.' + want)
  } catch {
    return false
  }
}
