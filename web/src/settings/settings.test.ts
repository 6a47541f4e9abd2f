import { createHash } from 'node:crypto'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import {
  KIOSK_PASSCODE_KEY,
  KIOSK_SETTINGS_KEY,
  clearKioskPasscode,
  hasKioskPasscode,
  hashKioskPasscode,
  isKioskLockActive,
  kioskSettings,
  normalizeKioskPasscode,
  reloadKioskState,
  setKioskPasscode,
  updateKioskSettings,
  verifyKioskPasscode,
} from './kiosk'
import {
  APP_BRANDING_KEY,
  appBranding,
  iconFileProblem,
  normalizeTitleText,
  reloadAppBranding,
  resetAppBranding,
  updateAppBranding,
} from './appBranding'
import { AUTO_FULLSCREEN_KEY, autoFullscreenOnLaunch, setAutoFullscreenOnLaunch } from './launchSettings'

beforeEach(() => {
  localStorage.clear()
  reloadKioskState()
  reloadAppBranding()
})

// The chained digest written out independently of the store's code.
function referenceDigest(salt: string, code: string): string {
  const sha = (t: string) => createHash('sha256').update(t, 'utf8').digest('hex')
  let d = sha(`${salt}:${code}`)
  for (let i = 1; i < 12_000; i++) d = sha(salt + d + i)
  return d
}

describe('kiosk passcode', () => {
  it.each([
    ['abc', ''],
    ['a'.repeat(33), ''],
    ['abcd', 'abcd'],
    ['a'.repeat(32), 'a'.repeat(32)],
    ['  abcd  ', 'abcd'],
    ['   ab   ', ''],
    ['密码四个', '密码四个'],
  ])('normalises %j to %j', (typed, kept) => {
    expect(normalizeKioskPasscode(typed)).toBe(kept)
  })

  it('digests a known salt and code as 12,000 chained SHA-256 values', async () => {
    const salt = '0123456789abcdef'
    const digest = await hashKioskPasscode(salt, 'abcd')
    expect(digest).toMatch(/^[0-9a-f]{64}$/)
    expect(digest).toBe(referenceDigest(salt, 'abcd'))
    expect(await hashKioskPasscode(salt, 'abce')).not.toBe(digest)
  })

  it('stores a fresh 16-hex salt each time, so equal codes give different records', async () => {
    await setKioskPasscode('abcd')
    const first = localStorage.getItem(KIOSK_PASSCODE_KEY)!
    await setKioskPasscode('abcd')
    const second = localStorage.getItem(KIOSK_PASSCODE_KEY)!
    for (const record of [first, second]) expect(record).toMatch(/^[0-9a-f]{16}:[0-9a-f]{64}$/)
    expect(first.split(':')[0]).not.toBe(second.split(':')[0])
    expect(first.split(':')[1]).not.toBe(second.split(':')[1])
    expect(hasKioskPasscode.value).toBe(true)
  })

  it('trims the code on both sides: a code saved with blanks opens with or without them', async () => {
    await setKioskPasscode(normalizeKioskPasscode('  abcd  '))
    for (const [typed, opens] of [
      ['abcd', true],
      ['  abcd  ', true],
      ['abcd ', true],
      ['abc', false],
      ['ABCD', false],
    ] as const)
      expect(await verifyKioskPasscode(typed), typed).toBe(opens)
  })

  it('answers false without a record, and never sooner than 180 ms', async () => {
    vi.useFakeTimers()
    try {
      let answer: boolean | undefined
      void verifyKioskPasscode('abcd').then((v) => (answer = v))
      await vi.advanceTimersByTimeAsync(179)
      expect(answer).toBeUndefined()
      await vi.advanceTimersByTimeAsync(1)
      expect(answer).toBe(false)
    } finally {
      vi.useRealTimers()
    }
  })

  it.each([['nocolon'], [':digest'], ['salt:'], ['']])('reads the record %j as no passcode', (record) => {
    localStorage.setItem(KIOSK_PASSCODE_KEY, record)
    reloadKioskState()
    expect(hasKioskPasscode.value).toBe(false)
  })
})

