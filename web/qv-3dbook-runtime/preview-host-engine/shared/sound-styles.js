// Flip and transition sound styles and the files that play them.

export const PAPER_SOUND_FILES = Object.freeze({
  'fast-page': 'fast-page.mp3',
  'light-page': 'light-page.mp3',
  'glossy-page': 'glossy-page.mp3',
  'heavy-page': 'heavy-page.mp3',
  'thin-paper': 'thin-paper.mp3',
  'oily-paper': 'oily-paper.mp3',
  'coated-paper': 'coated-paper.mp3',
  'thick-glossy': 'thick-glossy.mp3',
})

export const TRANSITION_SOUND_FILES = Object.freeze({
  'transition-light-speed': 'light-speed.mp3',
  'transition-light-speed-wind': 'light-speed-wind.mp3',
  'transition-light-speed-1': 'light-speed-1.mp3',
  'transition-light-speed-2': 'light-speed-2.mp3',
  'transition-heavy-wind': 'heavy-wind.mp3',
  'transition-gentle-wind': 'gentle-wind.mp3',
  'transition-extreme-speed': 'extreme-speed.mp3',
  'transition-fast-pass': 'fast-pass.mp3',
  'transition-fast-flyby': 'fast-flyby.mp3',
  'transition-fast-wind': 'fast-wind.mp3',
  'transition-slow-wind': 'slow-wind.mp3',
  'transition-power-wind': 'power-wind.mp3',
  'transition-medium-wind': 'medium-wind.mp3',
})

const LEGACY = {
  'transition-slow-wind-2': 'transition-slow-wind',
  book: 'light-page',
  paper: 'thin-paper',
  soft: 'oily-paper',
  snap: 'coated-paper',
  thud: 'thick-glossy',
}

/** Book mode plays paper sounds, slideshow and document modes transition sounds. */
export function normalizeFlipSoundStyle(style, readingMode, { allowNone = false } = {}) {
  const bookMode =
    String(readingMode ?? '')
      .trim()
      .toLowerCase() !== 'slideshow' &&
    String(readingMode ?? '')
      .trim()
      .toLowerCase() !== 'document'
  let value = typeof style === 'string' ? style.trim().toLowerCase() : ''
  value = LEGACY[value] ?? value
  if (value === 'custom') return value
  if (allowNone && value === 'none') return value
  if (bookMode) return Object.hasOwn(PAPER_SOUND_FILES, value) ? value : 'light-page'
  return Object.hasOwn(TRANSITION_SOUND_FILES, value) ? value : 'transition-medium-wind'
}
