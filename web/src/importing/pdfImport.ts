// Importing a PDF: the whole file is kept; only page 1 is rendered, as the
// cover with its near-white margins cropped; the outline becomes the contents.
import { loadPdfJs, pdfDocumentOptions } from '../shared/pdfLoaders'
import { buildBookCard } from '../bookfiles/bookCard'
import { releaseObjectUrls } from '../bookfiles/assetLookup'
import { bytesToBase64 } from '../bookfiles/base64'
import { buildPagePackageText, readFileAsBase64, type OutlineEntry } from './importHelpers'
import { newImportRecord, nextFrame, reportImportProgress, sanitizeFileStem, type ImportFileContext } from './importRecord'

const PDF_DESCRIPTION = '导入的 PDF 文档'

type PdfDoc = Awaited<ReturnType<Awaited<ReturnType<typeof loadPdfJs>>['getDocument']>['promise']>

export function coverScale(w: number, h: number): number {
  const s = Math.min(Math.max(1, 400 / Math.max(w, h)), Math.sqrt(500_000 / (w * h)), 6)
  return Math.max(Number.MIN_VALUE, s)
}

export function isBlankPixel(r: number, g: number, b: number, a: number): boolean {
  if (a < 8) return true
  const hi = Math.max(r, g, b)
  const lo = Math.min(r, g, b)
  return hi > 246 && lo > 240 && hi - lo < 10
}

/** The crop box of the content plus its border, or null when the whole canvas stays. */
export function contentBox(data: Uint8ClampedArray, width: number, height: number): { x: number; y: number; w: number; h: number } | null {
  let minX = width,
    minY = height,
    maxX = -1,
    maxY = -1
  for (let y = 0; y < height; y++) {
    const row = y * width * 4
    for (let x = 0; x < width; x++) {
      const i = row + x * 4
      if (isBlankPixel(data[i], data[i + 1], data[i + 2], data[i + 3])) continue
      if (x < minX) minX = x
      if (x > maxX) maxX = x
      if (y < minY) minY = y
      if (y > maxY) maxY = y
    }
  }
  if (maxX < 0) return null
  const border = Math.max(6, Math.max(18, Math.round(Math.min(width, height) * 0.018)))
  const x0 = Math.max(0, minX - border)
  const y0 = Math.max(0, minY - border)
  const x1 = Math.min(width, maxX + 1 + border)
  const y1 = Math.min(height, maxY + 1 + border)
  if (x0 === 0 && y0 === 0 && x1 === width && y1 === height) return null
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 }
}

async function resolvePage(doc: PdfDoc, dest: unknown): Promise<number | undefined> {
  let target = dest
  if (typeof target === 'string') {
    try {
      target = await doc.getDestination(target)
    } catch {
      return undefined
    }
  }
  if (!Array.isArray(target) || target.length === 0) return undefined
  const first = target[0]
  if (typeof first === 'number' && Number.isFinite(first)) return Math.max(1, Math.round(first) + 1)
  if (first && typeof first === 'object') {
    try {
      return (await doc.getPageIndex(first as never)) + 1
    } catch {
      return undefined
    }
  }
  return undefined
}

interface RawOutlineItem {
  title?: unknown
  dest?: unknown
  items?: unknown
}

export async function buildOutline(doc: PdfDoc): Promise<OutlineEntry[]> {
  let outline: unknown
  try {
    outline = await doc.getOutline()
  } catch {
    return []
  }
  if (!Array.isArray(outline) || outline.length === 0) return []
  const walk = async (items: unknown[]): Promise<OutlineEntry[]> => {
    const kept: OutlineEntry[] = []
    for (const raw of items) {
      if (!raw || typeof raw !== 'object') continue
      const item = raw as RawOutlineItem
      const children = Array.isArray(item.items) ? await walk(item.items) : []
      const title = typeof item.title === 'string' ? item.title.trim() : ''
      const page = await resolvePage(doc, item.dest)
      if (!title && !children.length && page === undefined) continue
      const entry: OutlineEntry = { title: title || `章节 ${kept.length + 1}`, items: children }
      if (page !== undefined) entry.page = page
      kept.push(entry)
    }
    return kept
  }
  return walk(outline)
}

function canvasBlob(canvas: HTMLCanvasElement, type: string): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob(resolve, type))
}

