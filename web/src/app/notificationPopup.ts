// The start-up notification: one form post to the maker's service; a valid
// http(s) address in the answer is shown, every failure stays silent.
import { appConfig } from './appConfig'

export function platformOf(ua: string, touchPoints: number): string {
  if (/iPad/i.test(ua) || (/Macintosh/i.test(ua) && touchPoints > 1)) return 'ipad'
  if (/Android/i.test(ua)) return /Mobile/i.test(ua) ? 'android' : 'android-tablet'
  if (/iPhone|iPod/i.test(ua)) return 'ios'
  return 'pc'
}

export function notificationAddress(reply: unknown): string | null {
  if (!reply || typeof reply !== 'object') return null
  const r = reply as { code?: unknown; data?: { adurl?: unknown } }
  if (r.code !== 1 && r.code !== '1') return null
  const raw = typeof r.data?.adurl === 'string' ? r.data.adurl.trim() : ''
  try {
    const u = new URL(raw)
    return u.protocol === 'http:' || u.protocol === 'https:' ? u.href : null
  } catch {
    return null
  }
}

export async function requestNotificationPopup(show: (url: string) => Promise<void>): Promise<void> {
  // Unconfigured builds keep the reserved placeholder host: nothing to ask.
  if (new URL(appConfig.service_api_endpoint).hostname.endsWith('.example')) return
  const controller = new AbortController()
  const timer = setTimeout(() => controller.abort(), 8000)
  try {
    const platform = platformOf(navigator.userAgent, navigator.maxTouchPoints ?? 0)
    const body = new URLSearchParams([
      ['soft_id', appConfig.service_product_id],
      ['app_name', 'zidoruvuvir'],
      ['platform', platform],
      ['client_name', `zidoruvuvir-${platform}`],
      ['w', 'app'],
      ['h', 'softuseAd'],
      ['l', 'no'],
    ])
    const res = await fetch(appConfig.service_api_endpoint, {
      method: 'POST',
      body,
      signal: controller.signal,
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
    })
    if (!res.ok) return
    const url = notificationAddress(await res.json())
    if (url) await show(url)
  } catch {
    /* the popup never reports failures */
  } finally {
    clearTimeout(timer)
  }
}
