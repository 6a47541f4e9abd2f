// Opening books: which reader a book goes to (link books, PDF books by the
// remembered choice or by asking, the rest by kind), the open book, and the
// music's yielding to a book's own sound.
import { ref } from 'vue'
import { readLinkBookInfo } from '../bookfiles/linkBook'
import type { OpenedBook } from '../bookfiles/openBook'
import type { BookCard } from '../bookfiles/bookCard'
import { loadCompleteBook } from '../library/libraryDb'
import { isPdfBacked } from '../library/libraryState'
import type { MusicPlayer } from '../music/musicPlayer'
import { appConfig } from './appConfig'
import { isHostUnder, normalizeWebAddress } from './environment'
import { resolvePdfReader, setDefaultPdfReader, setPdfReaderChoice, setPdfReaderChoices, type PdfReaderChoice } from './pdfReaderChoices'
import { openBookWith, openPdfBookWith } from './bookOpening'
import { closeDialog, openDialog } from './dialogRegistry'
import { PDF_READER_CHOICE_DIALOG } from '../pdfreader/pdfReaderChoiceDialog'

export type LinkBook = {
  kind: 'link'
  bookId: string
  title: string
  author: string
  description: string
  coverUrl: string
  pageCount: number
  chapters: []
  pages: []
  url: string
  dispose: () => void
}
export type OpenBook = OpenedBook | LinkBook
export type PdfMode = 'pdf' | 'slides' | 'flip'

export interface ReaderDeps {
  findBook(id: string): BookCard | undefined
  music: Pick<MusicPlayer, 'state' | 'bookMediaChanged' | 'readerClosed'>
  // The frame's selection follows the opened book.
  bookOpening(id: string): void
  showError(e: unknown, fallback: string): void
  // Opens a book's stored text; a seam for tests.
  loadComplete?: typeof loadCompleteBook
}

export function createReaders({ findBook, music, bookOpening, showError, loadComplete = loadCompleteBook }: ReaderDeps) {
  const opened = ref<OpenBook | null>(null)
  const openingTitle = ref('')
  const pdfWaiting = ref<string[]>([])

  function closeReader() {
    openingTitle.value = ''
    const book = opened.value
    opened.value = null
    book?.dispose()
    music.readerClosed()
  }

  // A reader's report about its book's own audio or video; reports of a book
  // that is no longer open are stale and ignored.
  function setBookMediaActive(playing: boolean, book: unknown) {
    if (book !== opened.value) return
    music.bookMediaChanged(playing)
  }

  function openFailed(e: unknown, fallback: string) {
    openingTitle.value = ''
    showError(e, fallback)
  }

  async function openPdfBookAs(card: BookCard, mode: PdfMode, remember = false) {
    if (remember) setPdfReaderChoice(card.id, mode)
    closeReader()
    try {
      opened.value = await openPdfBookWith(card, mode, loadComplete)
    } catch (e) {
      openFailed(e, '无法打开该 PDF 书刊。')
    }
  }

  async function openBook(id: string) {
    const card = findBook(id)
    if (!card) return
    bookOpening(id)
    closeReader()
    try {
      const link = readLinkBookInfo(card.packageText) ?? readLinkBookInfo(card.packageHead)
      if (link) {
        const url = normalizeWebAddress(link.url)
        if (!url) throw new Error('二维码书刊的网址无效。请重新导入二维码。')
        // The service's books bring their own sound: music yields until the reader closes.
        if (music.state.playing && isHostUnder(url, appConfig.vyleaf_domain)) music.bookMediaChanged(true)
        opened.value = {
          kind: 'link',
          bookId: id,
          title: card.title,
          author: card.author,
          description: card.description,
          coverUrl: card.coverUrl,
          pageCount: card.pageCount,
          chapters: [],
          pages: [],
          url,
          dispose: () => {},
        }
        return
      }
      if (isPdfBacked(card)) {
        const choice: PdfReaderChoice = resolvePdfReader(id)
        if (choice === 'ask') {
          pdfWaiting.value = [id]
          openDialog(PDF_READER_CHOICE_DIALOG, {
            book: card,
            bookCount: 1,
            onChoose: choosePdfReader,
            onClose: () => {
              pdfWaiting.value = []
            },
          })
          return
        }
        await openPdfBookAs(card, choice)
        return
      }
      // The overlay names the book while its files are being unpacked.
      opened.value = await openBookWith(card, loadComplete, (on) => (openingTitle.value = on ? card.title : ''))
    } catch (e) {
      openFailed(e, '无法打开该书刊。')
    }
  }

  async function choosePdfReader(mode: PdfMode, remember: boolean, alsoDefault = false) {
    const waiting = pdfWaiting.value
    pdfWaiting.value = []
    closeDialog(PDF_READER_CHOICE_DIALOG)
    if (remember) setPdfReaderChoices(waiting, mode)
    if (alsoDefault) setDefaultPdfReader(mode)
    const card = findBook(waiting[0])
    if (card) await openPdfBookAs(card, mode)
  }

  return { opened, openingTitle, pdfWaiting, closeReader, setBookMediaActive, openPdfBookAs, openBook, choosePdfReader }
}
export type Readers = ReturnType<typeof createReaders>
