import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, h, nextTick, type App, type Component } from 'vue'
import { currentLanguage } from '../i18n'
import KioskPasscodeDialog from './KioskPasscodeDialog.vue'
import KioskTab from './KioskTab.vue'
import { KIOSK_SETTINGS_KEY, hasKioskPasscode, reloadKioskState, setKioskPasscode } from './kiosk'

let app: App | null = null
function mount(component: Component, props: Record<string, unknown> = {}) {
  const el = document.createElement('div')
  document.body.append(el)
  app = createApp({ render: () => h(component, props) })
  app.mount(el)
  return el
}
const q = <T extends Element = HTMLElement>(el: Element, id: string) => el.querySelector(`[data-testid="${id}"]`) as T
function type(input: HTMLInputElement, text: string) {
  input.value = text
  input.dispatchEvent(new Event('input'))
}
const settle = async (ms = 0) => {
  await new Promise((r) => setTimeout(r, ms))
  await nextTick()
}

const wait = { timeout: 8000, interval: 50 }

beforeEach(() => {
  currentLanguage.value = 'zh-CN'
  localStorage.clear()
  reloadKioskState()
})
afterEach(() => {
  app?.unmount()
  app = null
  document.body.innerHTML = ''
})

describe('KioskPasscodeDialog', () => {
  it('refuses a wrong code with an emptied field, accepts the right one, and cancels on Escape', async () => {
    await setKioskPasscode('abcd')
    const events: string[] = []
    const el = mount(KioskPasscodeDialog, { hint: '', onVerified: () => events.push('verified'), onCancel: () => events.push('cancel') })
    expect(el.textContent).toContain('这台书架已开启密码保护。')
    const field = q<HTMLInputElement>(el, 'kiosk-passcode-input')
    q(el, 'kiosk-passcode-ok').click() // empty: ignored
    type(field, 'abce')
    q(el.querySelector('form')!, 'kiosk-passcode-ok').click()
    await vi.waitFor(() => expect(q(el, 'kiosk-passcode-error').textContent).toBe('密码不正确，请重试。'), wait)
    expect(field.value).toBe('')
    type(field, ' abcd ')
    el.querySelector('form')!.dispatchEvent(new Event('submit'))
    await vi.waitFor(() => expect(events).toEqual(['verified']), wait)
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    expect(events).toEqual(['verified', 'cancel'])
  })
})

describe('KioskTab', () => {
  it('checks the two fields, saves a trimmed passcode, and enables the locks only then', async () => {
    const el = mount(KioskTab)
    const [first, second] = [q<HTMLInputElement>(el, 'kiosk-passcode-new'), q<HTMLInputElement>(el, 'kiosk-passcode-repeat')]
    expect(q<HTMLInputElement>(el, 'kiosk-lockSettings').disabled).toBe(true)
    type(first, 'abc')
    type(second, 'abc')
    q(el, 'kiosk-passcode-save').click()
    await settle()
    expect(q(el, 'kiosk-passcode-message').textContent).toBe('密码长度需要 4-32 个字符。')
    type(first, '  abcd  ')
    type(second, 'abce')
    q(el, 'kiosk-passcode-save').click()
    await settle()
    expect(q(el, 'kiosk-passcode-message').textContent).toBe('两次输入的密码不一致。')
    type(second, ' abcd')
    q(el, 'kiosk-passcode-save').click()
    await vi.waitFor(() => expect(q(el, 'kiosk-passcode-message').textContent).toBe('密码已保存。'), wait)
    expect([first.value, second.value]).toEqual(['', ''])
    expect(hasKioskPasscode.value).toBe(true)
    const lock = q<HTMLInputElement>(el, 'kiosk-lockClose')
    expect(lock.disabled).toBe(false)
    lock.click()
    expect(JSON.parse(localStorage.getItem(KIOSK_SETTINGS_KEY)!).lockClose).toBe(true)
    q(el, 'kiosk-passcode-clear').click()
    await settle()
    expect(q(el, 'kiosk-passcode-message').textContent).toBe('密码已清除，两把锁同时关闭。')
    expect(JSON.parse(localStorage.getItem(KIOSK_SETTINGS_KEY)!).lockClose).toBe(false)
    expect(q<HTMLInputElement>(el, 'kiosk-lockClose').disabled).toBe(true)
  })
})
