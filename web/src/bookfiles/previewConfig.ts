// The 3D flip-book runtime's configuration for one book, with the studio's
// defaults and clamps applied.
import { findAsset, entryUrl, type AssetLookup } from './assetLookup'
import type { ResolvedPage } from './bookCard'
import { isObj, type Obj } from './packageText'
import { CONFIG_SLIDESHOW_EFFECTS } from '../../qv-3dbook-runtime/preview-host-engine/shared/slideshow-effects.js'

// The reader normalises the same list, so both sides agree on what a book may name.
export const SLIDESHOW_EFFECTS: readonly string[] = CONFIG_SLIDESHOW_EFFECTS

const ASSET_KEY_PAIRS: [string, string][] = [
  ['backgroundImageUrl', 'backgroundImage'],
  ['backgroundVideoUrl', 'backgroundVideo'],
  ['backgroundGifUrl', 'backgroundGif'],
  ['appIconUrl', 'appIcon'],
  ['backgroundMusicUrl', 'backgroundMusic'],
  ['flipSoundUrl', 'flipSound'],
  ['loadingIconImageUrl', 'loadingIconImage'],
  ['loadingBackgroundImageUrl', 'loadingBackgroundImage'],
  ['loadingBackgroundVideoUrl', 'loadingBackgroundVideo'],
]

const COLOR = /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/

const text = (v: unknown, dflt: string) => (typeof v === 'string' && v.trim() ? v : dflt)
const bool = (v: unknown, dflt: boolean) => (typeof v === 'boolean' ? v : dflt)
const range = (v: unknown, min: number, max: number, dflt: number) =>
  typeof v === 'number' && Number.isFinite(v) ? Math.min(max, Math.max(min, v)) : dflt
const choice = (v: unknown, options: readonly string[], dflt: string) => {
  const s = typeof v === 'string' ? v.trim().toLowerCase() : ''
  return options.includes(s) ? s : dflt
}

export function isAbsoluteReference(v: string): boolean {
  return /^(blob:|data:|https?:|file:|qv-asset:|qv:)/i.test(v) || v.startsWith('//') || v.startsWith('/')
}

