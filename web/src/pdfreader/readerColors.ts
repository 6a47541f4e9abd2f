// The reader's colours, derived from the shelf theme as CSS custom properties.

export interface ReaderTheme {
  accent: string
  accentSoft: string
  canvasStart: string
  canvasEnd: string
  shellStart: string
  shellEnd: string
  fog: string
  frame: string
  text: string
  muted: string
  plaque: string
  plaqueText: string
  shelf: string
  bookShadow: string
}

type Rgb = [number, number, number]

export function parseColor(text: unknown): Rgb {
  const s = typeof text === 'string' ? text.trim() : ''
  if (s.startsWith('#')) {
    let hex = s.slice(1)
    if (/^[0-9a-f]{3}$/i.test(hex))
      hex = hex
        .split('')
        .map((c) => c + c)
        .join('')
    hex = (hex + '000000').slice(0, 6)
    const v = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16))
    return v.map((n) => (Number.isFinite(n) ? n : 0)) as Rgb
  }
  const m = /^rgba?\(([^)]*)\)/i.exec(s)
  if (m) {
    const nums = (m[1].match(/-?\d+(?:\.\d+)?/g) ?? []).slice(0, 3).map((n) => Math.min(255, Math.max(0, Number(n))))
    while (nums.length < 3) nums.push(0)
    return nums as Rgb
  }
  return [0, 0, 0]
}

const alpha = (c: string, k: number) => {
  const [r, g, b] = parseColor(c)
  return `rgba(${r}, ${g}, ${b}, ${k})`
}
const mix = (c1: string, c2: string, t: number) => {
  const a = parseColor(c1),
    b = parseColor(c2)
  const [r, g, bl] = a.map((v, i) => Math.round(v + (b[i] - v) * t))
  return `rgb(${r}, ${g}, ${bl})`
}

export function readerColorVars(t: Partial<ReaderTheme> | null | undefined): Record<string, string> {
  const th: ReaderTheme = {
    accent: '#d9a55b',
    accentSoft: '#f3d7a6',
    canvasStart: '#1a1f28',
    canvasEnd: '#11151c',
    shellStart: '#1b2029',
    shellEnd: '#0d1015',
    fog: '#2a3140',
    frame: '#8a7a62',
    text: '#f1e9dc',
    muted: '#a9a093',
    plaque: '#2b2620',
    plaqueText: '#f1e2c4',
    shelf: '#5b4632',
    bookShadow: '#000000',
    ...(t ?? {}),
  }
  return {
    '--reader-accent': th.accent,
    '--reader-accent-soft': th.accentSoft,
    '--reader-shell': th.canvasEnd,
    '--reader-text': th.text,
    '--reader-muted': th.muted,
    '--reader-plaque': th.plaque,
    '--reader-plaque-text': th.plaqueText,
    '--reader-shelf': th.shelf,
    '--reader-panel': mix(th.canvasEnd, th.shellEnd, 0.42),
    '--reader-panel-strong': mix(th.plaque, th.canvasEnd, 0.36),
    '--reader-stage-bg': mix(th.canvasStart, th.fog, 0.34),
    '--reader-border': alpha(th.frame, 0.34),
    '--reader-soft-border': alpha(th.text, 0.08),
    '--reader-hover': alpha(th.text, 0.1),
    '--reader-accent-faint': alpha(th.accent, 0.12),
    '--reader-accent-line': alpha(th.accent, 0.52),
    '--reader-selection-fill': alpha(th.accent, 0.2),
    '--reader-selection-border': alpha(th.accent, 0.92),
    '--reader-selection-glow': alpha(th.accent, 0.3),
    '--reader-shadow': alpha(th.bookShadow, 0.5),
    '--reader-page-btn': alpha(th.shellStart, 0.56),
    '--reader-page-btn-hover': alpha(th.shellStart, 0.76),
  }
}
