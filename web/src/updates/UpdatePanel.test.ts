import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, h, nextTick, type App } from 'vue'
import { setShellClient, type ShellClient } from '../app/shellAccess'
import { updateState } from './updateCheck'
import UpdatePanel from './UpdatePanel.vue'

let app: App | null = null
let closes = 0
let progressHandler: ((p: unknown) => void) | null = null
const invoked: [string, unknown][] = []
let finishDownload: (error?: string) => void = () => {}

const fake: ShellClient = {
  inStudioShell: () => true,
  invoke: async <T>(command: string, args?: Record<string, unknown>) => {
    invoked.push([command, args])
    if (command === 'download_and_install_update')
      return new Promise<T>((resolve, reject) => {
        finishDownload = (error) => (error ? reject(new Error(error)) : resolve(null as T))
      })
    return null as T
  },
  listen: async <T>(_event: string, handler: (p: T) => void) => {
    progressHandler = handler as (p: unknown) => void
    return () => {
      progressHandler = null
    }
  },
  saveDialog: async () => null,
  convertFileSrc: (p) => p,
}

function mountPanel(state: Partial<typeof updateState>) {
  Object.assign(updateState, {
    hasNewVersion: true,
    latestVersion: '2.0.0',
    currentVersion: '1.0.1',
    downloadUrl: 'https://qv-daverazez.com/s.exe',
    updateManifest: { version: '2.0.0', url: 'https://qv-daverazez.com/s.exe', sha256: '' },
    releaseNotes: '<b>x</b>',
    isForceUpdate: false,
    isAutoUpdate: false,
    ...state,
  })
  const el = document.createElement('div')
  document.body.append(el)
  app = createApp({ render: () => h(UpdatePanel, { onClose: () => closes++ }) })
  app.mount(el)
  return el
}
const q = (el: Element, id: string) => el.querySelector(`[data-testid="${id}"]`)
const escape = () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))

beforeEach(() => {
  closes = 0
  invoked.length = 0
  setShellClient(fake)
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(window, 'open').mockImplementation(() => null)
})
afterEach(() => {
  app?.unmount()
  app = null
  document.body.innerHTML = ''
  setShellClient(null)
  vi.restoreAllMocks()
  vi.useRealTimers()
})

describe('UpdatePanel', () => {
  it('shows the notes as plain text and closes by Escape, the backdrop or "暂不更新" when not forced', async () => {
    const el = mountPanel({})
    expect(q(el, 'update-notes')!.textContent).toBe('<b>x</b>')
    expect(q(el, 'update-notes')!.querySelector('b')).toBeNull()
    escape()
    ;(q(el, 'update-panel') as HTMLElement).click()
    ;(q(el, 'update-later') as HTMLElement).click()
    expect(closes).toBe(3)
  })

  it('cannot be dismissed when forced: no close button, no "暂不更新", Escape and backdrop ignored', async () => {
    const el = mountPanel({ isForceUpdate: true })
    expect([q(el, 'update-close'), q(el, 'update-later')]).toEqual([null, null])
    expect(q(el, 'update-forced')!.textContent).toBe('此更新为重要更新，必须更新后才能继续使用')
    escape()
    ;(q(el, 'update-panel') as HTMLElement).click()
    expect(closes).toBe(0)
  })

  it('starts by itself 500 ms after opening when auto, shows native progress, and cannot close while downloading', async () => {
    vi.useFakeTimers()
    const el = mountPanel({
      isAutoUpdate: true,
      updateManifest: { version: '2.0.0', url: 'https://qv-daverazez.com/s.exe', sha256: 'ab'.repeat(32) },
    })
    await vi.advanceTimersByTimeAsync(499)
    expect(invoked).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(invoked).toEqual([
      ['download_and_install_update', { url: 'https://qv-daverazez.com/s.exe', version: '2.0.0', sha256: 'ab'.repeat(32) }],
    ])
    progressHandler!({ progress: 35, status: '正在下载... 35%' })
    await nextTick()
    expect(q(el, 'update-percent')!.textContent).toBe('35%')
    expect(q(el, 'update-status')!.textContent).toBe('正在下载... 35%')
    escape()
    expect(closes).toBe(0)
    ;(q(el, 'update-now') as HTMLElement | null)?.click() // gone while downloading
    expect(invoked.length).toBe(1)
  })

  it('shows a failure, leaves downloading and offers the browser download', async () => {
    const el = mountPanel({})
    ;(q(el, 'update-now') as HTMLElement).click()
    await vi.waitFor(() => expect(invoked.length).toBe(1))
    expect((invoked[0][1] as { sha256: unknown }).sha256).toBeNull()
    finishDownload('更新包数字签名校验未通过。')
    await vi.waitFor(() => expect(q(el, 'update-status')?.textContent).toBe('更新包数字签名校验未通过。'))
    expect(q(el, 'update-now')).not.toBeNull()
    expect(invoked.at(-1)).toEqual(['open_external_url', { url: 'https://qv-daverazez.com/s.exe' }])
  })
})
