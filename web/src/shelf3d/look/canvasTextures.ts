// Procedural textures of the shelf, painted on 2D canvases: drawn and loading
// covers, spines, room walls, wood grain, rope strands, paper edges and the
// custom backgrounds.
import * as THREE from 'three'
import { mixColor, parseColor, withAlpha, type ShelfTheme } from '../../shelves/themes'
import { translateText } from '../../i18n'
import { TEXT } from '../sceneText'
import { COVER_TEXT, coverDescription, coverTitle, wrapByCharacter } from './coverRules'
import { gradientLine, type BackgroundPlan } from './backgroundPlan'
import type { BookLookCard } from './lookTypes'

export const BACKGROUND_CANVAS_ERROR = '无法创建背景纹理画布'

/** Themes whose wood reads softer against their dark rooms. */
const DARK_WOOD_THEMES = new Set(['midnight-archive', 'carbon-lab', 'paper-vault', 'forest-glass', 'mahogany-theater'])

type Ctx = CanvasRenderingContext2D

export function makeCanvas(width: number, height: number, errorText: string = TEXT.textureCanvas): { canvas: HTMLCanvasElement; g: Ctx } {
  const canvas = document.createElement('canvas')
  canvas.width = width
  canvas.height = height
  const g = canvas.getContext('2d')
  if (!g) throw new Error(errorText)
  return { canvas, g }
}

/** A colour at a percentage of its brightness ("#rrggbb"). */
export function shade(color: string, factor: number): string {
  const hex = (n: number) =>
    Math.round(Math.min(255, Math.max(0, n * factor)))
      .toString(16)
      .padStart(2, '0')
  return '#' + parseColor(color).map(hex).join('')
}

/** Repeatable noise so the same theme always paints the same texture. */
function seeded(seed: number): () => number {
  let s = seed >>> 0
  return () => {
    s = (s + 0x6d2b79f5) >>> 0
    let t = s
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}

function hashText(text: string): number {
  let h = 2166136261
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 16777619)
  return h >>> 0
}

export interface TextureOptions {
  mipmaps?: boolean
  anisotropy: number
  repeat?: boolean
}

/** sRGB canvas texture; mipmaps and anisotropy (at most 16) unless it is a cover. */
export function canvasTexture(canvas: HTMLCanvasElement, opts: TextureOptions): THREE.CanvasTexture {
  const t = new THREE.CanvasTexture(canvas)
  t.colorSpace = THREE.SRGBColorSpace
  const mip = opts.mipmaps !== false
  t.generateMipmaps = mip
  t.minFilter = mip ? THREE.LinearMipmapLinearFilter : THREE.LinearFilter
  t.magFilter = THREE.LinearFilter
  t.anisotropy = mip ? Math.max(1, Math.min(16, opts.anisotropy)) : 1
  if (opts.repeat) t.wrapS = t.wrapT = THREE.RepeatWrapping
  t.needsUpdate = true
  return t
}

// ---------------------------------------------------------------- covers

const COVER_FONT = '"DengXian", "Microsoft YaHei", "Microsoft YaHei UI", sans-serif'
const WRAP_WIDTH = 620

