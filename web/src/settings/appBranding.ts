// The studio's own name and title-bar icon, as the user brands it: read once at
// load, written through on every change.
import { reactive } from 'vue'

export interface AppBranding {
  titleText: string
  titleIcon: string
}

export const APP_BRANDING_KEY = 'qv-daverazez.appBranding'
export const TITLE_TEXT_LIMIT = 48
export const TITLE_ICON_URL_LIMIT = 720_000
export const TITLE_ICON_FILE_LIMIT = 512 * 1024

const ICON_URL = /^data:image\/(png|jpeg|jpg|webp|gif);base64,/i
const ICON_TYPE = /image\/(png|jpeg|jpg|webp|gif)/i

export function normalizeTitleText(value: unknown): string {
  // Cut by characters (code points), then trim again so no blank survives the cut.
  return Array.from(typeof value === 'string' ? value.trim() : '')
    .slice(0, TITLE_TEXT_LIMIT)
    .join('')
    .trim()
}

export function normalizeTitleIcon(value: unknown): string {
  return typeof value === 'string' && value.length <= TITLE_ICON_URL_LIMIT && ICON_URL.test(value) ? value : ''
}

export function normalizeBranding(value: unknown): AppBranding {
  const v = value && typeof value === 'object' ? (value as Partial<AppBranding>) : {}
  return { titleText: normalizeTitleText(v.titleText), titleIcon: normalizeTitleIcon(v.titleIcon) }
}

/** Why an icon file is refused, or '' when it may be used. */
export function iconFileProblem(file: { type: string; size: number }): 'type' | 'size' | '' {
  if (!ICON_TYPE.test(file.type ?? '')) return 'type'
  if (file.size > TITLE_ICON_FILE_LIMIT) return 'size'
  return ''
}

function read(): AppBranding {
  try {
    return normalizeBranding(JSON.parse(localStorage.getItem(APP_BRANDING_KEY) ?? 'null'))
  } catch {
    return normalizeBranding(null)
  }
}

export const appBranding = reactive<AppBranding>(read())

function store(): void {
  try {
    localStorage.setItem(APP_BRANDING_KEY, JSON.stringify({ ...appBranding }))
  } catch {
    console.warn('无法保存应用标识设置，可能是本地存储空间不足。')
  }
}

export function updateAppBranding(patch: Partial<AppBranding>): void {
  Object.assign(appBranding, normalizeBranding({ ...appBranding, ...patch }))
  store()
}

export function resetAppBranding(): void {
  Object.assign(appBranding, { titleText: '', titleIcon: '' })
  store()
}

/** Re-reads storage (tests, and a page that shares storage with another). */
export function reloadAppBranding(): void {
  Object.assign(appBranding, read())
}
