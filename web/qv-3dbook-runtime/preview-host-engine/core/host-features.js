// What the reader adds for its hosts beyond page control: the host's live
// updates, flip sounds (played here or handed to the host), share data and
// the corner QR code, the tilt slider, page-mode changes and the
// progress slider's preview. Each function takes the application object.
import { normalizePageMode } from '../shared/config.js'
import { postToHost, resolveShareData } from '../shared/host-bridge.js'
import { prepareFlipSound, requestFlipSound, unlockFlipSound } from '../shared/sound.js'
import { qrImageDataUrl, qrSvgMarkup } from '../shared/qr-code.js'
import { slideshowRendererChoice } from '../shared/slideshow-effects.js'
import { LIVE_UPDATE_FUNCTIONS, LIVE_UPDATES, installHostMessageListener } from './live-updates.js'

function soundArgs(app) {
  const c = app.config
  return [c.flipSoundStyle, c.flipSpeed, c.flipSoundVolume, c.flipSoundUrl, c.readingMode]
}

export function prepareSounds(app) {
  if (app.soundEnabled) prepareFlipSound(...soundArgs(app))
}

/** Whether turns are heard: sounds on, and the button not muted unless it mutes only the music. */
export function flipSoundsAudible(app) {
  return !!app.soundEnabled && (!app.soundButtonMuted || app.config.soundToggleMode === 'music-only')
}

/** What the sound button shows: on when not muted and, with music, only while the music plays. */
export function soundButtonOn(app) {
  if (!app.soundEnabled || app.soundButtonMuted) return false
  return !app.config.backgroundMusicUrl || app.backgroundMusicPlaying === true
}

/** A turn's sound, when sounds are on: played here or handed to the host. */
export function playFlipSound(app) {
  if (!flipSoundsAudible(app)) return false
  return requestFlipSound(...soundArgs(app))
}

function isPortraitViewport(app) {
  const vp = app.shell?.root?.__qvLayoutViewport
  const width = vp?.width ?? window.innerWidth
  const height = vp?.height ?? window.innerHeight
  return height > width * 1.02
}

/** Share dialog data and the corner QR code from the configuration. */
export function refreshShareData(app) {
  if (!app.shell) return false
  const c = app.config
  const share = resolveShareData(c)
  app.shareData = share
  app.shell.setShareData?.({ title: c.title, url: share.url, embedCode: share.embedCode, qrImageSrc: qrImageDataUrl(share.url) })
  const shown = c.enableQrCode === true && (!isPortraitViewport(app) || c.showQrCodeInPortrait === true)
  app.shell.setQrCodeOptions?.({ enabled: shown, position: c.qrCodePosition, url: share.url, svgMarkup: qrSvgMarkup(share.url) })
  return true
}

/** Whether the reading mode has a tilt to change: the book, and the slideshow effects drawn in 3D. */
export function hasRenderTilt(config) {
  if (config.readingMode === 'book' || !config.readingMode) return true
  return slideshowRendererChoice(config.readingMode, config.slideshowEffect, { webglStage: true }).kind === 'slideshow-webgl'
}

export function refreshTiltSlider(app) {
  if (!app.shell) return false
  const c = app.config
  const shown = c.enableTiltSlider === true && hasRenderTilt(c) && (!isPortraitViewport(app) || c.showTiltSliderInPortrait === true)
  app.shell.setTiltSliderOptions?.({ enabled: shown, position: c.tiltSliderPosition, value: c.renderTilt })
  return true
}

/** Tilt from the host or the slider (-35..0); the slider's changes are reported to the host. */
export function setRenderTilt(app, value, { fromSlider = false } = {}) {
  const n = Number(value)
  if (!Number.isFinite(n)) return app.config.renderTilt
  const tilt = Math.round(Math.min(0, Math.max(-35, n)))
  app.config.renderTilt = tilt
  app.renderer?.setRenderTilt?.(tilt)
  if (fromSlider) postToHost('qv-preview-render-tilt-change', { renderTilt: tilt })
  else app.shell?.setTiltSliderValue?.(tilt)
  return tilt
}

/** The page-mode control: book mode only, showing the page mode of the current device class. */
export function refreshPageModeControl(app) {
  if (!app.shell) return false
  app.shell.setPageModeOptions?.({ enabled: app.config.readingMode === 'book', value: app._resolvedPageMode() })
  return true
}

/**
 * The floating controls that depend on the viewport and the reading mode,
 * re-decided at once after a resize, a rebuild or a device preview change;
 * the corner QR code is prepared again with them.
 */
