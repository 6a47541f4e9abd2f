// The user's slide-show effect override and the document reader's page effect.

export const slideshowEffectOverrides = [
  { id: 'slide', label: '推动' },
  { id: 'push', label: '滑动' },
  { id: 'fade', label: '淡入淡出' },
  { id: 'wipe', label: '擦入' },
  { id: 'zoom', label: '缩放' },
  { id: 'reverse', label: '翻转' },
  { id: 'cube', label: '立方体' },
  { id: 'carousel', label: '立体环绕' },
  { id: 'cinema-reel-3d', label: '电影胶片' },
  { id: 'ring-focus-album', label: '环形聚焦' },
  { id: 'timeline-track', label: '时间轴' },
  { id: 'depth-tunnel-track', label: '纵深隧道' },
] as const

export const documentSlideEffects = [
  { id: 'slide', label: '推动' },
  { id: 'push', label: '滑动' },
  { id: 'fade', label: '淡入淡出' },
  { id: 'wipe', label: '擦入' },
  { id: 'zoom', label: '缩放' },
  { id: 'none', label: '直接切换' },
  { id: 'reverse', label: '翻转' },
  { id: 'cube', label: '立方体' },
  { id: 'carousel', label: '立体环绕' },
] as const

export type DocumentSlideEffect = (typeof documentSlideEffects)[number]['id']

export const SLIDESHOW_OVERRIDE_KEY = 'qv-daverazez.slideshowEffectOverride.v1'
export const DOCUMENT_SLIDE_EFFECT_KEY = 'qv-daverazez.slideshowEffect.v1'

export function normalizeSlideshowEffectOverride(value: unknown): string {
  const v = typeof value === 'string' ? value.trim().toLowerCase() : ''
  return slideshowEffectOverrides.some((e) => e.id === v) ? v : ''
}

export function slideshowEffectOverrideLabel(value: unknown): string {
  const id = normalizeSlideshowEffectOverride(value)
  return slideshowEffectOverrides.find((e) => e.id === id)?.label ?? ''
}

export function loadSlideshowEffectOverride(): string {
  try {
    return normalizeSlideshowEffectOverride(localStorage.getItem(SLIDESHOW_OVERRIDE_KEY))
  } catch {
    return ''
  }
}

export function storeSlideshowEffectOverride(value: unknown): void {
  const id = normalizeSlideshowEffectOverride(value)
  try {
    if (id) localStorage.setItem(SLIDESHOW_OVERRIDE_KEY, id)
    else localStorage.removeItem(SLIDESHOW_OVERRIDE_KEY)
  } catch {
    /* storage unavailable */
  }
}

export function normalizeDocumentSlideEffect(value: unknown): DocumentSlideEffect {
  const v = typeof value === 'string' ? value.trim().toLowerCase() : ''
  return (documentSlideEffects.find((e) => e.id === v)?.id ?? 'slide') as DocumentSlideEffect
}

export function loadDocumentSlideEffect(): DocumentSlideEffect {
  try {
    return normalizeDocumentSlideEffect(localStorage.getItem(DOCUMENT_SLIDE_EFFECT_KEY))
  } catch {
    return 'slide'
  }
}

export function storeDocumentSlideEffect(value: unknown): void {
  try {
    localStorage.setItem(DOCUMENT_SLIDE_EFFECT_KEY, normalizeDocumentSlideEffect(value))
  } catch {
    /* storage unavailable */
  }
}
