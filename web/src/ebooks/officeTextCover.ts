// The drawn cover of an Office document whose first page could not be photographed.
import { wrapByCharacters } from './txtCover'

const LOOK = {
  docx: { from: '#174f73', to: '#0c2638', label: 'WORD DOCUMENT', kind: 'Word 文档' },
  pptx: { from: '#7d3d2a', to: '#32191d', label: 'POWERPOINT', kind: 'PowerPoint 演示文稿' },
}

export function drawOfficeTextCover(title: string, format: string): string {
  const look = format === 'pptx' ? LOOK.pptx : LOOK.docx
  const canvas = document.createElement('canvas')
  canvas.width = 900
  canvas.height = 1200
  let ctx: CanvasRenderingContext2D | null = null
  try {
    ctx = canvas.getContext('2d')
  } catch {
    ctx = null
  }
  if (!ctx) return ''
  const g = ctx.createLinearGradient(0, 0, 900, 1200)
  g.addColorStop(0, look.from)
  g.addColorStop(1, look.to)
  ctx.fillStyle = g
  ctx.fillRect(0, 0, 900, 1200)
  ctx.fillStyle = 'rgba(255,255,255,.1)'
  ctx.fillRect(64, 96, 772, 1008)
  ctx.strokeStyle = 'rgba(255,255,255,.55)'
  ctx.lineWidth = 4
  ctx.strokeRect(86, 118, 728, 964)
  ctx.fillStyle = '#fff'
  ctx.font = '700 46px sans-serif'
  ctx.fillText(look.label, 116, 205)
  ctx.font = '700 86px serif'
  ctx.shadowColor = 'rgba(0,0,0,.42)'
  ctx.shadowBlur = 10
  ctx.shadowOffsetY = 4
  wrapByCharacters(ctx, title, 650)
    .slice(0, 3)
    .forEach((line, i) => ctx!.fillText(line, 116, 470 + i * 102))
  ctx.shadowColor = 'transparent'
  ctx.shadowBlur = 0
  ctx.shadowOffsetY = 0
  ctx.fillStyle = 'rgba(255,255,255,.72)'
  ctx.fillRect(116, 870, 510, 4)
  ctx.font = '600 36px sans-serif'
  ctx.fillText(look.kind, 116, 950)
  try {
    return canvas.toDataURL('image/png')
  } catch {
    return ''
  }
}
