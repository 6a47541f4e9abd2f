// Importing Word and PowerPoint files: the file stays whole; the shelf gets a
// page count and the first page or slide as the cover (a drawn one otherwise).
import { buildBookCard } from '../bookfiles/bookCard'
import { releaseObjectUrls } from '../bookfiles/assetLookup'
import { bytesToBase64 } from '../bookfiles/base64'
import { mimeTypeForName } from '../importing/importHelpers'
import { newImportRecord, readFileBytes, reportImportProgress, sanitizeFileStem, type ImportFileContext } from '../importing/importRecord'
import { countOfficePages, OfficeBombError } from './officePages'
import { drawOfficeTextCover } from './officeTextCover'
import { captureOfficeCover } from './officeCoverCapture'
import { failureText } from './txtImport'
import { BookRefusedError, checkBookArchive, OFFICE_ARCHIVE_LIMITS } from '../shared/archiveBudget'

export const OFFICE_LIMIT = 128 * 1024 * 1024
export const OFFICE_COVER_NAME = '__qv_office_cover.png'
const DESCRIPTION: Record<string, string> = { docx: '导入的 Word 文档', pptx: '导入的 PowerPoint 演示文稿' }

export async function importOfficeDocument(ctx: ImportFileContext) {
  const displayName = ctx.file.name || '未命名 Office 文档'
  const dot = displayName.lastIndexOf('.')
  const format = dot >= 0 ? displayName.slice(dot + 1).toLowerCase() : ''
  if (format !== 'docx' && format !== 'pptx') throw new Error(`Office 文档“${displayName}”格式不受支持，请另存为 DOCX 或 PPTX。`)
  if (ctx.file.size > OFFICE_LIMIT) throw new Error('Office 文档超过 128 MB，无法安全导入。')
  try {
    await reportImportProgress(ctx, '读取 Office 文档', 18)
    const bytes = await readFileBytes(ctx.file)
    const mimeType = ctx.file.type || mimeTypeForName(displayName)
    const data = bytesToBase64(bytes)
    // Every part inflated once against the budget before the previews read any of it.
    await checkBookArchive(bytes, OFFICE_ARCHIVE_LIMITS)
    const pageCount = countOfficePages(format, bytes)
    await reportImportProgress(ctx, '截取首页封面', 58)
    const stem = sanitizeFileStem(ctx.file.name)
    const cover = (await captureOfficeCover(format, bytes)) ?? { dataUrl: drawOfficeTextCover(stem, format), width: 900, height: 1200 }
    const coverData = cover.dataUrl.startsWith('data:') ? cover.dataUrl.slice(cover.dataUrl.indexOf(',') + 1) : ''
    const text = JSON.stringify({
      magic: 'qv-3dbook-vyl',
      version: 1,
      savedAt: Date.now(),
      request: {
        title: stem,
        author: '',
        description: DESCRIPTION[format],
        appIcon: OFFICE_COVER_NAME,
        coverWidth: cover.width,
        coverHeight: cover.height,
        sourceType: format,
        documentSource: { assetPath: displayName, format, pageCount },
        pdfSource: null,
        pdfImageManifest: { pageCount, outlineTree: [], pages: [] },
      },
      files: [
        { kind: format, fileName: displayName, mimeType, data },
        { kind: 'cover', fileName: OFFICE_COVER_NAME, mimeType: 'image/png', data: coverData },
      ],
    })
    await reportImportProgress(ctx, '保存 Office 文档资源', 78)
    const record = newImportRecord(ctx, text)
    const card = buildBookCard(record)
    record.title = card.title || stem
    record.author = card.author
    record.description = card.description || DESCRIPTION[format]
    releaseObjectUrls([card.coverUrl])
    await reportImportProgress(ctx, `完成 ${format.toUpperCase()} 导入`, 100)
    return record
  } catch (e) {
    if (e instanceof OfficeBombError || e instanceof BookRefusedError) throw new Error(`Office 文档“${displayName}”导入失败：${e.message}`)
    throw new Error(`Office 文档“${displayName}”导入失败：${failureText(e)}`)
  }
}