describe('kiosk locks', () => {
  const stored = () => JSON.parse(localStorage.getItem(KIOSK_SETTINGS_KEY)!)

  it('keeps both locks off while no passcode is stored', () => {
    updateKioskSettings({ lockSettings: true, lockClose: true, readerOnly: true })
    expect(stored()).toEqual({ readerOnly: true, lockSettings: false, lockClose: false })
    expect(isKioskLockActive('settings')).toBe(false)
  })

  it('turns a stored lock off at the next change when there is no passcode', () => {
    localStorage.setItem(KIOSK_SETTINGS_KEY, JSON.stringify({ readerOnly: false, lockSettings: true, lockClose: true }))
    reloadKioskState()
    expect(isKioskLockActive('close')).toBe(false) // a lock counts only with a passcode
    updateKioskSettings({ readerOnly: true })
    expect(stored()).toEqual({ readerOnly: true, lockSettings: false, lockClose: false })
  })

  it('switches each lock on with a passcode, and clearing the passcode turns both off', async () => {
    await setKioskPasscode('abcd')
    updateKioskSettings({ lockSettings: true })
    expect([isKioskLockActive('settings'), isKioskLockActive('close')]).toEqual([true, false])
    updateKioskSettings({ lockClose: true })
    expect([isKioskLockActive('settings'), isKioskLockActive('close')]).toEqual([true, true])
    clearKioskPasscode()
    expect(localStorage.getItem(KIOSK_PASSCODE_KEY)).toBeNull()
    expect(stored()).toEqual({ readerOnly: false, lockSettings: false, lockClose: false })
    expect(kioskSettings.lockClose).toBe(false)
  })

  it.each([['{"readerOnly":"true","lockSettings":1}'], ['not json'], ['[true]']])('reads %s as all off', (text) => {
    localStorage.setItem(KIOSK_SETTINGS_KEY, text)
    reloadKioskState()
    expect({ ...kioskSettings }).toEqual({ readerOnly: false, lockSettings: false, lockClose: false })
  })
})

describe('branding', () => {
  it.each([
    ['  My Shelf  ', 'My Shelf'],
    ['x'.repeat(49), 'x'.repeat(48)],
    ['书'.repeat(60), '书'.repeat(48)],
    [`${'a'.repeat(47)} b`, 'a'.repeat(47)],
    ['   ', ''],
  ])('cuts the title %j to %j', (typed, kept) => {
    expect(normalizeTitleText(typed)).toBe(kept)
  })

  it.each([
    [{ type: 'image/png', size: 524_288 }, ''],
    [{ type: 'image/png', size: 524_289 }, 'size'],
    [{ type: 'image/JPEG', size: 10 }, ''],
    [{ type: 'image/webp', size: 10 }, ''],
    [{ type: 'image/gif', size: 10 }, ''],
    [{ type: 'image/svg+xml', size: 10 }, 'type'],
    [{ type: 'image/bmp', size: 10 }, 'type'],
    [{ type: '', size: 10 }, 'type'],
  ])('judges the icon file %j as %j', (file, problem) => {
    expect(iconFileProblem(file)).toBe(problem)
  })

  it('stores only raster data URLs as icons, and resets to empty', () => {
    updateAppBranding({ titleIcon: 'data:image/svg+xml;base64,PHN2Zz4=' })
    expect(appBranding.titleIcon).toBe('')
    updateAppBranding({ titleIcon: 'data:image/PNG;base64,iVBOR', titleText: ' Kiosk ' })
    expect(JSON.parse(localStorage.getItem(APP_BRANDING_KEY)!)).toEqual({ titleText: 'Kiosk', titleIcon: 'data:image/PNG;base64,iVBOR' })
    updateAppBranding({ titleIcon: `data:image/png;base64,${'A'.repeat(720_000)}` })
    expect(appBranding.titleIcon).toBe('')
    resetAppBranding()
    expect({ ...appBranding }).toEqual({ titleText: '', titleIcon: '' })
  })

  it('reads unreadable JSON as the default', () => {
    localStorage.setItem(APP_BRANDING_KEY, '{oops')
    reloadAppBranding()
    expect({ ...appBranding }).toEqual({ titleText: '', titleIcon: '' })
  })
})

describe('auto full screen', () => {
  it('stores "true" when on and removes the key when off', () => {
    setAutoFullscreenOnLaunch(true)
    expect(localStorage.getItem(AUTO_FULLSCREEN_KEY)).toBe('true')
    setAutoFullscreenOnLaunch(false)
    expect(localStorage.getItem(AUTO_FULLSCREEN_KEY)).toBeNull()
    expect(autoFullscreenOnLaunch.value).toBe(false)
  })
})
