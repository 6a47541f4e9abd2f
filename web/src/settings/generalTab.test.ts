import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, h, type App } from 'vue'
import { setShellClient, type ShellClient } from '../app/shellAccess'
import { currentLanguage } from '../i18n'
import { PDF_READER_DEFAULT_KEY } from '../app/pdfReaderChoices'
import { LAUNCH_AT_STARTUP_KEY } from './launchSettings'
import GeneralTab from './GeneralTab.vue'

let app: App | null = null
let launch: boolean
let failSet = false
const fake: ShellClient = {
  inStudioShell: () => true,
  invoke: async <T>(command: string, args?: Record<string, unknown>) => {
    if (command === 'get_launch_at_startup') return launch as T
    if (command === 'set_launch_at_startup') {
      if (failSet) throw new Error('reg failed')
      launch = args!.enabled as boolean
      return launch as T
    }
    if (command === 'get_open_cache_root' || command === 'get_open_cache_default_root') return '/cache' as T
    if (command === 'open_cache_stats') return { entries: 3, bytes: 12 * 1_048_576 } as T
    throw new Error(command)
  },
  listen: async () => () => {},
  saveDialog: async () => null,
  convertFileSrc: (p) => p,
}
const q = <T extends Element = HTMLInputElement>(el: Element, id: string) => el.querySelector(`[data-testid="${id}"]`) as T

beforeEach(() => {
  currentLanguage.value = 'zh-CN'
  localStorage.clear()
  launch = true
  failSet = false
  setShellClient(fake)
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  app?.unmount()
  app = null
  document.body.innerHTML = ''
  setShellClient(null)
  vi.restoreAllMocks()
})

function mount() {
  const el = document.createElement('div')
  document.body.append(el)
  app = createApp({ render: () => h(GeneralTab, { desktop: true }) })
  app.mount(el)
  return el
}

describe('GeneralTab', () => {
  it('shows and stores the native start-up state, and a failed change puts the switch back', async () => {
    const el = mount()
    await vi.waitFor(() => expect(q(el, 'settings-launch').checked).toBe(true))
    expect(localStorage.getItem(LAUNCH_AT_STARTUP_KEY)).toBe('true')
    q(el, 'settings-launch').click()
    await vi.waitFor(() => expect(q(el, 'settings-launch-status').textContent).toBe('开机启动设置已更新。'))
    expect([launch, localStorage.getItem(LAUNCH_AT_STARTUP_KEY)]).toEqual([false, 'false'])
    failSet = true
    q(el, 'settings-launch').click()
    await vi.waitFor(() => expect(q(el, 'settings-launch-status').textContent).toBe('无法更新开机启动设置，请重试。'))
    expect(q(el, 'settings-launch').checked).toBe(false)
  })

  it('stores the PDF default through the shared choices module ("ask" removes the key) and shows the cache', async () => {
    const el = mount()
    const select = q<HTMLSelectElement>(el, 'settings-pdf-default')
    select.value = 'slides'
    select.dispatchEvent(new Event('change'))
    expect(localStorage.getItem(PDF_READER_DEFAULT_KEY)).toBe('slides')
    select.value = 'ask'
    select.dispatchEvent(new Event('change'))
    expect(localStorage.getItem(PDF_READER_DEFAULT_KEY)).toBeNull()
    await vi.waitFor(() => expect(q(el, 'settings-cache-summary').textContent).toBe('缓存位置：/cache · 12 MB · 3 个条目'))
    expect(q<HTMLButtonElement>(el, 'settings-cache-restore').disabled).toBe(true)
  })
})
