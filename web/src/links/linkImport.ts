// The import of one web address: a PDF or package fetched over the network goes
// to the import dispatcher, an exported HTML book page to the HTML import, and
// any other page becomes a link book carrying the page's metadata.
import {
  addressEndsWith,
  fileNameFromUrl,
  guessFileType,
  hasExportData,
  isHtmlContentType,
  isVyleafBookAddress,
  looksLikeHtml,
  normalizeWebAddress,
  type LinkKind,
} from './linkAddress'
import { buildLinkBookRecord, type ExistingBook } from './linkBookRecord'
import { enrichVyleafMeta, readPageMeta, type LinkNet, type PageMeta } from './pageMeta'

export interface LinkImportDeps {
  net: LinkNet
  books(): ExistingBook[]
  activeShelfId(): string
  setBusy(on: boolean): void
  /** resets the import feedback (error cleared, notice "正在导入书刊…", 0 %) */
  resetProgress(fileName: string, phase: string): void
  progress(fileName: string, phase: string, percent: number): void
  /** one fetched file through the import dispatcher, then onto the shelf */
  importFile(file: File, allowHtml: boolean): Promise<void>
  /** one link book record onto the shelf */
  saveLinkBook(record: Record<string, unknown>): Promise<void>
  showNotice?(title: string, detail: string): void
  /** the service shelf import; without it a shelf address is saved as one link book */
  importShelf?(address: string): Promise<void>
  probeShelf?(address: string): Promise<boolean>
  now?(): number
}

type FileType = 'pdf' | 'vyl' | 'html-export' | ''

const ok = (status: number) => status >= 200 && status <= 299

export function bytesFromBase64(data: string): Uint8Array<ArrayBuffer> {
  const raw = atob(data)
  const out = new Uint8Array(raw.length)
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i)
  return out
}

export async function linkImport(text: string, kind: LinkKind, deps: LinkImportDeps): Promise<void> {
  const address = normalizeWebAddress(text)
  if (!address) throw new Error(kind === 'qr' ? '二维码内容不是有效的网址。' : '请输入有效的网址。')
  if (kind === 'vyleaf-shelf' && !isVyleafBookAddress(address) && deps.importShelf) {
    await deps.importShelf(address)
    return
  }
  if (kind === 'vyleaf-url' && deps.importShelf && deps.probeShelf && (await deps.probeShelf(address))) {
    deps.showNotice?.('识别到书架链接', '该链接是 VYLEAF 书架，将导入书架内的书刊。')
    await deps.importShelf(address)
    return
  }
  deps.setBusy(true)
  try {
    await importAddress(address, kind, deps)
  } finally {
    deps.setBusy(false)
  }
}

async function importAddress(address: string, kind: LinkKind, deps: LinkImportDeps): Promise<void> {
  const now = () => (deps.now ?? Date.now)()
  const save = (meta?: PageMeta) =>
    deps.saveLinkBook(buildLinkBookRecord(address, kind, meta, { books: deps.books(), activeShelfId: deps.activeShelfId(), now: now() }))
  const fileOf = (bytes: BlobPart, name: string, type: string) => new File([bytes], name, { type })
  async function pageOrExport(html: string, finalUrl: string, percent: number): Promise<void> {
    if (hasExportData(html)) {
      seen.fileType = 'html-export'
      await deps.importFile(fileOf(html, fileNameFromUrl(finalUrl, 'remote-export', 'html'), 'text/html'), true)
      return
    }
    deps.progress(finalUrl, '生成链接书刊…', percent)
    await save(await enrichVyleafMeta(deps.net, finalUrl, kind, readPageMeta(html, finalUrl)))
  }

  deps.resetProgress(address, '获取在线内容…')
  const seen: { fileType: FileType } = { fileType: guessFileType(address) }
  try {
    const res = await deps.net.pageFetch(address, { redirect: 'follow', credentials: 'omit' })
    const finalUrl = res.url || address
    const contentType = (res.headers.get('content-type') ?? '').toLowerCase()
    deps.progress(finalUrl, '分析在线内容…', 28)
    if (!res.ok) throw new Error(`无法访问链接：HTTP ${res.status}`)
    if (contentType.includes('application/pdf') || addressEndsWith(finalUrl, '.pdf')) {
      seen.fileType = 'pdf'
      const blob = await res.blob()
      await deps.importFile(fileOf(blob, fileNameFromUrl(finalUrl, 'remote-book', 'pdf'), blob.type || 'application/pdf'), false)
      return
    }
    if (addressEndsWith(finalUrl, '.vyl')) {
      seen.fileType = 'vyl'
      const blob = await res.blob()
      await deps.importFile(fileOf(blob, fileNameFromUrl(finalUrl, 'remote-book', 'vyl'), blob.type || 'application/octet-stream'), false)
      return
    }
    if (
      contentType.includes('text/html') ||
      addressEndsWith(finalUrl, '.htm') ||
      addressEndsWith(finalUrl, '.html') ||
      kind !== 'vyleaf-shelf'
    ) {
      await pageOrExport(new TextDecoder('utf-8').decode(await res.arrayBuffer()), finalUrl, 72)
      return
    }
    deps.progress(finalUrl, '生成链接书刊…', 72)
    await save()
  } catch (first) {
    if (seen.fileType === 'html-export') throw first
    const guessed = seen.fileType
    if (guessed === 'pdf' || guessed === 'vyl') {
      deps.progress(address, '通过桌面端读取文件…', 46)
      try {
        await importNativeFile(address, guessed, deps)
        return
      } catch (second) {
        throw second instanceof Error ? second : first
      }
    }
    try {
      deps.progress(address, '通过桌面端读取网页信息…', 46)
      const answer = await deps.net.native.fetchRemoteText(address)
      if (!ok(answer.status)) throw new Error(`无法访问链接：HTTP ${answer.status}`)
      const finalUrl = answer.finalUrl || address
      const contentType = String(answer.contentType ?? '').toLowerCase()
      if (contentType.includes('application/pdf') || addressEndsWith(finalUrl, '.pdf')) {
        seen.fileType = 'pdf'
      } else if (addressEndsWith(finalUrl, '.vyl') || contentType.includes('vyl')) {
        seen.fileType = 'vyl'
      }
      const found = seen.fileType
      if (found === 'pdf' || found === 'vyl') {
        deps.progress(finalUrl, '通过桌面端读取文件…', 52)
        await importNativeFile(finalUrl, found, deps)
        return
      }
      const body = String(answer.body ?? '')
      if (!isHtmlContentType(contentType) && !looksLikeHtml(body)) throw new Error('在线链接不是可读取的 HTML 页面。')
      deps.progress(finalUrl, '分析网页书刊信息…', 68)
      await pageOrExport(body, finalUrl, 82)
    } catch (second) {
      if (seen.fileType) throw second
      // Whatever the address serves, it still becomes a book that opens it.
      deps.progress(address, '保存外部链接…', 72)
      await save()
    }
  }
}

async function importNativeFile(address: string, type: 'pdf' | 'vyl', deps: LinkImportDeps): Promise<void> {
  const answer = await deps.net.native.fetchRemoteBinary(address)
  if (!ok(answer.status) || !answer.dataBase64) throw new Error(`无法访问在线文件：HTTP ${answer.status}`)
  const name = fileNameFromUrl(answer.finalUrl || address, 'remote-book', type)
  const mime = String(answer.contentType ?? '').trim() || (type === 'pdf' ? 'application/pdf' : 'application/octet-stream')
  await deps.importFile(new File([bytesFromBase64(answer.dataBase64)], name, { type: mime }), false)
}
