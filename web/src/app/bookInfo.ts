// What the e-book reader finds in the opened book (its own title, author,
// description, contents and cover) is written back into the book's record.
import { refreshEbookPackage, type EbookDetails } from '../bookfiles/ebookRefresh'

export interface BookInfoDeps {
  loadPackageText(id: string): Promise<string>
  replacePackageText(id: string, text: string, fields: Record<string, unknown>): Promise<void>
  reloadLibrary(): Promise<void>
  /** The stored title, author and description of a book; null when it is gone. */
  storedInfo(id: string): { title: string; author: string; description: string } | null
}

const given = (v: unknown) => (typeof v === 'string' ? v.trim() : '')

export function createBookInfoSaver(d: BookInfoDeps) {
  return async function saveBookInfo(info: Record<string, unknown>): Promise<void> {
    const id = given(info.id)
    const stored = id ? d.storedInfo(id) : null
    if (!stored) return
    try {
      const text = await d.loadPackageText(id)
      if (!text) return
      const fields = {
        title: given(info.title) || stored.title,
        author: given(info.author) || stored.author,
        description: given(info.description) || stored.description,
      }
      const next = refreshEbookPackage(text, { ...(info as EbookDetails), ...fields })
      await d.replacePackageText(id, next, { ...fields, updatedAt: Date.now() })
      await d.reloadLibrary()
    } catch (e) {
      // Only books imported as e-books take the details; the reader goes on either way.
      console.warn('保存电子书信息失败。', e)
    }
  }
}
