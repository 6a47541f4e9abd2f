import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { closeDialog, openDialogs } from '../app/dialogRegistry'
import { noticeState } from '../app/exportNotice'
import { setShellClient, type ShellClient } from '../app/shellAccess'
import { appConfig } from '../app/appConfig'
import { updateState } from './updateCheck'
import { armUpdateCheck, checkForUpdateFromMenu, resetUpdateCheckOnce, UPDATE_PANEL_DIALOG, updateMenuLabel } from './updateFrame'
import './updates.join'

let answer: Record<string, unknown>
let posts = 0
const fake: ShellClient = {
  inStudioShell: () => true,
  invoke: async <T>(command: string) => {
    if (command === 'fetch_remote_form') return (posts++, { status: 200, body: JSON.stringify({ code: 1, data: answer }) } as T)
    if (command === 'get_app_version') return '1.0.1' as T
    throw new Error(command)
  },
  listen: async () => () => {},
  saveDialog: async () => null,
  convertFileSrc: (p) => p,
}

beforeEach(() => {
  posts = 0
  answer = { version: '1.0.1' }
  setShellClient(fake)
  resetUpdateCheckOnce()
  Object.assign(updateState, { hasNewVersion: false, showUpdatePanel: false, isChecking: false, latestVersion: '' })
  vi.spyOn(console, 'info').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  closeDialog(UPDATE_PANEL_DIALOG)
  setShellClient(null)
  vi.restoreAllMocks()
  vi.useRealTimers()
})

describe('the silent first check', () => {
  const shipped = appConfig.service_api_endpoint
  beforeEach(() => {
    appConfig.service_api_endpoint = 'https://service.qv-daverazez.com/api'
  })
  afterEach(() => {
    appConfig.service_api_endpoint = shipped
  })

  it('asks nothing while the service address is the unconfigured placeholder', async () => {
    appConfig.service_api_endpoint = shipped
    vi.useFakeTimers()
    armUpdateCheck(new EventTarget() as unknown as Document)
    await vi.advanceTimersByTimeAsync(5000)
    expect(posts).toBe(0)
  })

  it('runs once: on the first click, key press or after 5 s, whichever comes first', async () => {
    vi.useFakeTimers()
    const doc = new EventTarget() as unknown as Document
    answer = { version: '2.0.0', url: 'https://qv-daverazez.com/s.exe' }
    armUpdateCheck(doc)
    await vi.advanceTimersByTimeAsync(4999)
    expect(posts).toBe(0)
    doc.dispatchEvent(new Event('keydown'))
    await vi.advanceTimersByTimeAsync(10)
    expect(posts).toBe(1)
    expect(openDialogs.some((d) => d.id === UPDATE_PANEL_DIALOG)).toBe(true)
    doc.dispatchEvent(new Event('click'))
    await vi.advanceTimersByTimeAsync(6000)
    expect(posts).toBe(1)
  })
})

describe('the app-menu check', () => {
  it.each([
    [{ version: '1.0.1' }, 'success', '当前已是最新版本', '当前版本 v1.0.1，无需更新。'],
    [{ version: '9', url: 'http://qv-daverazez.com/s.exe' }, 'error', '检查更新失败', '更新下载地址不属于官方站点，已忽略本次更新提示。'],
    [{ version: 9 }, 'error', '检查更新失败', '网络异常或服务器暂时不可用，请稍后重试。'],
  ])('answers %j with a notice', async (data, kind, title, detail) => {
    answer = data
    await checkForUpdateFromMenu()
    expect(noticeState.current).toMatchObject({ kind, title, detail })
  })

  it('opens the panel for a newer version and names it in the menu label', async () => {
    answer = { version: 'v2.1', url: 'https://qv-daverazez.com/s.exe' }
    expect(updateMenuLabel()).toBe('检查更新')
    await checkForUpdateFromMenu()
    expect(updateState.showUpdatePanel).toBe(true)
    expect(updateMenuLabel()).toBe('发现新版本 v2.1')
    closeDialog(UPDATE_PANEL_DIALOG)
    await checkForUpdateFromMenu() // known already: no second request
    expect(posts).toBe(1)
  })
})