/** The cover of a book without a usable image: 768 × 1024 painted, 512 × 683 kept. */
export function drawCover(card: BookLookCard, theme: ShelfTheme): HTMLCanvasElement {
  const W = 768
  const H = 1024
  const { canvas: big, g } = makeCanvas(W, H)
  const bg = g.createLinearGradient(0, 0, W, H)
  bg.addColorStop(0, shade(theme.accent, 0.92))
  bg.addColorStop(0.55, shade(theme.shelf, 0.96))
  bg.addColorStop(1, shade(theme.shelfEdge, 0.72))
  g.fillStyle = bg
  g.fillRect(0, 0, W, H)
  g.fillStyle = 'rgba(255, 255, 255, 0.08)'
  g.beginPath()
  g.ellipse(W * 0.8, H * 0.14, 230, 170, -0.3, 0, Math.PI * 2)
  g.fill()

  const x = 72
  let y = 150
  g.textBaseline = 'top'
  g.fillStyle = theme.plaqueText
  g.font = `800 72px serif`
  for (const line of wrapByCharacter(coverTitle(card.title || ''), WRAP_WIDTH, (s) => g.measureText(s).width).slice(0, 5)) {
    g.fillText(line, x, y)
    y += 86
  }
  y += 18
  g.fillStyle = theme.muted
  g.font = `34px ${COVER_FONT}`
  const author = (card.author ?? '').trim() || COVER_TEXT.unknownAuthor
  for (const line of wrapByCharacter(author, WRAP_WIDTH, (s) => g.measureText(s).width).slice(0, 2)) {
    g.fillText(line, x, y)
    y += 44
  }
  y += 22
  g.fillStyle = theme.accentSoft
  g.fillRect(x, y, 136, 8)
  y += 42
  g.fillStyle = theme.text
  g.font = `26px ${COVER_FONT}`
  const description = coverDescription(card.description, translateText(COVER_TEXT.defaultDescription))
  for (const line of wrapByCharacter(description, WRAP_WIDTH, (s) => g.measureText(s).width).slice(0, 6)) {
    if (y > H - 150) break
    g.fillText(line, x, y)
    y += 38
  }
  g.fillStyle = theme.muted
  g.font = `24px ${COVER_FONT}`
  g.textBaseline = 'alphabetic'
  const pages = Number.isFinite(card.pageCount) ? Math.max(0, Math.round(card.pageCount!)) : 0
  const category = card.category ? translateText(card.category) : ''
  g.fillText(translateText(COVER_TEXT.pageLine, [pages, category]), x, H - 72)

  const { canvas, g: small } = makeCanvas(512, 683)
  small.imageSmoothingQuality = 'high'
  small.drawImage(big, 0, 0, 512, 683)
  big.width = big.height = 0
  return canvas
}

/** Shown while a cover image loads (192 × 256). */
export function drawLoadingCover(theme: ShelfTheme): HTMLCanvasElement {
  const { canvas, g } = makeCanvas(192, 256)
  const bg = g.createLinearGradient(0, 0, 192, 256)
  bg.addColorStop(0, shade(theme.accent, 0.92))
  bg.addColorStop(1, shade(theme.shelfEdge, 0.82))
  g.fillStyle = bg
  g.fillRect(0, 0, 192, 256)
  g.fillStyle = 'rgba(255, 255, 255, 0.16)'
  g.fillRect(64, 96, 64, 64)
  return canvas
}

/** The fraction of a cover's width that shows on the spine. */
export function spineFraction(width: number, depth: number): number {
  return Math.min(0.22, Math.max(0.055, depth / Math.max(1e-6, width)))
}

type ImageSource = HTMLCanvasElement | HTMLImageElement | ImageBitmap

function sourceSize(src: ImageSource): [number, number] {
  if (src instanceof HTMLImageElement) return [src.naturalWidth || src.width, src.naturalHeight || src.height]
  return [src.width, src.height]
}

/** The cover's left strip stretched onto 160 × 512; null for images under 8 px (the caller repeats the cover). */
export function drawSpine(cover: ImageSource, fraction: number): HTMLCanvasElement | null {
  const [w, h] = sourceSize(cover)
  if (w < 8 || h < 8) return null
  const { canvas, g } = makeCanvas(160, 512)
  g.drawImage(cover, 0, 0, Math.max(1, w * fraction), h, 0, 0, 160, 512)
  // A soft fold where the spine meets the front.
  const fold = g.createLinearGradient(0, 0, 160, 0)
  fold.addColorStop(0, 'rgba(0, 0, 0, 0.18)')
  fold.addColorStop(0.2, 'rgba(255, 255, 255, 0.06)')
  fold.addColorStop(1, 'rgba(0, 0, 0, 0.12)')
  g.fillStyle = fold
  g.fillRect(0, 0, 160, 512)
  return canvas
}

