import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import { closeDialog, openDialogs } from '../app/dialogRegistry'
import { currentLanguage } from '../i18n'
import { createWindowState } from '../app/windowState'
import { setShellClient, type ShellClient, type WindowOps } from '../app/shellAccess'
import { cacheSizeText, wholeMib } from './cacheText'
import { panelText } from './settingsTexts'
import { askKioskPasscode, KIOSK_PASSCODE_DIALOG } from './kioskPrompt'
import { setAutoFullscreenOnLaunch } from './launchSettings'
import { reloadKioskState, setKioskPasscode, updateKioskSettings } from './kiosk'
import './settings.join'

describe('cache texts', () => {
  it.each([
    [0, '0 MB'],
    [-5, '0 MB'],
    [1_048_576 * 1.25, '1.3 MB'],
    [1_048_576 * 9.94, '9.9 MB'],
    [1_048_576 * 10, '10 MB'],
    [1_048_576 * 123.6, '124 MB'],
  ])('writes %d bytes as %s', (bytes, text) => {
    expect(cacheSizeText(bytes)).toBe(text)
  })
  it('moves and frees in whole MiB', () => {
    expect([wholeMib(0), wholeMib(3 * 1_048_576 + 10), wholeMib(1_048_576 * 2.6)]).toEqual([0, 3, 3])
  })
})

describe('panel texts', () => {
  afterEach(() => {
    currentLanguage.value = 'zh-CN'
  })
  it('uses its own English only for English, and fills placeholders either way', () => {
    currentLanguage.value = 'en-US'
    expect(panelText('应用标识')).toBe('App Identity')
    expect(panelText('cache:恢复默认')).toBe('Restore default')
    expect(panelText('恢复默认')).toBe('Restore defaults')
    expect(panelText('已迁移 {k} MB（{n} 个条目）到新位置。', { k: 3, n: 7 })).toBe('Moved 3 MB (7 items) to the new location.')
    currentLanguage.value = 'ja'
    expect(panelText('应用标识')).toBe('应用标识')
    expect(panelText('cache:恢复默认')).toBe('恢复默认')
    expect(panelText('{k} 个条目', { k: 2 })).toBe('2 个条目')
  })
})

describe('kiosk prompt', () => {
  afterEach(() => closeDialog(KIOSK_PASSCODE_DIALOG))

  it('opens one prompt with the lock hint and answers its outcome', async () => {
    const asked = askKioskPasscode('close')
    const open = openDialogs.find((d) => d.id === KIOSK_PASSCODE_DIALOG)!
    expect(open.props.hint).toBe('关闭书架需要输入密码。')
    expect(await askKioskPasscode('settings')).toBe(false) // one prompt at a time
    ;(open.props.onVerified as () => void)()
    expect(await asked).toBe(true)
    expect(openDialogs.some((d) => d.id === KIOSK_PASSCODE_DIALOG)).toBe(false)
    const cancelled = askKioskPasscode('settings')
    ;(openDialogs.at(-1)!.props.onCancel as () => void)()
    expect(await cancelled).toBe(false)
  })
})

describe('the frame with kiosk locks and auto full screen', () => {
  const calls: string[] = []
  let full = false
  const win: WindowOps = {
    minimize: async () => {},
    toggleMaximize: async () => {},
    isMaximized: async () => false,
    isFullscreen: async () => full,
    setFullscreen: async (on) => {
      calls.push(`full:${on}`)
      full = on
    },
    startDragging: async () => {},
    close: async () => {},
    destroy: async () => {},
    setTitle: async () => {},
    onResized: async () => () => {},
    onCloseRequested: async () => () => {},
  }
  const fake: ShellClient = {
    inStudioShell: () => true,
    invoke: async () => null as never,
    listen: async () => () => {},
    saveDialog: async () => null,
    convertFileSrc: (p) => p,
    window: win,
  }
  beforeEach(() => {
    localStorage.clear()
    reloadKioskState()
    calls.length = 0
    full = false
    setShellClient(fake)
  })
  afterEach(() => {
    setShellClient(null)
    vi.useRealTimers()
    setAutoFullscreenOnLaunch(false)
    closeDialog(KIOSK_PASSCODE_DIALOG)
  })

  it('enters full screen 240 ms after the window is set up when the setting is on', async () => {
    vi.useFakeTimers()
    setAutoFullscreenOnLaunch(true)
    const w = createWindowState({ desktop: true, fullscreenTarget: ref(null) })
    await w.watchWindow([])
    await vi.advanceTimersByTimeAsync(239)
    expect(calls).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(calls).toEqual(['full:true'])
    expect(w.fullscreen.value).toBe(true)
  })

  it('asks the passcode before the exit confirmation only while the close lock is on', async () => {
    const w = createWindowState({ desktop: true, fullscreenTarget: ref(null) })
    await w.requestClose()
    expect(w.exitConfirmOpen.value).toBe(true)
    w.exitConfirmOpen.value = false

    await setKioskPasscode('abcd')
    updateKioskSettings({ lockClose: true })
    const closing = w.requestClose()
    await Promise.resolve()
    const prompt = openDialogs.find((d) => d.id === KIOSK_PASSCODE_DIALOG)!
    ;(prompt.props.onCancel as () => void)()
    await closing
    expect(w.exitConfirmOpen.value).toBe(false)
    const again = w.requestClose()
    await Promise.resolve()
    ;(openDialogs.find((d) => d.id === KIOSK_PASSCODE_DIALOG)!.props.onVerified as () => void)()
    await again
    expect(w.exitConfirmOpen.value).toBe(true)
  })
})
