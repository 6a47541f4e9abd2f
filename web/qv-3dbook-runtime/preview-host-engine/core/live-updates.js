// Live changes from the host (studio settings while the preview is open):
// each message type writes its fields into the configuration and hands
// them to the part of the running reader that shows them.
import {
  applyBackgroundAppearance,
  clampNumber,
  installBackgroundMusic,
  normalizeButtonItems,
  normalizeContextMenuItems,
  normalizeDownloadItems,
} from '../shared/config.js'
import { normalizeFlipSoundStyle } from '../shared/sound-styles.js'
import { acceptHostMessage } from '../shared/host-bridge.js'
import { setHostFlipSoundReady } from '../shared/sound.js'
import * as features from './host-features.js'

const has = (data, key) => data[key] !== undefined
const bool = (value) => value === true
const pick = (data, ...keys) => keys.map((k) => data[k]).find((v) => v !== undefined)

function normalizeOutline(list) {
  if (!Array.isArray(list)) return []
  return list
    .filter((n) => n && typeof n === 'object')
    .map((n) => {
      const page = Number(n.page)
      return {
        title: typeof n.title === 'string' ? n.title : '',
        ...(Number.isFinite(page) ? { page } : {}),
        items: normalizeOutline(n.items ?? n.children),
      }
    })
}

/**
 * The open book takes a new page quality at once: the renderer's own fields
 * are set, its size signatures cleared so that the next resize recomputes
 * the pixel ratio, and it is resized.
 */
export function applyPageQualityToRenderer(renderer, c) {
  if (!renderer) return false
  const r = renderer
  if (c.pageSharpen !== undefined) r.pageSharpen = c.pageSharpen
  if (c.zoomedPageSharpen !== undefined) r.zoomedPageSharpen = c.zoomedPageSharpen
  if (c.pageAnisotropy !== undefined) r.pageAnisotropy = r.safeGpu ? Math.min(4, c.pageAnisotropy) : c.pageAnisotropy
  if (c.readingPixelRatioCap !== undefined) r.readingPixelRatioCap = c.readingPixelRatioCap
  r.lastPixelRatioProfileSignature = ''
  r.lastResizeSignature = ''
  r.resize?.()
  return true
}

