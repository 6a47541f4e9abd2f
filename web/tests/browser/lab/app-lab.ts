// Test page: the studio frame over a recording fake of the native shell,
// configured by the test through window.__qvFake before the page loads.
import { createApp } from 'vue'
import App from '../../../src/App.vue'
import { setShellClient, type ShellClient, type CloseRequestEvent } from '../../../src/app/shellAccess'
import { applyLanguage, currentLanguage, installPageTranslator, loadLanguage, setLanguage } from '../../../src/i18n'
import { loadBookRecords, putBookRecords, putShelf } from '../../../src/library/libraryDb'
import { registerNewBookFocus } from '../../../src/importing/newBookPlacement'
import { buildFlipbookPackage, exportFlipbookPackage } from '../../../src/exporting/flipbookPackage'
import { bytesToBase64 } from '../../../src/bookfiles/base64'
import { setExportFolder } from '../../../src/exporting/exportWriter'
import { buildLinkLandingHtml } from '../../../src/exporting/linkLanding'
import { buildLiteReaderHtml } from '../../../src/exporting/liteReader'
import { setExportTargetPath } from '../../../src/sharefile/saveExport'
import { exportPdfReaderPackage } from '../../../src/exporting/pdfReaderPackage'
import { exportEpubWebPackageFolder } from '../../../src/exporting/ebookReaderPackage'
import { exportSourcePackage } from '../../../src/exporting/sourceExport'

interface FakeConfig {
  shell?: boolean
  pending?: string[]
  emitOnListen?: string[]
  fileBase?: string
  savePath?: string | null
  folder?: string | null
}
const w = window as unknown as Record<string, unknown>
const config = (w.__qvFake ?? {}) as FakeConfig
const calls: { name: string; args?: unknown; at: number; books: number }[] = []
w.__shellCalls = calls
const state = { fullscreen: false, maximized: false }
const closeHandlers: ((e: CloseRequestEvent) => void)[] = []
interface ShelfState {
  pages: { id: string }[][]
}
interface ShelfHandle {
  $emit(event: string, ...args: unknown[]): void
  focusBook?(id: string, options?: { spotlight?: boolean }): void
  clearSpotlight?(): void
  flashNewBooks?(ids: string[]): void
}
const app = () => w.__app as { shelfState(): ShelfState; shelf3d: ShelfHandle | null } | undefined
// The books the shelf view is fed (pages of the displayed shelf).
const shownBooks = () => app()?.shelfState().pages.flat().length ?? 0
const record = (name: string, args?: unknown) => {
  calls.push({ name, args, at: performance.now(), books: shownBooks() })
}

if (config.shell) {
  const fake: ShellClient = {
    inStudioShell: () => true,
    invoke: async <T>(command: string, args?: Record<string, unknown>) => {
      record(command, args)
      if (command === 'take_pending_open_files') return (config.pending ?? []) as T
      // A test may answer commands itself (set before the page loads).
      const answer = w.__qvInvoke as ((c: string, a?: Record<string, unknown>) => unknown) | undefined
      if (answer) return (await answer(command, args)) as T
      return null as T
    },
    listen: async <T>(event: string, handler: (payload: T) => void) => {
      record(`listen:${event}`)
      if (event === 'qv-open-file-paths' && config.emitOnListen) setTimeout(() => handler(config.emitOnListen as T), 0)
      return () => {}
    },
    saveDialog: async () => config.savePath ?? null,
    folderDialog: async (options) => {
      record('dialog:folder', options)
      return config.folder ?? null
    },
    // The test server holds the handed-over files by their last path segment.
    convertFileSrc: (path: string) => `${config.fileBase ?? ''}${encodeURIComponent(path.split('/').pop() ?? '')}`,
    window: {
      minimize: async () => record('window:minimize'),
      toggleMaximize: async () => {
        state.maximized = !state.maximized
        record('window:toggleMaximize')
      },
      isMaximized: async () => state.maximized,
      isFullscreen: async () => state.fullscreen,
      setFullscreen: async (on: boolean) => {
        state.fullscreen = on
        record('window:setFullscreen', on)
      },
      startDragging: async () => record('window:startDragging'),
      close: async () => {
        record('window:close')
        let prevented = false
        for (const h of closeHandlers)
          h({
            preventDefault: () => {
              prevented = true
            },
          })
        record(prevented ? 'window:close-prevented' : 'window:close-allowed')
      },
      destroy: async () => record('window:destroy'),
      setTitle: async (t: string) => record('window:setTitle', t),
      onResized: async () => () => {},
      onCloseRequested: async (h: (e: CloseRequestEvent) => void) => {
        closeHandlers.push(h)
        record('window:onCloseRequested')
        return () => {}
      },
    },
  }
  setShellClient(fake)
}

/** The window manager's close button, from outside the page. */
w.__requestWindowClose = () => {
  let prevented = false
  for (const h of closeHandlers)
    h({
      preventDefault: () => {
        prevented = true
      },
    })
  record(prevented ? 'external-close-prevented' : 'external-close-allowed')
  return prevented
}
w.__setLanguage = setLanguage
/** Whether the lazily loaded 3D shelf has mounted. */
w.__shelfReady = () => !!app()?.shelf3d
/** Raises one of the 3D shelf's events, exactly as the component emits it. */
w.__shelfEmit = (event: string, ...args: unknown[]) => app()?.shelf3d?.$emit(event, ...args)
/** Records what import code asks of the shelf view (focus, flash), still passing it on. */
w.__recordShelfFocus = () => {
  const seen: unknown[][] = []
  w.__shelfFocusCalls = seen
  const shelf = () => app()?.shelf3d
  registerNewBookFocus({
    clearSpotlight: () => {
      seen.push(['clearSpotlight'])
      shelf()?.clearSpotlight?.()
    },
    focusBook: (id, spotlight) => {
      seen.push(['focusBook', id, spotlight])
      shelf()?.focusBook?.(id, { spotlight })
    },
    flashNewBooks: (ids) => {
      seen.push(['flashNewBooks', ids])
      shelf()?.flashNewBooks?.(ids)
    },
  })
}
w.__putBooks = putBookRecords
/** The 3D package export as the dialog runs it, for tests that take its files off the page. */
w.__exporting = {
  exportFlipbookPackage,
  buildFlipbookPackage,
  bytesToBase64,
  setExportFolder,
  setExportTargetPath,
  buildLinkLandingHtml,
  buildLiteReaderHtml,
  exportPdfReaderPackage,
  exportEpubWebPackageFolder,
  exportSourcePackage,
}
w.__putShelf = putShelf
w.__loadBooks = loadBookRecords

void loadLanguage(currentLanguage.value).then(() => {
  applyLanguage(currentLanguage.value, false)
  w.__app = createApp(App).mount('#app')
  installPageTranslator(document.body)
  w.__labReady = true
})
