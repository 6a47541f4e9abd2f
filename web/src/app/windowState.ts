// The studio window: maximised and full-screen state (from the native window,
// else the page), the window buttons, the close guard, and the viewport height
// the layout follows.
import { ref, watch, type Ref } from 'vue'
import { shell } from './shellAccess'
import { askKioskPasscode, autoFullscreenOnLaunch, isKioskLockActive } from '../settings'

export const AUTO_FULLSCREEN_DELAY_MS = 240

export interface WindowDeps {
  desktop: boolean
  // What the page's own full screen covers.
  fullscreenTarget: Ref<HTMLElement | null>
}

export function createWindowState({ desktop, fullscreenTarget }: WindowDeps) {
  const maximized = ref(false)
  const fullscreen = ref(false)
  const compact = ref(typeof window !== 'undefined' && window.innerWidth <= 760)
  const exitConfirmOpen = ref(false)
  let closeGraceUntil = 0
  const win = () => shell().window

  async function syncWindowState() {
    const pageFull = !!document.fullscreenElement
    if (desktop && win()) {
      try {
        const [m, f] = await Promise.all([win()!.isMaximized(), win()!.isFullscreen()])
        maximized.value = m
        fullscreen.value = f || pageFull
        return
      } catch {
        /* fall back to the page's own state */
      }
    }
    maximized.value = false
    fullscreen.value = pageFull
  }

  async function setPageFullscreen(on: boolean) {
    if (on) await (fullscreenTarget.value ?? document.documentElement).requestFullscreen()
    else if (document.fullscreenElement) await document.exitFullscreen()
  }

  async function setFullscreen(target: boolean) {
    try {
      if (desktop && win()) await win()!.setFullscreen(target)
      else await setPageFullscreen(target)
    } catch {
      try {
        await setPageFullscreen(target)
      } catch {
        /* not allowed here, or already left */
      }
    }
    await syncWindowState()
  }
  const toggleFullscreen = () => setFullscreen(!fullscreen.value)
  async function exitFullscreen() {
    if (fullscreen.value) await setFullscreen(false)
  }

  function startWindowDrag() {
    if (desktop)
      void win()
        ?.startDragging()
        .catch(() => {})
  }
  async function minimizeWindow() {
    await win()
      ?.minimize()
      .catch(() => {})
  }
  async function toggleMaximize() {
    await win()
      ?.toggleMaximize()
      .catch(() => {})
    await syncWindowState()
  }

  // The kiosk close lock asks the passcode before the exit confirmation.
  async function requestClose() {
    if (isKioskLockActive('close') && !(await askKioskPasscode('close'))) return
    exitConfirmOpen.value = true
  }

  // Full screen that the launch setting entered, so that switching it off leaves only that one.
  let autoFullscreen = false
  async function setAutoFullscreen(on: boolean) {
    if (on) {
      if (!fullscreen.value) {
        try {
          await setFullscreen(true)
        } catch (e) {
          console.warn('进入自动全屏失败:', e)
          return
        }
      }
      autoFullscreen = true
    } else if (autoFullscreen && fullscreen.value) {
      autoFullscreen = false
      await setFullscreen(false)
    }
  }
  async function closeStudioWindow() {
    exitConfirmOpen.value = false
    closeGraceUntil = Date.now() + 3000
    try {
      await win()?.close()
    } catch (e) {
      console.warn('普通关闭失败，改用强制关闭：', e)
    }
    setTimeout(() => {
      void win()
        ?.destroy()
        .catch((e) => console.warn('强制关闭窗口失败：', e))
    }, 500)
  }

  let viewportFrame = 0
  function updateViewportHeight() {
    const h = Math.round(window.innerHeight || document.documentElement.clientHeight)
    if (h > 0) document.documentElement.style.setProperty('--app-viewport-height', `${h}px`)
    compact.value = window.innerWidth <= 760
    if (!viewportFrame)
      viewportFrame = requestAnimationFrame(() => {
        viewportFrame = 0
      })
  }

  // Follows the native window; a close request asks first unless the frame is closing it itself.
  async function watchWindow(cleanups: (() => void)[]) {
    await syncWindowState()
    if (autoFullscreenOnLaunch.value) setTimeout(() => void setAutoFullscreen(true), AUTO_FULLSCREEN_DELAY_MS)
    cleanups.push(watch(autoFullscreenOnLaunch, (on) => void setAutoFullscreen(on)))
    const w = win()
    if (!w) return
    cleanups.push(
      await w.onResized(() => {
        void syncWindowState()
        updateViewportHeight()
      }),
    )
    try {
      cleanups.push(
        await w.onCloseRequested((event) => {
          if (Date.now() < closeGraceUntil) return
          event.preventDefault()
          if (!isKioskLockActive('close')) exitConfirmOpen.value = true
          else
            void askKioskPasscode('close').then((ok) => {
              if (ok) void closeStudioWindow()
            })
        }),
      )
    } catch {
      console.warn('无法监听窗口关闭请求，仅屏蔽应用内关闭按钮。')
    }
  }

  return {
    win,
    maximized,
    fullscreen,
    compact,
    exitConfirmOpen,
    syncWindowState,
    toggleFullscreen,
    exitFullscreen,
    startWindowDrag,
    minimizeWindow,
    toggleMaximize,
    requestClose,
    closeStudioWindow,
    setAutoFullscreen,
    updateViewportHeight,
    watchWindow,
  }
}
export type WindowState = ReturnType<typeof createWindowState>
