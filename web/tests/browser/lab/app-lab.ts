// Test page: the studio frame over a recording fake of the native shell,
// configured by the test through window.__qvFake before the page loads.
import { createApp } from 'vue'
import App from '../../../src/App.vue'
import { setShellClient, type ShellClient, type CloseRequestEvent } from '../../../src/app/shellAccess'
import { applyLanguage, currentLanguage, installPageTranslator, setLanguage } from '../../../src/i18n'
import { putBookRecords } from '../../../src/library/libraryDb'

interface FakeConfig { shell?: boolean; pending?: string[]; emitOnListen?: string[]; fileBase?: string }
const w = window as unknown as Record<string, unknown>
const config = (w.__qvFake ?? {}) as FakeConfig
const calls: { name: string; args?: unknown; at: number; books: number }[] = []
w.__shellCalls = calls
const state = { fullscreen: false, maximized: false }
const closeHandlers: ((e: CloseRequestEvent) => void)[] = []
const shownBooks = () => document.querySelectorAll('[data-testid="shelf-book"]').length
const record = (name: string, args?: unknown) => { calls.push({ name, args, at: performance.now(), books: shownBooks() }) }

if (config.shell) {
  const fake: ShellClient = {
    inStudioShell: () => true,
    invoke: async <T,>(command: string, args?: Record<string, unknown>) => {
      record(command, args)
      if (command === 'take_pending_open_files') return (config.pending ?? []) as T
      return null as T
    },
    listen: async <T,>(event: string, handler: (payload: T) => void) => {
      record(`listen:${event}`)
      if (event === 'qv-open-file-paths' && config.emitOnListen) setTimeout(() => handler(config.emitOnListen as T), 0)
      return () => {}
    },
    saveDialog: async () => null,
    // The test server holds the handed-over files by their last path segment.
    convertFileSrc: (path: string) => `${config.fileBase ?? ''}${encodeURIComponent(path.split('/').pop() ?? '')}`,
    window: {
      minimize: async () => record('window:minimize'),
      toggleMaximize: async () => { state.maximized = !state.maximized; record('window:toggleMaximize') },
      isMaximized: async () => state.maximized,
      isFullscreen: async () => state.fullscreen,
      setFullscreen: async (on: boolean) => { state.fullscreen = on; record('window:setFullscreen', on) },
      startDragging: async () => record('window:startDragging'),
      close: async () => {
        record('window:close')
        let prevented = false
        for (const h of closeHandlers) h({ preventDefault: () => { prevented = true } })
        record(prevented ? 'window:close-prevented' : 'window:close-allowed')
      },
      destroy: async () => record('window:destroy'),
      setTitle: async (t: string) => record('window:setTitle', t),
      onResized: async () => () => {},
      onCloseRequested: async (h: (e: CloseRequestEvent) => void) => { closeHandlers.push(h); return () => {} },
    },
  }
  setShellClient(fake)
}

/** The window manager's close button, from outside the page. */
w.__requestWindowClose = () => {
  let prevented = false
  for (const h of closeHandlers) h({ preventDefault: () => { prevented = true } })
  record(prevented ? 'external-close-prevented' : 'external-close-allowed')
  return prevented
}
w.__setLanguage = setLanguage
w.__putBooks = putBookRecords

applyLanguage(currentLanguage.value, false)
const app = createApp(App)
w.__app = app.mount('#app')
installPageTranslator(document.body)
w.__labReady = true
