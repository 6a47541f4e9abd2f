// The book's background music: one hidden looping audio element that pauses
// while the page is hidden and retries a blocked start on the next gesture.
import { adjustLegacyAssetPath, getRuntimeBaseUrl, resolveRuntimeUrl } from './runtime-url.js'

const AUDIO_ID = 'qv-preview-engine-background-music'
const GESTURES = ['pointerdown', 'keydown', 'touchstart']

const state = {
  gestureHandler: null,
  lifecycleInstalled: false,
  resumeOnVisible: false,
  onStateChange: null,
  source: '',
  enabled: true,
}

function report(audio, reason, extra = {}) {
  const payload = {
    source: state.source,
    enabled: state.enabled,
    playing: !!audio && !audio.paused && !audio.ended,
    blocked: false,
    reason,
    errorName: '',
    errorMessage: '',
    ...extra,
  }
  try {
    state.onStateChange?.(payload)
  } catch (error) {
    console.warn('[qv-preview-engine] music state listener failed', error)
  }
}

function clearGestureRetry() {
  if (!state.gestureHandler) return
  for (const type of GESTURES) window.removeEventListener(type, state.gestureHandler)
  state.gestureHandler = null
}

function pageInBackground() {
  return document.visibilityState === 'hidden' || document.hidden === true
}

function tryPlay(audio) {
  report(audio, 'play-requested')
  let result
  try {
    result = audio.play()
  } catch (error) {
    report(audio, 'play-blocked', { blocked: true, errorName: error?.name ?? '', errorMessage: error?.message ?? '' })
    return
  }
  if (result && typeof result.then === 'function') {
    result.then(
      () => report(audio, 'play-resolved', { playing: true }),
      (error) => report(audio, 'play-blocked', { blocked: true, errorName: error?.name ?? '', errorMessage: error?.message ?? '' }),
    )
  }
}

function installLifecycle() {
  if (state.lifecycleInstalled) return
  state.lifecycleInstalled = true
  const pause = (reason) => {
    const audio = document.getElementById(AUDIO_ID)
    if (!audio || audio.paused) return
    state.resumeOnVisible = true
    audio.pause()
    report(audio, reason)
  }
  document.addEventListener('visibilitychange', () => {
    if (pageInBackground()) {
      pause('visibility-hidden')
      return
    }
    const audio = document.getElementById(AUDIO_ID)
    if (audio && state.resumeOnVisible) {
      state.resumeOnVisible = false
      tryPlay(audio)
    }
  })
  window.addEventListener('pagehide', () => pause('pagehide'))
  window.addEventListener('pageshow', () => {
    const audio = document.getElementById(AUDIO_ID)
    if (audio && state.resumeOnVisible && !pageInBackground()) {
      state.resumeOnVisible = false
      tryPlay(audio)
    }
  })
}

/**
 * Installs (or updates, or removes) the background music. options:
 * `onStateChange` (state report), `disabled` (music switched off by the
 * sound button). Answers the audio element or null.
 */
export function installBackgroundMusic(config, options = {}) {
  if (typeof options.onStateChange === 'function') state.onStateChange = options.onStateChange
  const raw = typeof config?.backgroundMusicUrl === 'string' ? config.backgroundMusicUrl.trim() : ''
  const source = raw ? resolveRuntimeUrl(adjustLegacyAssetPath(raw), getRuntimeBaseUrl()) : ''
  state.source = source
  state.enabled = options.disabled !== true && config?.enableSound !== false
  clearGestureRetry()
  let audio = document.getElementById(AUDIO_ID)
  if (!source || !state.enabled) {
    if (audio) {
      audio.pause()
      audio.removeAttribute('src')
      audio.remove()
    }
    report(null, source ? 'disabled' : 'missing-source')
    return null
  }
  if (!audio) {
    audio = document.createElement('audio')
    audio.id = AUDIO_ID
    audio.loop = true
    audio.preload = 'auto'
    audio.setAttribute('playsinline', '')
    audio.hidden = true
    audio.style.display = 'none'
    for (const type of ['playing', 'pause', 'ended', 'error']) {
      audio.addEventListener(type, () => {
        const err = type === 'error' ? audio.error : null
        report(audio, type, err ? { errorName: String(err.code ?? ''), errorMessage: err.message ?? '' } : {})
      })
    }
    document.body.appendChild(audio)
  }
  const volume = Number(config?.backgroundMusicVolume)
  audio.volume = Number.isFinite(volume) ? Math.min(1, Math.max(0, volume)) : 0.42
  if (audio.getAttribute('src') !== source) audio.src = source
  installLifecycle()
  report(audio, 'installed')
  if (!pageInBackground()) tryPlay(audio)
  else state.resumeOnVisible = true
  state.gestureHandler = () => {
    const current = document.getElementById(AUDIO_ID)
    if (current && current.paused && !pageInBackground()) tryPlay(current)
  }
  for (const type of GESTURES) window.addEventListener(type, state.gestureHandler, { passive: true })
  return audio
}
