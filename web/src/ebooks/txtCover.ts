// The drawn cover of a text book: label, wrapped title, author.
const W = 900
const H = 1200
const TEXT_WIDTH = 650

export interface MeasureContext {
  font: string
  measureText(text: string): { width: number }
}

/** Wraps by code points: a character that would overflow a non-empty line starts a new one. */
export function wrapByCharacters(ctx: MeasureContext, text: string, maxWidth: number): string[] {
  const lines: string[] = []
  let line = ''
  for (const ch of [...text]) {
    if (line && ctx.measureText(line + ch).width > maxWidth) {
      lines.push(line)
      line = ch
    } else line += ch
  }
  if (line) lines.push(line)
  return lines
}

/** The title's font size and lines: shrink from 150 by 4 while above 72 and it does not fit three lines. */
export function layoutCoverTitle(ctx: MeasureContext, title: string): { size: number; lines: string[] } {
  let size = 150
  let lines: string[] = []
  const fits = () => lines.length <= 3 && lines.every((l) => ctx.measureText(l).width <= TEXT_WIDTH)
  for (;;) {
    ctx.font = `700 ${size}px serif`
    lines = wrapByCharacters(ctx, title, TEXT_WIDTH)
    if (size <= 72 || fits()) break
    size -= 4
  }
  if (lines.length > 3) {
    const third = [...lines.slice(2).join('')]
    while (third.length && ctx.measureText(third.join('') + '…').width > TEXT_WIDTH) third.pop()
    lines = [lines[0], lines[1], third.join('') + '…']
  }
  return { size, lines }
}

export function drawTxtCover(title: string, author: string, chapterCount: number): string {
  const canvas = document.createElement('canvas')
  canvas.width = W
  canvas.height = H
  let ctx: CanvasRenderingContext2D | null = null
  try {
    ctx = canvas.getContext('2d')
  } catch {
    ctx = null
  }
  if (!ctx) return ''
  const g = ctx.createLinearGradient(0, 0, W, H)
  g.addColorStop(0, '#233b4d')
  g.addColorStop(0.55, '#35636a')
  g.addColorStop(1, '#152126')
  ctx.fillStyle = g
  ctx.fillRect(0, 0, W, H)
  ctx.fillStyle = 'rgba(255,255,255,.08)'
  ctx.fillRect(64, 96, 772, 1008)
  ctx.strokeStyle = 'rgba(232,199,132,.8)'
  ctx.lineWidth = 4
  ctx.strokeRect(86, 118, 728, 964)
  ctx.fillStyle = '#e8c784'
  ctx.font = '700 38px sans-serif'
  ctx.fillText('TXT DOCUMENT', 116, 194)
  const { size, lines } = layoutCoverTitle(ctx, title)
  const step = Math.round(size * 1.12)
  ctx.font = `700 ${size}px serif`
  ctx.fillStyle = '#f8f4e8'
  ctx.shadowColor = 'rgba(0,0,0,.42)'
  ctx.shadowBlur = 10
  ctx.shadowOffsetX = 0
  ctx.shadowOffsetY = 4
  lines.forEach((l, i) => ctx!.fillText(l, 116, 430 + i * step))
  ctx.shadowColor = 'transparent'
  ctx.shadowBlur = 0
  ctx.shadowOffsetY = 0
  if (author) {
    ctx.fillStyle = '#d9e5df'
    ctx.font = '500 48px serif'
    ctx.fillText([...author].slice(0, 24).join(''), 116, Math.max(760, 430 + lines.length * step + 54))
  }
  ctx.fillStyle = '#c5d4cf'
  ctx.font = '600 34px sans-serif'
  ctx.fillText(`共 ${chapterCount} 个章节`, 116, 950)
  ctx.fillStyle = 'rgba(255,255,255,.5)'
  ctx.fillRect(116, 890, 460, 3)
  try {
    return canvas.toDataURL('image/png')
  } catch {
    return ''
  }
}
