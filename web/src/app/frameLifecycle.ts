// The frame's start-up and shutdown: the share-file hand-over that waits for
// the library, the start-up steps with their global listeners, and the
// clean-up when the page goes.
import { onBeforeUnmount, onMounted } from 'vue'
import { shell } from './shellAccess'
import { createShareFileOpener } from './shareFileOpener'
import { runStartupSequence } from './startupSequence'
import { requestNotificationPopup } from './notificationPopup'
import { migrateFallbackCache } from '../importing/openCacheClient'
import { upgradeLibraryMetadata } from '../library/libraryDb'
import type { Frame } from './frameContext'
import type { StageInput } from './stageInput'

export interface FrameLifecycleDeps {
  frame: Pick<Frame, 'readerOnly' | 'desktop' | 'notices' | 'library' | 'settings' | 'music' | 'imports' | 'readers' | 'window'>
  inShell: boolean
  stage: Pick<StageInput, 'onGlobalPointerDown' | 'onContextMenu'>
  onKeydown(ev: KeyboardEvent): void
}

export function useFrameLifecycle({ frame, inShell, stage, onKeydown }: FrameLifecycleDeps) {
  const { readerOnly, desktop, notices, library, settings, music, imports, readers, window: windowState } = frame

  // --- share files handed over by the native side ---
  let releaseGate: () => void = () => {}
  const libraryReady = new Promise<void>((resolve) => {
    releaseGate = resolve
  })
  const openShareFileByPath = createShareFileOpener({
    libraryReady,
    readerOnly,
    fileUrl: (path) => shell().convertFileSrc(path),
    importFiles: (files) => imports.importFiles(files),
    onError: (message) => {
      notices.error.value = message
    },
  })

  // --- start-up and shutdown ---
  const cleanups: (() => void)[] = []
  function addListener(target: Window | Document | VisualViewport, type: string, fn: (ev: never) => void) {
    target.addEventListener(type, fn as EventListener)
    cleanups.push(() => target.removeEventListener(type, fn as EventListener))
  }

  onMounted(() => {
    void runStartupSequence({
      inShell,
      desktop,
      subscribeOpenFilePaths: async (handler) => {
        const un = await shell().listen<string[]>('qv-open-file-paths', handler)
        cleanups.push(un)
      },
      openShareFileByPath,
      requestNotificationPopup: () =>
        requestNotificationPopup(async (url) => {
          if (desktop) await shell().invoke('open_ad_notification', { url })
          else window.open(url, '_blank', 'noopener,noreferrer')
        }),
      loadMusic: async () => {
        await music.loadPlaylist()
        await settings.loadBackground()
      },
      upgradeLibraryMetadata,
      reloadLibrary: library.reload,
      releaseLibraryGate: () => releaseGate(),
      migrateFallbackCache,
      takePendingOpenFiles: () => shell().invoke<string[]>('take_pending_open_files'),
      setupWindow: () => windowState.watchWindow(cleanups),
      addGlobalListeners: () => {
        addListener(document, 'pointerdown', stage.onGlobalPointerDown)
        addListener(document, 'contextmenu', stage.onContextMenu)
        addListener(document, 'keydown', onKeydown)
        addListener(window, 'resize', windowState.updateViewportHeight)
        addListener(window, 'orientationchange', windowState.updateViewportHeight)
        addListener(document, 'fullscreenchange', () => {
          void windowState.syncWindowState()
        })
        if (window.visualViewport) addListener(window.visualViewport, 'resize', windowState.updateViewportHeight)
        windowState.updateViewportHeight()
      },
    }).catch((e) => notices.showError(e, '书库加载失败。'))
  })

  onBeforeUnmount(() => {
    settings.flush()
    music.stopMusic()
    for (const c of cleanups.splice(0)) {
      try {
        c()
      } catch {
        /* already gone */
      }
    }
    notices.dispose()
    readers.closeReader()
    library.dispose()
  })

  return { openShareFileByPath }
}
