// Flip and transition sounds. A turn asks for a sound; the reader either
// hands it to the host (after "qv-host-flip-sound-ready") or plays the
// built-in file: a decoded buffer when ready, else a small pool of audio
// elements while the buffer is decoded for next time.
import { PAPER_SOUND_FILES, TRANSITION_SOUND_FILES, normalizeFlipSoundStyle } from './sound-styles.js'
import { getRuntimeBaseUrl } from './runtime-url.js'
import { hasParentHost, postToHost } from './host-messages.js'

const POOL_SIZE = 3
const state = {
  hostReady: false,
  context: null,
  buffers: new Map(),
  loading: new Map(),
  pools: new Map(),
}

/** Called when the host announced that it plays flip sounds itself. */
export function setHostFlipSoundReady(flag = true) {
  state.hostReady = flag === true
  if (typeof window !== 'undefined') window.__qvHostFlipSoundReady = state.hostReady
}

export function isHostFlipSoundReady() {
  return state.hostReady
}

/** Duration in seconds: 0.9 ÷ speed, speed 0.25..3 (1 when not positive), clamped to 0.45..1.8. */
export function flipSoundDuration(speed) {
  let s = Number(speed)
  if (!(s > 0)) s = 1
  s = Math.min(3, Math.max(0.25, s))
  return Math.min(1.8, Math.max(0.45, 0.9 / s))
}

export function flipSoundVolume(volume) {
  const v = Number(volume)
  return Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 1
}

/** The file a style plays, relative to the engine folder; '' for custom and none. */
export function flipSoundFile(style) {
  if (Object.hasOwn(PAPER_SOUND_FILES, style)) return `flip-sounds/${PAPER_SOUND_FILES[style]}`
  if (Object.hasOwn(TRANSITION_SOUND_FILES, style)) return `transition-sounds/${TRANSITION_SOUND_FILES[style]}`
  return ''
}

/** Everything a flip sound needs, decided from the settings. */
export function describeFlipSound(style, speed, volume, customUrl, readingMode) {
  const normalized = normalizeFlipSoundStyle(style, readingMode, { allowNone: true })
  const v = flipSoundVolume(volume)
  const custom = typeof customUrl === 'string' ? customUrl.trim() : ''
  let source = ''
  if (normalized === 'custom') source = custom
  else if (normalized !== 'none') source = new URL(`../preview-host-engine/shared/${flipSoundFile(normalized)}`, engineBase()).href
  return {
    style: normalized,
    duration: flipSoundDuration(speed),
    volume: v,
    customUrl: custom,
    readingMode: typeof readingMode === 'string' ? readingMode : 'book',
    source,
    silent: normalized === 'none' || v === 0 || !source,
  }
}

// The runtime page is preview-host/index.html; the engine folder is its sibling.
function engineBase() {
  const base = getRuntimeBaseUrl()
  return /\/preview-host\/[^/]*$/.test(new URL(base).pathname) ? base : new URL('preview-host/', base).href
}

function audioContext() {
  if (state.context) return state.context
  const Ctor = typeof window !== 'undefined' ? (window.AudioContext ?? window.webkitAudioContext) : null
  if (!Ctor) return null
  try {
    state.context = new Ctor({ latencyHint: 'interactive' })
  } catch {
    state.context = null
  }
  return state.context
}

async function loadBytes(url) {
  const local = /^(file|content):/i.test(url)
  const viaXhr = () =>
    new Promise((resolve, reject) => {
      const xhr = new XMLHttpRequest()
      xhr.open('GET', url)
      xhr.responseType = 'arraybuffer'
      xhr.onload = () => ((xhr.status === 0 || xhr.status < 400) && xhr.response ? resolve(xhr.response) : reject(new Error('load')))
      xhr.onerror = () => reject(new Error('load'))
      xhr.send()
    })
  if (local) return viaXhr()
  try {
    const response = await fetch(url)
    if (!response.ok) throw new Error('load')
    return await response.arrayBuffer()
  } catch {
    return viaXhr()
  }
}

