// Importing a plain-text file: the text becomes an EPUB with a drawn cover.
import { buildBookCard } from '../bookfiles/bookCard'
import { releaseObjectUrls } from '../bookfiles/assetLookup'
import { bytesToBase64 } from '../bookfiles/base64'
import { newImportRecord, readFileBytes, reportImportProgress, sanitizeFileStem, type ImportFileContext } from '../importing/importRecord'
import { decodeTextBytes } from './textDecoding'
import { splitTxtChapters } from './txtChapters'
import { drawTxtCover } from './txtCover'
import { buildTxtEpub, chapterFileName, ensureChapters, xmlSafeText } from './txtEpub'

export const TXT_LIMIT = 64 * 1024 * 1024
export const TXT_COVER_NAME = '__qv_txt_cover.png'

export function failureText(e: unknown): string {
  const text = (e instanceof Error ? e.message : typeof e === 'string' ? e : '').trim()
  return text || '未知错误'
}

export async function convertTxtToEpub(ctx: ImportFileContext) {
  const displayName = ctx.file.name || '未命名 TXT'
  try {
    if (ctx.file.size > TXT_LIMIT) throw new Error('TXT 文件超过 64 MB，无法安全导入。')
    await reportImportProgress(ctx, '读取 TXT 文本', 12)
    const text = decodeTextBytes(await readFileBytes(ctx.file))
    // Titles and contents also reach the shelf record, so the text is cleaned once here.
    const split = splitTxtChapters(xmlSafeText(text))
    const stem = sanitizeFileStem(ctx.file.name)
    const title = split.title || stem
    const author = split.author
    // An empty text still gets one (empty) chapter: an EPUB needs a spine item.
    const chapters = ensureChapters(split.chapters)
    await reportImportProgress(ctx, '提取 TXT 章节', 36)
    const cover = drawTxtCover(title, author, chapters.length)
    await reportImportProgress(ctx, '生成 EPUB 阅读文件', 58)
    const epub = buildTxtEpub(chapters, title, author, cover)
    const coverBase64 = cover.startsWith('data:') ? cover.slice(cover.indexOf(',') + 1) : ''
    const description = `TXT 文档 · ${chapters.length} 个章节`
    const packageText = JSON.stringify({
      magic: 'qv-3dbook-vyl',
      version: 1,
      savedAt: Date.now(),
      request: {
        title,
        author,
        description,
        appIcon: TXT_COVER_NAME,
        sourceType: 'epub',
        epubSource: { assetPath: `${stem}.epub`, format: 'epub' },
        pdfSource: null,
        toc: chapters.map((c, i) => ({ label: c.title, href: chapterFileName(i) })),
        pdfImageManifest: { pageCount: chapters.length, outlineTree: [], pages: [] },
      },
      files: [
        { kind: 'epub', fileName: `${stem}.epub`, mimeType: 'application/epub+zip', data: bytesToBase64(epub) },
        { kind: 'cover', fileName: TXT_COVER_NAME, mimeType: 'image/png', data: coverBase64 },
      ],
    })
    const record = newImportRecord(ctx, packageText)
    const card = buildBookCard(record)
    record.title = card.title || title
    record.author = card.author || author
    record.description = card.description || description
    releaseObjectUrls([card.coverUrl])
    await reportImportProgress(ctx, '完成 TXT 导入', 100)
    return record
  } catch (e) {
    throw new Error(`TXT“${displayName}”导入失败：${failureText(e)}`)
  }
}
