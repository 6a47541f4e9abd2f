// Counting the pages of a Word or PowerPoint file without unpacking all of it:
// only the entry list is read, and only the one part that holds the count is
// inflated, under limits on entry count and declared size.
import { unzipSync, strFromU8 } from 'fflate'

export const OFFICE_ENTRY_LIMIT = 20_000
export const OFFICE_PART_LIMIT = 64 * 1024 * 1024
export const OFFICE_BOMB = 'Office 文档的压缩内容异常（条目过多或解压后过大），已拒绝导入。'

export class OfficeBombError extends Error {}

const SLIDE = /^ppt\/slides\/slide\d+\.xml$/i

export function countOfficePages(format: string, bytes: Uint8Array): number {
  let entries = 0
  let slides = 0
  let oversized = false
  let files: Record<string, Uint8Array> | null
  try {
    files = unzipSync(bytes, {
      filter: (f) => {
        entries += 1
        if (format === 'pptx') {
          if (SLIDE.test(f.name)) slides += 1
          return false
        }
        if (f.name !== 'word/document.xml') return false
        if (f.originalSize > OFFICE_PART_LIMIT) {
          oversized = true
          return false
        }
        return entries <= OFFICE_ENTRY_LIMIT
      },
    })
  } catch {
    files = null
  }
  if (entries > OFFICE_ENTRY_LIMIT || oversized) throw new OfficeBombError(OFFICE_BOMB)
  if (!files) return 1
  if (format === 'pptx') return Math.max(1, slides)
  const doc = files['word/document.xml']
  if (!doc) return 1
  try {
    return (strFromU8(doc).match(/<w:lastRenderedPageBreak\b/g)?.length ?? 0) + 1
  } catch {
    return 1
  }
}
