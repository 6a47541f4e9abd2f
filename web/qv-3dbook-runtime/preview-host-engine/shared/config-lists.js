// The lists in the book configuration: toolbar buttons, the context menu
// (with its defaults), downloads, the about box and the enabled languages.
// Legacy ids are mapped, duplicates merged, unsafe download addresses dropped.
import { isPlainObject } from './query-config.js'
import { BUILTIN_LANGUAGE_IDS, canonicalizeLanguageTag } from './languages.js'
import { isSafeDownloadUrl } from './runtime-url.js'
import { text } from './config-values.js'

export const BUTTON_ITEM_IDS = Object.freeze([
  'search',
  'home',
  'textSelect',
  'thumbs',
  'toc',
  'autoplay',
  'zoomToggle',
  'language',
  'first',
  'prev',
  'currentPage',
  'next',
  'last',
  'sound',
  'share',
  'download',
  'about',
  'print',
  'fullscreen',
])

/** The 17 context-menu ids in default order with their default visibility. */
export const CONTEXT_MENU_DEFAULTS = Object.freeze([
  ['search', true],
  ['textSelect', false],
  ['thumbs', true],
  ['toc', true],
  ['first', true],
  ['prev', true],
  ['next', true],
  ['last', true],
  ['zoomToggle', true],
  ['sound', true],
  ['autoplay', true],
  ['share', true],
  ['home', false],
  ['download', true],
  ['about', false],
  ['print', false],
  ['fullscreen', true],
])

const LEGACY_ITEM_IDS = { downloadPdf: 'download', expand: 'fullscreen', zoomIn: 'zoomToggle', zoomOut: 'zoomToggle' }

const ABOUT_TEXT_FIELDS = ['logoDataUrl', 'companyName', 'address', 'phone', 'email', 'website', 'qq', 'wechat']
const ABOUT_LEGACY_LABELS = [
  ['companyName', '联系方式'],
  ['address', '地址'],
  ['phone', '电话'],
  ['email', '邮箱'],
  ['website', '主页'],
  ['qq', 'QQ'],
  ['wechat', '微信'],
]

function mergeItems(list, accept) {
  const out = []
  const byId = new Map()
  for (const raw of list) {
    const entry = typeof raw === 'string' ? { id: raw } : raw
    if (!isPlainObject(entry)) continue
    let id = text(entry.id)
    id = LEGACY_ITEM_IDS[id] ?? id
    if (!id || id === 'slideshow' || !accept(id)) continue
    const visible = entry.visible !== false
    const seen = byId.get(id)
    if (seen) {
      seen.visible = seen.visible || visible
      continue
    }
    const item = { id, visible }
    byId.set(id, item)
    out.push(item)
  }
  return out
}

export function normalizeButtonItems(list) {
  if (!Array.isArray(list)) return []
  return mergeItems(list, () => true)
}

export function normalizeContextMenuItems(list) {
  const known = new Map(CONTEXT_MENU_DEFAULTS)
  const items = Array.isArray(list) ? mergeItems(list, (id) => known.has(id)) : []
  const present = new Set(items.map((i) => i.id))
  for (const [id, visible] of CONTEXT_MENU_DEFAULTS) {
    if (!present.has(id)) items.push({ id, visible })
  }
  return items
}

export function normalizeDownloadItems(list) {
  if (!Array.isArray(list)) return []
  const out = []
  list.forEach((entry, index) => {
    if (!isPlainObject(entry)) return
    const typeRaw = text(entry.type).toLowerCase()
    const url = text(entry.url)
    out.push({
      ...entry,
      id: text(entry.id) || `download-${index + 1}`,
      label: text(entry.label),
      type: typeRaw === 'text' || typeRaw === 'file' ? typeRaw : 'url',
      fileName: text(entry.fileName),
      textContent: typeof entry.textContent === 'string' ? entry.textContent : '',
      // Addresses that could run script in the reader's origin are dropped.
      url: isSafeDownloadUrl(url) ? url : '',
      sourcePath: text(entry.sourcePath),
      storageKey: text(entry.storageKey),
      mimeType: text(entry.mimeType),
    })
  })
  return out
}

function aboutItem(raw, fallbackId) {
  if (!isPlainObject(raw)) return null
  return { id: text(raw.id) || fallbackId, label: text(raw.label ?? raw.name), value: text(raw.value) }
}

export function normalizeAboutInfo(value) {
  const info = isPlainObject(value) ? { ...value } : {}
  for (const key of ABOUT_TEXT_FIELDS) info[key] = text(info[key])
  const candidates = []
  ;(Array.isArray(info.customItems) ? info.customItems : []).forEach((raw, i) => candidates.push(aboutItem(raw, `about-${i + 1}`)))
  ;(Array.isArray(info.fields) ? info.fields : []).forEach((raw, i) => candidates.push(aboutItem(raw, `legacy-field-${i + 1}`)))
  for (const [key, label] of ABOUT_LEGACY_LABELS) {
    if (info[key]) candidates.push({ id: key, label, value: info[key] })
  }
  const items = []
  const ids = new Set()
  const pairs = new Set()
  for (const item of candidates) {
    if (!item || (!item.label && !item.value)) continue
    const pair = `${item.label}\u0000${item.value}`
    if (ids.has(item.id) || pairs.has(pair)) continue
    ids.add(item.id)
    pairs.add(pair)
    items.push(item)
  }
  info.customItems = items
  return info
}

export function packIds(config) {
  const packs = Array.isArray(config.languagePacks)
    ? config.languagePacks
    : Array.isArray(config.customLanguagePacks)
      ? config.customLanguagePacks
      : []
  return packs.map((p) => (isPlainObject(p) ? canonicalizeLanguageTag(p.id) : '')).filter(Boolean)
}

export function normalizeEnabledLanguages(list, known = BUILTIN_LANGUAGE_IDS) {
  const out = []
  for (const raw of Array.isArray(list) ? list : []) {
    const id = typeof raw === 'string' ? raw.trim() : ''
    if (known.includes(id) && !out.includes(id)) out.push(id)
  }
  return out.length ? out : [...known]
}
