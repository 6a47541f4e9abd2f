// The book configuration: where it comes from, and the normalisation of
// every key the reader reads. readPreviewConfig writes the normalised values
// back into the object and returns it; unknown keys pass through. The value
// rules live in config-values.js, the lists in config-lists.js (both
// re-exported here).
import { isPlainObject, readPreviewQueryConfigFor } from './query-config.js'
import { normalizeFlipSoundStyle } from './sound-styles.js'
import { BUILTIN_LANGUAGE_IDS } from './languages.js'
import { isSafeLinkUrl } from './runtime-url.js'
import { normalizeSlideshowEffect } from './slideshow-effects.js'
import {
  HEX36,
  HEX6,
  clampNumber,
  hexColor,
  normalizeAxis,
  normalizePageMode,
  oneOf,
  resolveTextureScales,
  text,
  toNumber,
} from './config-values.js'
import {
  normalizeAboutInfo,
  normalizeButtonItems,
  normalizeContextMenuItems,
  normalizeDownloadItems,
  normalizeEnabledLanguages,
  packIds,
} from './config-lists.js'

export { applyBackgroundAppearance, refreshDynamicBackgroundLayering } from './background.js'
export { installBackgroundMusic } from './background-music.js'
export { clampNumber, normalizePageMode, normalizeTextureScale, resolveTextureScales, text, toNumber } from './config-values.js'
export {
  BUTTON_ITEM_IDS,
  CONTEXT_MENU_DEFAULTS,
  normalizeAboutInfo,
  normalizeButtonItems,
  normalizeContextMenuItems,
  normalizeDownloadItems,
  normalizeEnabledLanguages,
} from './config-lists.js'

export const DEFAULT_BACKGROUND_COLOR = '#0a0d12'
export const DEFAULT_LIGHT_BACKGROUND_COLOR = '#f7fbff'

// ---- the whole configuration -------------------------------------------------