/** type → (app, data). The "structure" type is asynchronous (it rebuilds the renderer). */
export const LIVE_UPDATES = {
  'qv-update-preview-structure': (app, data) => app.applyRuntimeStructure(data),
  'qv-update-preview-viewport': (app, data) => {
    const width = pick(data, 'viewportWidth', 'width')
    const height = pick(data, 'viewportHeight', 'height')
    const device = ['pc', 'tablet', 'phone'].includes(data.device) ? data.device : 'pc'
    app.config.previewViewport = { width, height, device, orientation: data.orientation }
    return app.applySimulatedViewport({ viewportWidth: width, viewportHeight: height, device, orientation: data.orientation })
  },
  'qv-update-preview-screen-margin': (app, data) => {
    app.config.screenMargin = clampNumber(data.screenMargin, 0, 48, app.config.screenMargin ?? 0)
    return app.shell.setScreenMargin?.(app.config.screenMargin)
  },
  'qv-update-preview-toolbar-buttons': (app, data) => {
    if (has(data, 'buttonItems')) {
      app.config.buttonItems = normalizeButtonItems(data.buttonItems)
      app.shell.applyManagedButtonItems?.(app.config.buttonItems)
    }
    if (has(data, 'homeUrl')) {
      app.config.homeUrl = typeof data.homeUrl === 'string' ? data.homeUrl.trim() : ''
      app.shell.setHomeUrl?.(app.config.homeUrl)
    }
    return true
  },
  'qv-update-preview-context-menu': (app, data) => {
    const c = app.config
    const enabled = pick(data, 'enabled', 'contextMenuEnabled')
    const submenus = pick(data, 'submenusEnabled', 'contextMenuSubmenusEnabled')
    const items = pick(data, 'items', 'contextMenuItems')
    if (enabled !== undefined) c.contextMenuEnabled = enabled === true
    if (submenus !== undefined) c.contextMenuSubmenusEnabled = submenus === true
    if (items !== undefined) c.contextMenuItems = normalizeContextMenuItems(items)
    return app.shell.setContextMenuOptions?.({
      enabled: c.contextMenuEnabled,
      submenusEnabled: c.contextMenuSubmenusEnabled,
      items: c.contextMenuItems,
    })
  },
  'qv-update-preview-download-items': (app, data) => {
    app.config.downloadItems = normalizeDownloadItems(data.items)
    return app.shell.setDownloadItems?.(app.config.downloadItems)
  },
  'qv-update-preview-share-data': (app, data) => {
    if (has(data, 'shareUrl')) app.config.shareUrl = typeof data.shareUrl === 'string' ? data.shareUrl.trim() : ''
    if (has(data, 'shareEmbedCode')) app.config.shareEmbedCode = typeof data.shareEmbedCode === 'string' ? data.shareEmbedCode : ''
    return features.refreshShareData(app)
  },
  'qv-update-preview-binding': (app, data) => {
    if (has(data, 'bookBindingStyle')) app.config.bookBindingStyle = data.bookBindingStyle
    if (has(data, 'showSaddleStaples')) app.config.showSaddleStaples = data.showSaddleStaples !== false
    return app.renderer?.setBindingOptions?.({
      bookBindingStyle: app.config.bookBindingStyle,
      showSaddleStaples: app.config.showSaddleStaples,
    })
  },
  'qv-update-preview-background': (app, data) => {
    const fields = [
      'backgroundColor',
      'backgroundOpacity',
      'backgroundMode',
      'backgroundStaticType',
      'backgroundGradient',
      'backgroundGradientId',
      'backgroundImageUrl',
      'dynamicBackgroundId',
      'dynamicBackgroundSource',
      'backgroundVideoUrl',
      'backgroundGifUrl',
      'backgroundMusicUrl',
      'backgroundMusicVolume',
      'enableSound',
      'soundToggleMode',
    ]
    for (const key of fields) if (has(data, key)) app.config[key] = data[key]
    if (has(data, 'backgroundMode')) app.config.backgroundMode = data.backgroundMode === 'dynamic' ? 'dynamic' : 'static'
    applyBackgroundAppearance(app.config)
    installBackgroundMusic(app.config, { disabled: app.soundButtonMuted === true })
    return true
  },
  'qv-update-preview-flip-motion': (app, data) => {
    const c = app.config
    if (has(data, 'flipSpeed')) c.flipSpeed = clampNumber(data.flipSpeed, 0.25, 3, c.flipSpeed ?? 1)
    if (has(data, 'flexibility')) c.flexibility = clampNumber(data.flexibility, 0, 20, c.flexibility ?? 10)
    if (has(data, 'autoplayInterval')) c.autoplayInterval = clampNumber(data.autoplayInterval, 1600, 60000, c.autoplayInterval ?? 4000)
    if (has(data, 'autoplayLoop')) c.autoplayLoop = data.autoplayLoop === true
    app.renderer?.setFlipMotionOptions?.({ flipSpeed: c.flipSpeed, flexibility: c.flexibility })
    app.autoplay?.setOptions?.({ interval: c.autoplayInterval, loop: c.autoplayLoop })
    return true
  },
  'qv-update-preview-sound': (app, data) => {
    const c = app.config
    if (has(data, 'enableSound')) c.enableSound = data.enableSound !== false
    if (has(data, 'soundToggleMode')) c.soundToggleMode = data.soundToggleMode
    if (has(data, 'flipSoundStyle')) c.flipSoundStyle = normalizeFlipSoundStyle(data.flipSoundStyle, c.readingMode)
    if (has(data, 'flipSoundUrl')) c.flipSoundUrl = typeof data.flipSoundUrl === 'string' ? data.flipSoundUrl.trim() : ''
    if (has(data, 'flipSoundVolume')) c.flipSoundVolume = clampNumber(data.flipSoundVolume, 0, 1, 1)
    app.soundEnabled = c.enableSound !== false
    features.prepareSounds(app)
    app.updateUiState?.()
    return true
  },
  'qv-update-preview-page-quality': (app, data) => {
    const c = app.config
    for (const key of ['pageSharpen', 'zoomedPageSharpen']) {
      if (has(data, key)) {
        c[key] = clampNumber(data[key], 0, 0.42, c[key] ?? 0)
        c[`${key}Explicit`] = true
      }
    }
    if (has(data, 'pageAnisotropy')) c.pageAnisotropy = clampNumber(data.pageAnisotropy, 1, 16, 8)
    if (has(data, 'readingPixelRatioCap')) c.readingPixelRatioCap = clampNumber(data.readingPixelRatioCap, 1.2, 4, 2)
    for (const [key, value] of Object.entries(data)) if (/TextureScale$|^textureScale/i.test(key)) c[key] = value
    app.configurePageSourceQualityProfile?.()
    applyPageQualityToRenderer(app.renderer, c)
    app.syncResponsivePageQualityPreference?.()
    return true
  },
  'qv-update-preview-panel-options': (app, data) => {
    for (const key of ['enableThumbPanel', 'enableTocPanel', 'thumbPanelPosition', 'tocPanelPosition'])
      if (has(data, key)) app.config[key] = data[key]
    return app.shell.setPanelOptions?.(data)
  },
  'qv-update-preview-qr-code': (app, data) => {
    for (const key of ['enableQrCode', 'qrCodePosition', 'showQrCodeInPortrait']) if (has(data, key)) app.config[key] = data[key]
    return features.refreshShareData(app)
  },
  'qv-update-preview-tilt-slider': (app, data) => {
    for (const key of ['enableTiltSlider', 'tiltSliderPosition', 'showTiltSliderInPortrait'])
      if (has(data, key)) app.config[key] = data[key]
    return features.refreshTiltSlider(app)
  },
  'qv-update-preview-progress-slider': (app, data) => {
    if (has(data, 'enableProgressSlider')) app.config.enableProgressSlider = bool(data.enableProgressSlider)
    if (has(data, 'progressSliderPosition')) app.config.progressSliderPosition = data.progressSliderPosition === 'top' ? 'top' : 'bottom'
    return app.shell.setProgressSliderOptions?.({
      enabled: app.config.enableProgressSlider,
      position: app.config.progressSliderPosition,
    })
  },
  'qv-update-preview-slideshow-page-radius': (app, data) => {
    if (app.config.readingMode !== 'slideshow') return false
    app.config.slideshowPageRadius = clampNumber(data.slideshowPageRadius, 0, 450, 0)
    return app.renderer?.setPageRadius?.(app.config.slideshowPageRadius) ?? true
  },
  'qv-update-preview-document-page-gap': (app, data) => {
    if (app.config.readingMode !== 'document') return false
    app.config.documentPageGap = clampNumber(data.documentPageGap, 0, 96, 24)
    return app.renderer?.setDocumentOptions?.({ documentPageGap: app.config.documentPageGap }) ?? true
  },
  'qv-update-preview-toc': (app, data) => {
    app.outlineTree = normalizeOutline(data.outlineTree)
    if (app.config.pdfImageManifest && typeof app.config.pdfImageManifest === 'object')
      app.config.pdfImageManifest.outline = app.outlineTree
    app.shell.setTocItems?.(app.outlineTree)
    if (data.openPanel === true && !app.shell.openPanels?.has?.('toc')) app.shell.togglePanel?.('toc', true)
    app.updateUiState?.()
    return true
  },
}