function decode(url) {
  if (state.buffers.has(url) || state.loading.has(url)) return
  const ctx = audioContext()
  if (!ctx) return
  const job = loadBytes(url)
    .then((bytes) => ctx.decodeAudioData(bytes))
    .then((buffer) => state.buffers.set(url, buffer))
    .catch(() => {})
    .finally(() => state.loading.delete(url))
  state.loading.set(url, job)
}

/** The pooled element to play next: a primed, paused or ended one, a new one (up to 3), else the least recently used. */
export function pickPooledElement(pool, create) {
  const idle = pool.find((a) => a.priming || a.paused || a.ended)
  const chosen = idle ?? (pool.length < POOL_SIZE ? create() : pool.reduce((a, b) => (a.lastUsed <= b.lastUsed ? a : b)))
  if (!pool.includes(chosen)) pool.push(chosen)
  chosen.lastUsed = performance.now()
  return chosen
}

function poolOf(url) {
  if (!state.pools.has(url)) state.pools.set(url, [])
  return state.pools.get(url)
}

function newElement(url) {
  const audio = new Audio()
  audio.preload = 'auto'
  audio.src = url
  audio.lastUsed = 0
  return audio
}

function play(sound) {
  const buffer = state.buffers.get(sound.source)
  const ctx = state.context
  if (buffer && ctx) {
    if (ctx.state === 'suspended') void ctx.resume().catch(() => {})
    const node = ctx.createBufferSource()
    node.buffer = buffer
    const gain = ctx.createGain()
    gain.gain.value = 0.92 * sound.volume
    node.connect(gain).connect(ctx.destination)
    node.start(ctx.currentTime + 0.002, 0, Math.min(Math.max(buffer.duration, 0.08), 3))
    return true
  }
  decode(sound.source)
  const audio = pickPooledElement(poolOf(sound.source), () => newElement(sound.source))
  audio.priming = false
  audio.muted = false
  audio.volume = 0.92 * sound.volume
  try {
    audio.currentTime = 0
  } catch {
    /* not seekable yet */
  }
  void audio.play?.()?.catch?.(() => {})
  return true
}

/** Prepares the source: one pooled element and a decode for later turns. */
export function prepareFlipSound(style, speed, volume, customUrl, readingMode) {
  const sound = describeFlipSound(style, speed, volume, customUrl, readingMode)
  if (sound.silent || typeof Audio === 'undefined') return false
  const pool = poolOf(sound.source)
  if (!pool.length) pool.push(newElement(sound.source))
  decode(sound.source)
  return true
}

/** A turn's sound: handed to the host when it asked for that, else played here. */
export function requestFlipSound(style, speed, volume, customUrl, readingMode) {
  const sound = describeFlipSound(style, speed, volume, customUrl, readingMode)
  if (sound.silent) return false
  if (state.hostReady && hasParentHost()) {
    return postToHost('qv-flip-sound', {
      style: sound.style,
      duration: sound.duration,
      volume: sound.volume,
      customUrl: sound.customUrl,
      readingMode: sound.readingMode,
    })
  }
  if (typeof Audio === 'undefined') return false
  try {
    return play(sound)
  } catch {
    return false
  }
}

/** On every user press: prepare, prime local sources, tell the host, resume audio. */
export function unlockFlipSound(style, speed, volume, customUrl, readingMode) {
  prepareFlipSound(style, speed, volume, customUrl, readingMode)
  const sound = describeFlipSound(style, speed, volume, customUrl, readingMode)
  if (!sound.silent && /^(file|content):/i.test(sound.source)) {
    const first = state.pools.get(sound.source)?.[0]
    if (first && !first.primedOnce) {
      first.primedOnce = true
      first.priming = true
      first.muted = true
      void first
        .play?.()
        ?.then?.(() => {
          first.pause()
          first.currentTime = 0
          first.muted = false
        })
        ?.catch?.(() => {})
    }
  }
  postToHost('qv-flip-sound-unlock')
  if (state.context?.state === 'suspended') void state.context.resume().catch(() => {})
}