export function buildPreviewConfig(lookup: AssetLookup, request: Obj, pages: ResolvedPage[], options: { cacheable?: boolean } = {}): Obj {
  const assets: AssetLookup = options.cacheable ? { ...lookup, cacheable: true } : lookup
  const c: Obj = structuredClone(request)
  c.title = typeof c.title === 'string' && c.title.trim() ? c.title.trim() : '未命名书刊'
  c.fileName = typeof request.fileName === 'string' && request.fileName ? request.fileName : c.title
  c.__qvLaunchSource = 'daverazez'
  const lightSkin = typeof c.skin === 'string' && c.skin.trim().toLowerCase() === 'light'
  c.skin = lightSkin ? 'light' : 'dark'
  c.readingMode = text(c.readingMode, 'book')
  c.bookBindingStyle = text(c.bookBindingStyle, 'saddle-stitch')
  c.showSaddleStaples = c.bookBindingStyle === 'saddle-stitch'
  c.slideshowEffect = choice(c.slideshowEffect, SLIDESHOW_EFFECTS, 'slide')
  c.uiLayout = text(c.uiLayout, 'top')
  c.skinVariant = text(c.skinVariant, 'obsidian')
  c.toolbarColor = text(c.toolbarColor, '#101826')
  c.buttonColor = text(c.buttonColor, '#70b0ff')
  c.buttonStyle = text(c.buttonStyle, 'soft')
  c.toolbarSize = text(c.toolbarSize, 'medium')
  c.lightPosition = text(c.lightPosition, 'right')
  c.bookGlobalLightingEnabled = bool(c.bookGlobalLightingEnabled, false)
  c.rotatePageWithFlipAxis = bool(c.rotatePageWithFlipAxis, false)
  c.rtl = bool(c.rtl, false)
  c.pageFlipAxis = text(c.pageFlipAxis, 'horizontal')
  c.singlePage = bool(request.singlePage, false)
  c.pageSpreadMode = c.singlePage ? 'single' : 'double'
  c.singlePageHideLeftPageAfterFlip = bool(c.singlePageHideLeftPageAfterFlip, true)
  const pageModeDefault = c.singlePage ? 'single' : 'auto'
  c.desktopPageMode = choice(c.desktopPageMode, ['auto', 'double', 'single'], pageModeDefault)
  c.mobilePageMode = choice(c.mobilePageMode, ['auto', 'double', 'single'], pageModeDefault)
  c.enableSound = bool(c.enableSound, true)
  c.soundToggleMode = choice(c.soundToggleMode, ['music-only'], 'all')
  c.flipSoundVolume = range(c.flipSoundVolume, 0, 1, 1)
  c.startPage = range(c.startPage, 1, Number.MAX_SAFE_INTEGER, 1)
  c.flipSpeed = range(c.flipSpeed, 0.25, 2.5, 0.9)
  c.autoplayInterval = range(c.autoplayInterval, 1600, 60000, 2600)
  c.autoplayLoop = bool(c.autoplayLoop, true)
  c.flexibility = range(c.flexibility, 0.1, 40, 8)
  c.backgroundColor =
    typeof c.backgroundColor === 'string' && COLOR.test(c.backgroundColor.trim())
      ? c.backgroundColor.trim()
      : lightSkin
        ? '#ffffff'
        : '#0a0d12'
  c.backgroundStaticType = text(c.backgroundStaticType, 'color')
  c.backgroundMode = choice(c.backgroundMode, ['dynamic', 'static'], 'dynamic')
  c.dynamicBackgroundId = text(c.dynamicBackgroundId, 'waves')
  c.dynamicBackgroundSource = text(c.dynamicBackgroundSource, 'library')
  c.backgroundMusicVolume = range(c.backgroundMusicVolume, 0, 1, 0.42)
  c.loadingIconStyle = choice(c.loadingIconStyle, ['book', 'ring', 'page', 'pulse', 'flip', 'custom'], 'book')
  c.loadingBackgroundColor =
    typeof c.loadingBackgroundColor === 'string' && COLOR.test(c.loadingBackgroundColor.trim())
      ? c.loadingBackgroundColor.trim()
      : '#000000'
  c.enableThumbPanel = bool(c.enableThumbPanel, true)
  c.enableTocPanel = bool(c.enableTocPanel, true)
  c.thumbPanelPosition = text(c.thumbPanelPosition, 'left')
  c.tocPanelPosition = text(c.tocPanelPosition, 'left')
  for (const key of [
    'contextMenuEnabled',
    'contextMenuSubmenusEnabled',
    'enableQrCode',
    'showQrCodeInPortrait',
    'enableTiltSlider',
    'showTiltSliderInPortrait',
    'enableProgressSlider',
    'preserveDrawingBuffer',
  ]) {
    c[key] = bool(c[key], false)
  }
  c.qrCodePosition = choice(c.qrCodePosition, ['bottom-left', 'bottom-right'], 'bottom-right')
  c.tiltSliderPosition = choice(c.tiltSliderPosition, ['top-left', 'top-right'], 'top-right')
  c.progressSliderPosition = choice(c.progressSliderPosition, ['top', 'bottom'], 'bottom')
  c.pcBookTextureScale = c.desktopBookTextureScale
  const analytics = typeof c.analyticsCode === 'string' ? c.analyticsCode.trim() : ''
  c.enableAnalyticsCode = bool(c.enableAnalyticsCode, analytics !== '')

  if (isObj(request.pdfImageManifest)) {
    const manifest: Obj = structuredClone(request.pdfImageManifest)
    const src = Array.isArray(manifest.pages) ? manifest.pages : []
    const rebuilt = src.map((p, i) => {
      const entry: Obj = isObj(p) ? { ...p } : {}
      const pageNo = typeof entry.page === 'number' && Number.isFinite(entry.page) ? Math.max(1, Math.round(entry.page)) : i + 1
      const resolved = pages.find((r) => r.page === pageNo) ?? pages[i]
      delete entry.basePath
      delete entry.detailPath
      const size = (a: unknown, b: unknown, fallback: number | undefined) => {
        for (const v of [a, b, fallback]) if (typeof v === 'number' && Number.isFinite(v) && v > 0) return Math.max(1, Math.round(v))
        return 1
      }
      entry.page = pageNo
      entry.base = resolved?.baseUrl ?? ''
      entry.detail = resolved?.detailUrl || resolved?.baseUrl || ''
      entry.baseWidth = size(entry.baseWidth, entry.width, resolved?.width)
      entry.baseHeight = size(entry.baseHeight, entry.height, resolved?.height)
      entry.detailWidth = size(entry.detailWidth, entry.width, resolved?.width)
      entry.detailHeight = size(entry.detailHeight, entry.height, resolved?.height)
      return entry
    })
    manifest.pages = rebuilt
    const declared =
      typeof manifest.pageCount === 'number' && Number.isFinite(manifest.pageCount) ? Math.max(0, Math.round(manifest.pageCount)) : 0
    manifest.pageCount = declared || rebuilt.length
    c.pdfImageManifest = manifest
  }

  const resolveRef = (value: unknown): string => {
    if (typeof value !== 'string' || !value.trim()) return ''
    const entry = findAsset(assets, value)
    if (entry) return entryUrl(assets, entry)
    return isAbsoluteReference(value.trim()) ? value.trim() : ''
  }

  if (Array.isArray(c.downloadItems)) {
    const items: Obj[] = []
    c.downloadItems.forEach((item, i) => {
      if (!isObj(item) || item.enabled === false) return
      if (item.type === 'text') {
        items.push(item)
        return
      }
      const ref = [item.url, item.path, item.fileName].find((v) => typeof v === 'string' && v.trim())
      const url = resolveRef(ref)
      if (!url) return
      items.push({ ...item, id: typeof item.id === 'string' && item.id ? item.id : `download-${i + 1}`, type: 'url', url })
    })
    c.downloadItems = items
  }

  for (const [urlKey, assetKey] of ASSET_KEY_PAIRS) {
    const raw = request[assetKey]
    const name =
      typeof raw === 'string' && raw.trim() ? raw : isObj(raw) && typeof raw.fileName === 'string' ? raw.fileName : request[urlKey]
    c[urlKey] = resolveRef(name)
  }
  return c
}