// ---------------------------------------------------------------- room

function drawBands(g: Ctx, w: number, h: number, bands: number, rand: () => number, strength: number): void {
  const bw = w / bands
  for (let i = 0; i < bands; i++) {
    const light = i % 2 === 0
    const a = strength * (0.45 + rand() * 0.55)
    const grad = g.createLinearGradient(i * bw, 0, (i + 1) * bw, 0)
    const c = light ? '255, 255, 255' : '0, 0, 0'
    grad.addColorStop(0, `rgba(${c}, 0)`)
    grad.addColorStop(0.5, `rgba(${c}, ${a})`)
    grad.addColorStop(1, `rgba(${c}, 0)`)
    g.fillStyle = grad
    g.fillRect(i * bw, 0, bw, h)
  }
}

function drawGrainLines(
  g: Ctx,
  w: number,
  h: number,
  rand: () => number,
  o: { dark: string; lines: number; alpha: number; wide: number; knots: number },
): void {
  for (let i = 0; i < o.lines; i++) {
    const y0 = rand() * h
    const amp = 4 + rand() * 14 * o.wide
    const freq = 0.002 + rand() * 0.006
    const phase = rand() * Math.PI * 2
    g.strokeStyle = withAlpha(o.dark, o.alpha * (0.35 + rand() * 0.65))
    g.lineWidth = (0.6 + rand() * 2.4) * o.wide
    g.beginPath()
    for (let x = 0; x <= w; x += 12) {
      const y = y0 + Math.sin(x * freq + phase) * amp + Math.sin(x * freq * 3.1 + phase) * amp * 0.25
      if (x === 0) g.moveTo(x, y)
      else g.lineTo(x, y)
    }
    g.stroke()
  }
  // Fine lines.
  for (let i = 0; i < o.lines * 3; i++) {
    const y = rand() * h
    g.fillStyle = withAlpha(o.dark, o.alpha * 0.25 * rand())
    g.fillRect(0, y, w, 0.8 * o.wide)
  }
  for (let k = 0; k < o.knots; k++) {
    const cx = rand() * w
    const cy = rand() * h
    const rx = 10 + rand() * 22 * o.wide
    for (let ring = 0; ring < 6; ring++) {
      g.strokeStyle = withAlpha(o.dark, o.alpha * (1 - ring / 7))
      g.lineWidth = 1.4 * o.wide
      g.beginPath()
      g.ellipse(cx, cy, rx + ring * 7 * o.wide, (rx + ring * 7 * o.wide) * 0.38, 0, 0, Math.PI * 2)
      g.stroke()
    }
  }
}

/** The room wall (1024 × 2048, 18 bands) or the backboard (2048 × 2048, 28 bands) of a theme. */
export function drawThemeWall(theme: ShelfTheme, kind: 'wall' | 'backboard'): HTMLCanvasElement {
  const w = kind === 'wall' ? 1024 : 2048
  const h = 2048
  const bands = kind === 'wall' ? 18 : 28
  const rand = seeded(hashText(theme.id + kind))
  const { canvas, g } = makeCanvas(w, h, BACKGROUND_CANVAS_ERROR)
  const grad = g.createLinearGradient(0, 0, 0, h)
  if (theme.id === 'crystal-modern') {
    grad.addColorStop(0, mixColor(shade(theme.wallTop, 1.08), '#9fd8e6', 0.12))
    grad.addColorStop(0.5, mixColor(theme.wallTop, '#4a7f8c', 0.1))
    grad.addColorStop(1, mixColor(theme.wallBottom, theme.wallTop, 0.35))
  } else {
    grad.addColorStop(0, shade(theme.wallTop, 1.08))
    grad.addColorStop(0.42, theme.wallTop)
    grad.addColorStop(1, theme.wallBottom)
  }
  g.fillStyle = grad
  g.fillRect(0, 0, w, h)
  if (theme.id === 'crystal-modern') {
    for (const [fx, fy, r] of [
      [0.22, 0.28, 0.42],
      [0.78, 0.36, 0.36],
      [0.5, 0.78, 0.5],
    ]) {
      const glow = g.createRadialGradient(w * fx, h * fy, 0, w * fx, h * fy, w * r)
      glow.addColorStop(0, withAlpha(theme.accent, 0.16))
      glow.addColorStop(1, withAlpha(theme.accent, 0))
      g.fillStyle = glow
      g.fillRect(0, 0, w, h)
    }
  } else if (theme.id === 'ivory-gallery') {
    drawGrainLines(g, w, h, rand, { dark: theme.shelfEdge, lines: 60, alpha: 0.09, wide: 1.6, knots: 2 })
  }
  drawBands(g, w, h, bands, rand, 0.035)
  return canvas
}