async function renderCover(doc: PdfDoc): Promise<{ base64: string; width: number; height: number }> {
  const canvas = document.createElement('canvas')
  const ctx = canvas.getContext('2d', { alpha: false })
  if (!ctx) throw new Error('无法创建 PDF 解析画布。')
  const page = await doc.getPage(1)
  try {
    const unit = page.getViewport({ scale: 1 })
    const viewport = page.getViewport({ scale: coverScale(unit.width, unit.height) })
    canvas.width = Math.max(1, Math.round(viewport.width))
    canvas.height = Math.max(1, Math.round(viewport.height))
    ctx.setTransform(1, 0, 0, 1, 0, 0)
    ctx.imageSmoothingEnabled = true
    ctx.imageSmoothingQuality = 'high'
    ctx.fillStyle = '#ffffff'
    ctx.fillRect(0, 0, canvas.width, canvas.height)
    await page.render({ canvas, canvasContext: ctx, viewport }).promise
    let out = canvas
    const box = contentBox(ctx.getImageData(0, 0, canvas.width, canvas.height).data, canvas.width, canvas.height)
    if (box) {
      out = document.createElement('canvas')
      out.width = box.w
      out.height = box.h
      const octx = out.getContext('2d', { alpha: false })
      if (!octx) throw new Error('无法创建 PDF 解析画布。')
      octx.fillStyle = '#ffffff'
      octx.fillRect(0, 0, box.w, box.h)
      octx.drawImage(canvas, box.x, box.y, box.w, box.h, 0, 0, box.w, box.h)
    }
    const blob = await canvasBlob(out, 'image/png')
    if (!blob || blob.size === 0) throw new Error('无法生成 PDF 页面图像。')
    let bytes: Uint8Array
    try {
      bytes = new Uint8Array(await blob.arrayBuffer())
    } catch (e) {
      throw e instanceof Error && e.message ? e : new Error('无法读取 PDF 页面图像。')
    }
    return { base64: bytesToBase64(bytes), width: out.width, height: out.height }
  } finally {
    page.cleanup()
  }
}

export async function importPdfFile(ctx: ImportFileContext) {
  const displayName = ctx.file.name || '未命名 PDF'
  let doc: PdfDoc | null = null
  try {
    await reportImportProgress(ctx, '加载 PDF 引擎', 2)
    const pdfjs = await loadPdfJs()
    await reportImportProgress(ctx, '读取 PDF 文件', 8)
    const bytes = new Uint8Array(await ctx.file.arrayBuffer())
    const task = pdfjs.getDocument(pdfDocumentOptions(bytes.slice()))
    await reportImportProgress(ctx, '解析 PDF 文档', 14)
    doc = await task.promise
    await reportImportProgress(ctx, '渲染封面页', 22)
    const cover = await renderCover(doc)
    const pdfBase64 = await readFileAsBase64(ctx.file)
    await nextFrame()
    await reportImportProgress(ctx, '提取 PDF 目录', 64)
    const outlineTree = await buildOutline(doc)
    await nextFrame()
    await reportImportProgress(ctx, '整理导入结果', 98)
    const stem = sanitizeFileStem(ctx.file.name)
    const coverName = `${stem}-cover.png`
    const pdfName = `${stem}.pdf`
    const text = buildPagePackageText({
      title: stem,
      author: '',
      description: PDF_DESCRIPTION,
      appIcon: coverName,
      sourceType: 'pdf',
      pdfAssetPath: pdfName,
      pageCount: doc.numPages,
      outlineTree,
      pages: [{ basePath: coverName, detailPath: coverName, width: cover.width, height: cover.height }],
      files: [
        { kind: 'cover', fileName: coverName, mimeType: 'image/png', data: cover.base64 },
        { kind: 'pdf', fileName: pdfName, mimeType: ctx.file.type || 'application/pdf', data: pdfBase64 },
      ],
    })
    const record = newImportRecord(ctx, text)
    const card = buildBookCard(record)
    record.title = card.title
    record.author = card.author
    record.description = card.description || PDF_DESCRIPTION
    releaseObjectUrls([card.coverUrl])
    await reportImportProgress(ctx, '完成 PDF 导入', 100)
    return record
  } catch (e) {
    const text = (e instanceof Error ? e.message : String(e ?? '')).trim()
    if (/password|密码|encrypted|加密/i.test(text) || (e as { name?: string })?.name === 'PasswordException') {
      throw new Error(`PDF“${displayName}”受密码保护，暂不支持导入加密 PDF。`)
    }
    throw new Error(`PDF“${displayName}”导入失败：${text || '文件可能已损坏或格式不受支持。'}`)
  } finally {
    try {
      await doc?.destroy()
    } catch {
      /* already gone */
    }
  }
}