/** Normalises every key the runtime reads, in place; answers the object. */
export function normalizePreviewConfig(config, { query = null } = {}) {
  const c = config
  // Skin and default background first: a light skin changes the default.
  c.skin = oneOf(c.skin, ['light', 'dark'], 'dark')
  const bg = text(c.backgroundColor)
  c.__qvUsesDefaultBackground = !bg
  c.backgroundColor = bg || (c.skin === 'light' ? DEFAULT_LIGHT_BACKGROUND_COLOR : DEFAULT_BACKGROUND_COLOR)
  c.skinVariant = text(c.skinVariant).toLowerCase() || 'obsidian'

  // Metadata.
  c.title = text(c.title)
  c.author = text(c.author)
  c.description = text(c.description)
  c.fileName = typeof c.fileName === 'string' ? c.fileName : text(c.fileName)
  c.appIconUrl = text(c.appIconUrl)
  const home = text(c.homeUrl)
  c.homeUrl = isSafeLinkUrl(home) ? home : ''

  // Sound style against the raw reading mode, then the reading mode itself.
  c.flipSoundStyle = normalizeFlipSoundStyle(c.flipSoundStyle, c.readingMode)
  c.readingMode = oneOf(c.readingMode, ['slideshow', 'document'], 'book')
  const flatMode = c.readingMode !== 'book'

  c.startPage = Number.isFinite(toNumber(c.startPage)) ? toNumber(c.startPage) : 1
  let spread = oneOf(c.pageSpreadMode, ['single', 'double'], '')
  if (!spread) spread = c.singlePage === true ? 'single' : 'double'
  const hideLeftRaw = c.singlePageHideLeftPageAfterFlip !== false
  c.mobileDoubleSpread = c.mobileDoubleSpread === true
  const derivedDesktop = spread === 'single' && !hideLeftRaw ? 'single' : 'auto'
  const derivedMobile = spread === 'single' ? 'single' : c.mobileDoubleSpread ? 'double' : 'auto'
  c.desktopPageMode = normalizePageMode(c.desktopPageMode, derivedDesktop)
  c.mobilePageMode = normalizePageMode(c.mobilePageMode, derivedMobile)
  c.singlePageHideLeftPageAfterFlip = hideLeftRaw && c.desktopPageMode !== 'double' && c.mobilePageMode !== 'double'
  if (flatMode) spread = 'single'
  c.pageSpreadMode = spread
  c.singlePage = spread === 'single'

  c.pageFlipAxis = normalizeAxis(c.pageFlipAxis)
  c.rotatePageWithFlipAxis = c.rotatePageWithFlipAxis === true
  c.slideshowAxis = normalizeAxis(text(c.slideshowAxis) || c.pageFlipAxis)
  c.slideshowEffect = normalizeSlideshowEffect(c.slideshowEffect)
  c.slideshowPageRadius = clampNumber(c.slideshowPageRadius, 0, 450, 24)
  c.documentAxis = normalizeAxis(c.documentAxis, 'vertical')
  c.documentPageGap = clampNumber(c.documentPageGap, 0, 96, 18)
  c.documentInertiaEnabled = c.documentInertiaEnabled !== false
  c.flipSpeed = clampNumber(c.flipSpeed, 0.25, 3, 1)
  c.flexibility = clampNumber(c.flexibility, 0, 20, 8)
  c.deferNonCriticalPageLoading = c.deferNonCriticalPageLoading !== false
  c.autoplayInterval = Math.max(1600, clampNumber(c.autoplayInterval, 1600, Number.MAX_SAFE_INTEGER, 2600))
  c.autoplayLoop = c.autoplayLoop !== false
  c.rtl = c.rtl === true && !flatMode && c.pageFlipAxis !== 'vertical'

  // Book look and render quality.
  c.bookBindingStyle = oneOf(c.bookBindingStyle, ['saddle-stitch', 'glue', 'hardcover', 'ring', 'thread'], 'saddle-stitch')
  c.showSaddleStaples = c.showSaddleStaples !== false
  c.bookGlobalLightingEnabled = c.bookGlobalLightingEnabled !== false
  const light = typeof c.lightPosition === 'string' && c.lightPosition.trim().toLowerCase() === 'front' ? 'center' : c.lightPosition
  c.lightPosition = oneOf(light, ['right', 'center', 'left'], 'right')
  for (const key of ['lightX', 'lightY', 'lightZ']) {
    const n = toNumber(c[key])
    c[key] = Number.isFinite(n) ? n : null
  }
  c.renderTilt = clampNumber(c.renderTilt, -35, 0, 0)
  c.spineShadow = clampNumber(c.spineShadow, 0, 500, 360)
  c.pageSharpen = clampNumber(c.pageSharpen, 0, 0.42, 0.16)
  c.zoomedPageSharpen = clampNumber(c.zoomedPageSharpen, 0, 0.42, 0.12)
  c.pageAnisotropy = Math.round(clampNumber(c.pageAnisotropy, 1, 16, 12))
  c.readingPixelRatioCap = clampNumber(c.readingPixelRatioCap, 1.2, 4, 2.9)
  const scales = resolveTextureScales(c, { query })
  c.desktopBookTextureScale = scales.desktop
  c.pcBookTextureScale = scales.desktop
  c.mobileBookTextureScale = scales.mobile

  // Background.
  c.backgroundMode = oneOf(c.backgroundMode, ['dynamic', 'static'], 'dynamic')
  c.backgroundStaticType = oneOf(c.backgroundStaticType, ['gradient', 'image'], 'color')
  c.backgroundOpacity = clampNumber(c.backgroundOpacity, 0, 1, 1)
  const gradient = text(c.backgroundGradient)
  c.backgroundGradient = /^(linear|radial|conic)-gradient\(/i.test(gradient) && gradient.length <= 640 ? gradient : ''
  c.backgroundImageUrl = text(c.backgroundImageUrl)
  c.backgroundVideoUrl = text(c.backgroundVideoUrl)
  c.backgroundGifUrl = text(c.backgroundGifUrl)
  c.dynamicBackgroundSource = oneOf(c.dynamicBackgroundSource, ['video', 'gif'], 'library')
  const bgId = typeof c.dynamicBackgroundId === 'string' ? c.dynamicBackgroundId.toLowerCase() : ''
  c.dynamicBackgroundId = /^[a-z0-9][a-z0-9-]{0,80}$/.test(bgId) ? bgId : 'waves'

  // Loading screen.
  c.loadingIconStyle = oneOf(c.loadingIconStyle, ['ring', 'page', 'pulse', 'flip', 'custom'], 'book')
  c.loadingIconImageUrl = text(c.loadingIconImageUrl)
  c.loadingBackgroundColor = hexColor(c.loadingBackgroundColor, HEX36, '#000000')
  c.loadingTextColor = hexColor(c.loadingTextColor, HEX36, '')
  c.loadingBackgroundImageUrl = text(c.loadingBackgroundImageUrl)
  c.loadingBackgroundVideoUrl = text(c.loadingBackgroundVideoUrl)

  // Reader interface.
  c.uiLayout = oneOf(c.uiLayout, ['bottom', 'none'], 'top')
  c.toolbarColor = hexColor(c.toolbarColor, HEX6, '#101826')
  c.buttonColor = hexColor(c.buttonColor, HEX6, '#70b0ff')
  c.buttonStyle = oneOf(c.buttonStyle, ['soft', 'glass', 'outline', 'compact', 'classic', 'square'], 'soft')
  c.toolbarSize = oneOf(c.toolbarSize, ['small', 'medium', 'large'], 'medium')
  c.screenMargin = clampNumber(c.screenMargin, 0, 48, 10)
  c.showMobilePortraitEdgeNav = c.showMobilePortraitEdgeNav === true
  c.buttonItems = normalizeButtonItems(c.buttonItems)
  c.contextMenuEnabled = c.contextMenuEnabled === true
  c.contextMenuSubmenusEnabled = c.contextMenuSubmenusEnabled === true
  c.contextMenuItems = normalizeContextMenuItems(c.contextMenuItems)
  c.enableThumbPanel = c.enableThumbPanel !== false
  c.enableTocPanel = c.enableTocPanel !== false
  c.thumbPanelPosition = oneOf(c.thumbPanelPosition, ['left', 'right', 'top', 'bottom'], 'left')
  c.tocPanelPosition = oneOf(c.tocPanelPosition, ['right'], 'left')
  c.enableQrCode = c.enableQrCode === true
  c.qrCodePosition = oneOf(c.qrCodePosition, ['bottom-left'], 'bottom-right')
  c.showQrCodeInPortrait = c.showQrCodeInPortrait === true
  c.enableTiltSlider = c.enableTiltSlider === true
  c.tiltSliderPosition = oneOf(c.tiltSliderPosition, ['top-left'], 'top-right')
  c.showTiltSliderInPortrait = c.showTiltSliderInPortrait === true
  c.enableProgressSlider = c.enableProgressSlider === true
  c.progressSliderPosition = oneOf(c.progressSliderPosition, ['top'], 'bottom')
  const known = [...BUILTIN_LANGUAGE_IDS, ...packIds(c).filter((id) => !BUILTIN_LANGUAGE_IDS.includes(id))]
  c.enabledLanguages = normalizeEnabledLanguages(c.enabledLanguages, known)
  const lang = typeof c.defaultLanguage === 'string' ? c.defaultLanguage.trim() : ''
  c.defaultLanguage = known.includes(lang) ? lang : 'zh-CN'
  if (!c.enabledLanguages.includes(c.defaultLanguage)) c.defaultLanguage = c.enabledLanguages[0]
  c.aboutInfo = normalizeAboutInfo(c.aboutInfo)

  // Sound.
  c.enableSound = c.enableSound !== false
  c.soundToggleMode = oneOf(c.soundToggleMode, ['music-only'], 'all')
  c.flipSoundUrl = text(c.flipSoundUrl)
  c.flipSoundVolume = clampNumber(c.flipSoundVolume, 0, 1, 1)
  c.backgroundMusicUrl = text(c.backgroundMusicUrl)
  c.backgroundMusicVolume = clampNumber(c.backgroundMusicVolume, 0, 1, 0.42)

  // Share and downloads.
  c.shareUrl = text(c.shareUrl)
  c.shareEmbedCode = typeof c.shareEmbedCode === 'string' ? c.shareEmbedCode : ''
  c.downloadItems = normalizeDownloadItems(c.downloadItems)
  return c
}

/** The query configuration lookup; the boot script's (possibly wrapped) one when present. */
export function readPreviewQueryConfig() {
  if (
    typeof window !== 'undefined' &&
    typeof window.readPreviewQueryConfig === 'function' &&
    window.readPreviewQueryConfig !== readPreviewQueryConfig
  ) {
    return window.readPreviewQueryConfig()
  }
  return readPreviewQueryConfigFor(window)
}

/** The book configuration from the first source that has one, normalised in place. */
export function readPreviewConfig() {
  const global = window.__QV_BOOK_CONFIG__
  const config = isPlainObject(global) ? global : readPreviewQueryConfig()
  let query = null
  try {
    query = new URLSearchParams(window.location.search)
  } catch {
    query = null
  }
  return normalizePreviewConfig(isPlainObject(config) ? config : {}, { query })
}