/** Speckled bump of the room planes. */
export function drawSpeckleBump(size: number, seed: number): HTMLCanvasElement {
  const { canvas, g } = makeCanvas(size, size, BACKGROUND_CANVAS_ERROR)
  g.fillStyle = '#808080'
  g.fillRect(0, 0, size, size)
  const rand = seeded(seed)
  const count = Math.round(size * size * 0.012)
  for (let i = 0; i < count; i++) {
    const v = Math.round(90 + rand() * 90)
    g.fillStyle = `rgb(${v}, ${v}, ${v})`
    const s = 1 + rand() * 2
    g.fillRect(rand() * size, rand() * size, s, s)
  }
  return canvas
}

/** A custom solid or gradient background for the wall (1024 × 1536) or backboard (1536 × 1536). */
export function drawCustomWall(plan: BackgroundPlan, kind: 'wall' | 'backboard'): HTMLCanvasElement {
  const w = kind === 'wall' ? 1024 : 1536
  const h = 1536
  const { canvas, g } = makeCanvas(w, h, BACKGROUND_CANVAS_ERROR)
  paintBackground(g, plan, w, h)
  const sheen = g.createLinearGradient(0, 0, 0, h * 0.32)
  sheen.addColorStop(0, 'rgba(255, 255, 255, 0.12)')
  sheen.addColorStop(1, 'rgba(255, 255, 255, 0)')
  g.fillStyle = sheen
  g.fillRect(0, 0, w, h * 0.32)
  const bottom = g.createLinearGradient(0, h * 0.62, 0, h)
  bottom.addColorStop(0, 'rgba(0, 0, 0, 0)')
  bottom.addColorStop(1, 'rgba(0, 0, 0, 0.28)')
  g.fillStyle = bottom
  g.fillRect(0, h * 0.62, w, h * 0.38)
  for (const [x0, x1] of [
    [0, w * 0.14],
    [w, w * 0.86],
  ]) {
    const edge = g.createLinearGradient(x0, 0, x1, 0)
    edge.addColorStop(0, 'rgba(0, 0, 0, 0.22)')
    edge.addColorStop(1, 'rgba(0, 0, 0, 0)')
    g.fillStyle = edge
    g.fillRect(Math.min(x0, x1), 0, w * 0.14, h)
  }
  return canvas
}

function paintBackground(g: Ctx, plan: BackgroundPlan, w: number, h: number): void {
  if (plan.kind === 'gradient') {
    const [x0, y0, x1, y1] = gradientLine(plan.angle, w, h)
    const grad = g.createLinearGradient(x0, y0, x1, y1)
    grad.addColorStop(0, plan.start)
    grad.addColorStop(1, plan.end)
    g.fillStyle = grad
  } else {
    g.fillStyle = plan.kind === 'solid' ? plan.color : '#000000'
  }
  g.fillRect(0, 0, w, h)
}

