// The stand-alone e-book reader page: reads the package's settings, fetches
// the book and mounts the studio's own e-book reader full-window, without a
// close button and always from the first page. It talks to no host.
import { createApp, h, watch } from 'vue'
import EpubReaderModal from '../epubreader/EpubReaderModal.vue'
import { applyLanguage, currentLanguage, installPageTranslator, installTranslatedDialogs, loadLanguage } from '../i18n'
import { themeById } from '../shelves/themes'
import { resolveEpubShellSettings } from './epubShellSettings'
import { closeOrSay, fetchBookBytes, reasonOf, showShellMessage } from './shellMessage'
import './shellLayout.css'

const LOOK = { heading: '无法启动电子书阅读器', maxWidth: 620, headingSize: 18, bodyOpacity: 0.82 }
const say = (message: string) => showShellMessage(document, LOOK, message)

async function start() {
  const settings = resolveEpubShellSettings({
    href: window.location.href,
    dataset: { ...document.body.dataset },
    documentTitle: document.title,
  })
  // The language module sets the document's language and direction; the title stays the book's.
  const pageTitle = document.title
  await loadLanguage(currentLanguage.value)
  applyLanguage(currentLanguage.value, false)
  document.title = pageTitle
  watch(currentLanguage, () => void Promise.resolve().then(() => (document.title = pageTitle)))
  installTranslatedDialogs()

  let bytes: Uint8Array
  try {
    bytes = await fetchBookBytes(settings.bookFile)
  } catch (e) {
    say(
      `读取 ${settings.bookFile} 失败（${reasonOf(e)}）。直接以 file:// 打开时浏览器会拦住电子书与模块加载，请双击随附的启动脚本，用本地预览服务打开。`,
    )
    return
  }
  const book = {
    kind: 'epub',
    id: 'qv-export',
    title: settings.title,
    author: settings.author,
    description: '',
    coverUrl: '',
    pageCount: 0,
    chapters: [],
    pages: [],
    dispose: () => {},
    fileUrl: settings.bookFile,
    sourceBytes: bytes,
    format: settings.format,
    toc: [],
  }
  const mountPoint = document.getElementById('app')
  if (!mountPoint) return
  const app = createApp({
    render: () =>
      h(EpubReaderModal, {
        book,
        theme: themeById(settings.themeId),
        closable: false,
        startFromFirstPage: true,
        onClose: () => closeOrSay(window, say),
      }),
  })
  app.mount(mountPoint)
  installPageTranslator(document.body)
}

void start()