export function refreshViewportControls(app) {
  if (!app.shell) return false
  refreshShareData(app)
  refreshTiltSlider(app)
  refreshPageModeControl(app)
  return true
}

/** The page-mode dialog's choice: the current device class's mode, then the host is told the effective modes. */
export async function changePageMode(app, mode) {
  const c = app.config
  const mobile = app.shell?.isMobileStyleDevice
    ? app.shell.isMobileStyleDevice()
    : /Android|iPhone|iPad|iPod|Mobile|Tablet/i.test(navigator.userAgent)
  const key = mobile ? 'mobilePageMode' : 'desktopPageMode'
  const value = normalizePageMode(mode, 'auto')
  const desktop = key === 'desktopPageMode' ? value : c.desktopPageMode
  await app.applyRuntimeStructure({ [key]: value, singlePageHideLeftPageAfterFlip: desktop !== 'single' })
  postToHost('qv-preview-page-mode-change', {
    desktopPageMode: c.desktopPageMode,
    mobilePageMode: c.mobilePageMode,
    singlePageHideLeftPageAfterFlip: c.singlePageHideLeftPageAfterFlip,
    pageSpreadMode: app.model.pageSpreadMode,
  })
}

const PDF_THUMB_WAIT_STEP_MS = 25
const PDF_THUMB_WAIT_STEPS = 24

/**
 * The progress slider's preview of a page: its thumbnail, loaded at
 * thumbnail quality when the page has none yet (most pages of a long book
 * that loads lazily); a PDF thumbnail still being encoded is waited for a
 * little.
 */
export async function progressPreview(app, page, label) {
  const spread = app.spreadOf(page)
  const actual = spread.focusLogicalPage ?? spread.rightLogicalPage ?? spread.leftLogicalPage ?? page
  const source = app.pageSource
  const answer = () => {
    const r = source.getRecord(actual)
    const aspectRatio =
      r.metadataViewportWidth > 0 && r.metadataViewportHeight > 0 ? r.metadataViewportWidth / r.metadataViewportHeight : app.pageAspect
    const status = r.thumbUrl ? 'ready' : r.variants?.thumb?.status === 'error' ? 'error' : r.status
    return { page, label, thumbUrl: r.thumbUrl ?? '', aspectRatio, status }
  }
  if (source.getRecord(actual).thumbUrl) return answer()
  await source.ensurePage(actual, { quality: 'thumb' })
  for (let i = 0; i < PDF_THUMB_WAIT_STEPS && !source.getRecord(actual).thumbUrl && source.renderMode === 'pdf'; i += 1)
    await new Promise((r) => setTimeout(r, PDF_THUMB_WAIT_STEP_MS))
  return answer()
}

/**
 * Installed with the host functions during start-up: the host's message
 * listener, the sound unlock on every press, the extra window functions,
 * prepared sounds, share data and the tilt slider.
 */
export function installHostFeatures(app) {
  app.listeners.push(installHostMessageListener(app))
  const unlock = () => {
    if (app.soundEnabled) unlockFlipSound(...soundArgs(app))
    else postToHost('qv-flip-sound-unlock')
  }
  for (const type of ['pointerdown', 'touchstart', 'mousedown']) {
    window.addEventListener(type, unlock, { passive: true, capture: true })
    app.listeners.push(() => window.removeEventListener(type, unlock, { passive: true, capture: true }))
  }
  const expose = typeof window.__qvExposePreviewHostApi === 'function' ? window.__qvExposePreviewHostApi : (name, fn) => (window[name] = fn)
  expose('__qvUpdatePreviewRenderTilt', (value) => setRenderTilt(app, value))
  expose('__qvUpdatePreviewSpineShadow', (value) => app.renderer?.setSpineShadow?.(Math.min(500, Math.max(0, Number(value) || 0))))
  expose('__qvUpdatePreviewLighting', (options = {}) => app.renderer?.setLightingOptions?.(options ?? {}))
  expose('__qvUpdatePreviewUiTheme', (options = {}) => app.shell.setUiTheme?.(options ?? {}))
  expose('__qvUpdatePreviewAboutInfo', (info) => {
    app.config.aboutInfo = { ...(app.config.aboutInfo ?? {}), ...(info ?? {}) }
    return true
  })
  for (const [name, type] of Object.entries(LIVE_UPDATE_FUNCTIONS)) expose(name, (data = {}) => LIVE_UPDATES[type](app, data ?? {}))
  prepareSounds(app)
  refreshViewportControls(app)
}