/** The scene background's gradient (1024 × 1024). */
export function drawBackgroundGradient(start: string, end: string, angle: number): HTMLCanvasElement {
  const { canvas, g } = makeCanvas(1024, 1024, BACKGROUND_CANVAS_ERROR)
  paintBackground(g, { kind: 'gradient', start, end, angle }, 1024, 1024)
  return canvas
}

// ---------------------------------------------------------------- boards, ropes, pages

/** Wood grain colour (1536 × 768); multiplied by the board colour, so it stays near white. */
export function drawWoodGrain(themeId: string): HTMLCanvasElement {
  const w = 1536
  const h = 768
  const ivory = themeId === 'ivory-gallery'
  const soft = DARK_WOOD_THEMES.has(themeId)
  const { canvas, g } = makeCanvas(w, h)
  g.fillStyle = ivory ? '#fbf7ef' : '#f1e9df'
  g.fillRect(0, 0, w, h)
  const rand = seeded(hashText('grain:' + themeId))
  drawGrainLines(g, w, h, rand, {
    dark: ivory ? '#8a6a44' : '#4a2e18',
    lines: ivory ? 70 : 120,
    alpha: ivory ? 0.16 : soft ? 0.18 : 0.3,
    wide: ivory ? 1.7 : 1,
    knots: ivory ? 2 : 4,
  })
  return canvas
}

/** Grain bump (1024 × 512). */
export function drawGrainBump(themeId: string): HTMLCanvasElement {
  const w = 1024
  const h = 512
  const { canvas, g } = makeCanvas(w, h)
  g.fillStyle = '#808080'
  g.fillRect(0, 0, w, h)
  const rand = seeded(hashText('bump:' + themeId))
  drawGrainLines(g, w, h, rand, { dark: '#000000', lines: 110, alpha: 0.35, wide: themeId === 'ivory-gallery' ? 1.5 : 1, knots: 3 })
  return canvas
}

/** Twisted strands of a support rope. */
export function drawRopeStrands(): HTMLCanvasElement {
  const { canvas, g } = makeCanvas(128, 256)
  g.fillStyle = '#ffffff'
  g.fillRect(0, 0, 128, 256)
  for (let i = -8; i < 24; i++) {
    const y = i * 16
    const grad = g.createLinearGradient(0, y, 0, y + 16)
    grad.addColorStop(0, 'rgba(0, 0, 0, 0.28)')
    grad.addColorStop(0.45, 'rgba(255, 255, 255, 0.1)')
    grad.addColorStop(1, 'rgba(0, 0, 0, 0.28)')
    g.fillStyle = grad
    g.beginPath()
    g.moveTo(0, y)
    g.lineTo(128, y + 64)
    g.lineTo(128, y + 80)
    g.lineTo(0, y + 16)
    g.closePath()
    g.fill()
  }
  return canvas
}

/** Page edges: thin stripes used as a bump map. */
export function drawPaperStripes(): HTMLCanvasElement {
  const { canvas, g } = makeCanvas(256, 256)
  g.fillStyle = '#9a9a9a'
  g.fillRect(0, 0, 256, 256)
  const rand = seeded(0x9a9e)
  for (let y = 0; y < 256; y += 2) {
    const v = Math.round(110 + rand() * 120)
    g.fillStyle = `rgb(${v}, ${v}, ${v})`
    g.fillRect(0, y, 256, 1)
  }
  return canvas
}

/** Radial darkening in front of the backboard. */
export function drawVignette(theme: ShelfTheme): HTMLCanvasElement {
  const { canvas, g } = makeCanvas(512, 512, BACKGROUND_CANVAS_ERROR)
  const dark = mixColor(theme.wallBottom, '#000000', 0.68)
  const grad = g.createRadialGradient(256, 240, 60, 256, 256, 362)
  grad.addColorStop(0, withAlpha(dark, 0))
  grad.addColorStop(0.55, withAlpha(dark, 0.06))
  grad.addColorStop(1, withAlpha(dark, 0.22))
  g.fillStyle = grad
  g.fillRect(0, 0, 512, 512)
  return canvas
}
