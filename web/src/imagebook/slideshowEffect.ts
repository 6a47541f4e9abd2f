// The user's slide-show effect for a slide-show book: the choices offered, the
// posting to the runtime, and the check that the runtime took it. When the
// runtime does not take a change, the frame reloads with the effect in its
// configuration — once per change, never in a loop.
import { translateText } from '../i18n'
import { normalizeSlideshowEffectOverride, slideshowEffectOverrideLabel, slideshowEffectOverrides } from '../shared/effectStores'

export const POST_INTERVAL = 250
export const MAX_POSTS = 60
export const CHECK_INTERVAL = 250
export const CHECKS_BEFORE_RELOAD = 8

// Every effect the runtime knows (it turns anything else into "slide").
const RUNTIME_EFFECTS = [
  'slide',
  'push',
  'fade',
  'reverse',
  'star-gate',
  'wipe',
  'zoom',
  'cube',
  'carousel',
  'timeline-track',
  'depth-tunnel-track',
  'cinema-reel-3d',
  'ring-focus-album',
]

export function runtimeEffectOf(value: unknown): string {
  const v = typeof value === 'string' ? value.trim().toLowerCase() : ''
  return RUNTIME_EFFECTS.includes(v) ? v : ''
}

export interface EffectOption {
  value: string
  label: string
}

/** The select's entries: "follow the book" (with the book's own effect when the table has it), then the table. */
export function effectOptions(bookEffect: unknown): EffectOption[] {
  const own = slideshowEffectOverrideLabel(bookEffect)
  return [
    { value: '', label: own ? translateText('跟随书刊设置（{0}）', [translateText(own)]) : '跟随书刊设置' },
    ...slideshowEffectOverrides.map((e) => ({ value: e.id as string, label: e.label as string })),
  ]
}

/** The effect the runtime should end up showing. */
export function expectedEffect(chosen: string, bookEffect: unknown): string {
  return normalizeSlideshowEffectOverride(chosen) || runtimeEffectOf(bookEffect) || 'slide'
}

export interface EffectRuntime {
  /** Whether the runtime's application object exists. */
  ready(): boolean
  /** The effect in force, trimmed and lower-cased; empty when unreadable. */
  current(): string
  post(effect: string): void
  /** Reloads the frame with the current choice in its configuration. */
  reload(): void
}

export interface EffectTimers {
  every(ms: number, fn: () => void): unknown
  stop(handle: unknown): void
}

const browserTimers: EffectTimers = {
  every: (ms, fn) => window.setInterval(fn, ms),
  stop: (h) => window.clearInterval(h as number),
}

export function createEffectSync(runtime: EffectRuntime, timers: EffectTimers = browserTimers) {
  let postTimer: unknown = null
  let checkTimer: unknown = null
  let reloadedForChange = false
  let chosen = ''
  let bookEffect: unknown = ''

  function stop() {
    if (postTimer !== null) timers.stop(postTimer)
    if (checkTimer !== null) timers.stop(checkTimer)
    postTimer = checkTimer = null
  }

  function startCheck() {
    const expected = expectedEffect(chosen, bookEffect)
    let reads = 0
    checkTimer = timers.every(CHECK_INTERVAL, () => {
      if (runtime.current() === expected) return stopCheck()
      if (++reads < CHECKS_BEFORE_RELOAD) return
      stopCheck()
      if (reloadedForChange) return
      reloadedForChange = true
      runtime.reload()
    })
  }
  function stopCheck() {
    if (checkTimer !== null) timers.stop(checkTimer)
    checkTimer = null
  }

  function postChosen() {
    let tries = 0
    postTimer = timers.every(POST_INTERVAL, () => {
      tries++
      const ready = runtime.ready()
      if (ready) runtime.post(chosen)
      if (ready || tries >= MAX_POSTS) {
        if (postTimer !== null) timers.stop(postTimer)
        postTimer = null
      }
    })
  }

  function run() {
    stop()
    if (chosen) postChosen()
    else {
      const own = normalizeSlideshowEffectOverride(bookEffect)
      if (own && runtime.ready()) runtime.post(own)
    }
    startCheck()
  }

  return {
    /** The user changed the choice (empty: follow the book). */
    change(next: string, ownEffect: unknown) {
      chosen = normalizeSlideshowEffectOverride(next)
      bookEffect = ownEffect
      reloadedForChange = false
      run()
    },
    /** The frame loaded: post the choice again while one is set. */
    frameLoaded(current: string, ownEffect: unknown) {
      chosen = normalizeSlideshowEffectOverride(current)
      bookEffect = ownEffect
      if (!chosen) return
      stop()
      postChosen()
      startCheck()
    },
    stop,
    /** A new book: the next change may reload again. */
    reset() {
      stop()
      reloadedForChange = false
    },
  }
}
export type EffectSync = ReturnType<typeof createEffectSync>
