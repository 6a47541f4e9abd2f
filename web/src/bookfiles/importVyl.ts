// Importing a ".vyl" book file.
import { newImportRecord, readFileBytes, reportImportProgress, type ImportFileContext } from '../importing/importRecord'
import { buildBookCard } from './bookCard'
import { decodeVylFile } from './packageArchive'
import { normalizePackageBase64, validateVylPackage } from './packageText'
import { releaseObjectUrls } from './assetLookup'

export async function importVylFile(ctx: ImportFileContext) {
  await reportImportProgress(ctx, '读取 VYL 文件', 12)
  const bytes = await readFileBytes(ctx.file)
  await reportImportProgress(ctx, '解包 VYL 资源', 36)
  const decoded = decodeVylFile(bytes)
  validateVylPackage(decoded)
  // The validator admits URL-safe and unpadded base64; store the standard form
  // so that every reader can decode the files.
  const text = normalizePackageBase64(decoded)
  await reportImportProgress(ctx, '整理 VYL 数据', 72)
  const record = newImportRecord(ctx, text)
  const card = buildBookCard(record)
  record.title = card.title
  record.author = card.author
  record.description = card.description
  releaseObjectUrls([card.coverUrl])
  await reportImportProgress(ctx, '完成 VYL 导入', 100)
  return record
}