/** The window function that does the same as each message. */
export const LIVE_UPDATE_FUNCTIONS = Object.fromEntries(
  Object.keys(LIVE_UPDATES).map((type) => {
    const words = type
      .replace(/^qv-update-preview-/, '')
      .split('-')
      .map((w) => w[0].toUpperCase() + w.slice(1))
    return [`__qvUpdatePreview${words.join('')}`, type]
  }),
)

/** Applies one host message to the reader; answers whether it was acted on. */
export function handleHostMessage(app, data) {
  if (data.type === 'qv-host-flip-sound-ready') {
    setHostFlipSoundReady(true)
    return true
  }
  const apply = LIVE_UPDATES[data.type]
  if (!apply) return false
  try {
    const result = apply(app, data)
    if (result && typeof result.catch === 'function') result.catch((e) => console.warn('[qv-preview-engine] live update failed', e))
  } catch (error) {
    console.warn('[qv-preview-engine] live update failed', data.type, error)
  }
  return true
}

/** Listens for the parent's messages; returns the function that stops listening. */
export function installHostMessageListener(app, win = window) {
  const onMessage = (event) => {
    const data = acceptHostMessage(event, win.parent !== win ? win.parent : null)
    if (data) handleHostMessage(app, data)
  }
  win.addEventListener('message', onMessage)
  return () => win.removeEventListener('message', onMessage)
}
