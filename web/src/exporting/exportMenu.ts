// The book menu's export flyout: the analysed capability of the menu's book
// (cached, 24 entries), the packer status and the last refusal text.
import { reactive } from 'vue'
import { loadCompleteBook } from '../library/libraryDb'
import { analyzeExportOptions, type ExportCapabilities } from './exportOptions'
import type { ExportBookRecord } from './exportableBook'
import { cachedToolchainStatus, loadToolchainStatus, type ToolchainStatus } from './bookProgramExport'

export const CAPABILITY_CACHE_LIMIT = 24

const cache = new Map<string, ExportCapabilities>()

export function capabilityKey(record: ExportBookRecord): string {
  const size =
    typeof record.packageBytes === 'number' && record.packageBytes > 0 ? record.packageBytes : String(record.packageText ?? '').length
  return `${record.id ?? ''}:${record.updatedAt ?? 0}:${size}`
}

/** The cached analysis of a loaded record; the oldest entry leaves first. */
export function cachedCapability(record: ExportBookRecord): ExportCapabilities {
  const key = capabilityKey(record)
  const hit = cache.get(key)
  if (hit) return hit
  const caps = analyzeExportOptions(record)
  cache.set(key, caps)
  if (cache.size > CAPABILITY_CACHE_LIMIT) cache.delete(cache.keys().next().value as string)
  return caps
}

export function clearCapabilityCache(): void {
  cache.clear()
}

export const exportMenuState = reactive<{
  bookId: string
  capability: ExportCapabilities | null
  record: ExportBookRecord | null
  pending: boolean
  refusal: string
  toolchain: ToolchainStatus | null
}>({ bookId: '', capability: null, record: null, pending: false, refusal: '', toolchain: cachedToolchainStatus() })

export function resetExportMenu(bookId: string): void {
  exportMenuState.bookId = bookId
  exportMenuState.capability = null
  exportMenuState.record = null
  exportMenuState.pending = false
  exportMenuState.refusal = ''
}

const yieldFor = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms))

/** Opening the export flyout: analyse the book (after a 16 ms yield on a miss) and ask for the packer once. */
export async function loadExportCapability(book: ExportBookRecord | null | undefined): Promise<void> {
  void loadToolchainStatus().then((s) => {
    exportMenuState.toolchain = s
  })
  if (!book?.id) {
    exportMenuState.capability = null
    return
  }
  const id = book.id
  exportMenuState.bookId = id
  exportMenuState.pending = true
  try {
    const record = (await loadCompleteBook(book)) as unknown as ExportBookRecord
    if (exportMenuState.bookId !== id) return
    if (!cache.has(capabilityKey(record))) {
      await yieldFor(16)
      if (exportMenuState.bookId !== id) return
    }
    exportMenuState.record = record
    exportMenuState.capability = cachedCapability(record)
  } catch {
    if (exportMenuState.bookId === id) exportMenuState.capability = null
  } finally {
    if (exportMenuState.bookId === id) exportMenuState.pending = false
  }
}
