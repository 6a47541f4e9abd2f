// The stand-alone PDF reader page: reads the page's configuration, fetches the
// PDF, finds the pdf.js worker next to this script, and mounts the studio's own
// PDF reader full-window. Every step is recorded in window.__QV_PDF_SHELL__
// for the page's start-up diagnostics. The build puts the build stamp
// (window.__QV_SHELL_BUILD__) in front of this module.
import { createApp, h } from 'vue'
import PdfReaderModal from '../pdfreader/PdfReaderModal.vue'
import { loadPdfJs, setPdfDataFolders, setPdfWorkerSource } from '../shared/pdfLoaders'
import { themeById } from '../shelves/themes'
import { findWorker, resolvePdfShellConfig, shellDataFolders, workerCandidates } from './pdfShellConfig'
import { closeOrSay, fetchBookBytes, reasonOf, showShellMessage } from './shellMessage'
import './shellLayout.css'

interface StepRecord {
  step?: string
  href?: string
  bookFile?: string
  bytes?: number
  worker?: string
  error?: string
}
const shellWindow = window as unknown as { __QV_PDF_SHELL__?: StepRecord; __QV_PDF_READER_CONFIG__?: unknown }
const steps: StepRecord = (shellWindow.__QV_PDF_SHELL__ ??= {})
const setStep = (step: string, extra: Partial<StepRecord> = {}) => Object.assign(steps, extra, { step })

setStep('eval')

function fail(message: string) {
  setStep('failed', { error: message })
  showShellMessage(document, { heading: '无法启动 PDF 阅读器' }, message)
}

function shellFolder(): string {
  try {
    return new URL('./', import.meta.url).href
  } catch {
    return new URL('./', window.location.href).href
  }
}

async function start() {
  setStep('boot', { href: window.location.href })
  const config = resolvePdfShellConfig({ ...document.body.dataset }, shellWindow.__QV_PDF_READER_CONFIG__, document.title)

  setStep('pdf-fetch', { bookFile: config.pdf })
  let bytes: Uint8Array
  try {
    bytes = await fetchBookBytes(config.pdf)
  } catch (e) {
    fail(
      `读取 ${config.pdf} 失败（${reasonOf(e)}）。直接以 file:// 打开时浏览器会拦住模块与电子书加载，请双击随附的启动脚本，用本地预览服务打开。`,
    )
    return
  }
  setStep('pdf-bytes', { bytes: bytes.length })

  try {
    const worker = await findWorker(workerCandidates(config.worker, shellFolder()))
    setStep('worker', { worker })
    setPdfWorkerSource(worker)
    // The package carries pdf.js's cMaps (CJK fonts that are not embedded) and standard fonts next to the shell.
    setPdfDataFolders(shellDataFolders(shellFolder()))
    await loadPdfJs()
    setStep('pdfjs-ready')
    document.title = config.title

    const book = {
      kind: 'pdf',
      title: config.title,
      author: config.author,
      description: config.description,
      coverUrl: '',
      pageCount: config.pageCount,
      chapters: config.outline,
      pages: [],
      pdfUrl: config.pdf,
      sourceBytes: bytes,
      dispose: () => {},
    }
    const mountPoint = document.getElementById('app')
    if (!mountPoint) throw new Error('页面缺少 #app 挂载点')
    createApp({
      render: () =>
        h(PdfReaderModal, {
          book,
          theme: themeById(config.themeId),
          standalone: true,
          onClose: () => closeOrSay(window, (m) => showShellMessage(document, { heading: '无法启动 PDF 阅读器' }, m)),
        }),
    }).mount(mountPoint)
    setStep('mounted')
  } catch (e) {
    fail(reasonOf(e))
  }
}

void start()
