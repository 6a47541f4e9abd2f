// Kiosk mode: the reader-only switch, the two locks and the passcode record
// (salt ":" digest) that the locks need before they take effect.
import { reactive, ref } from 'vue'

export interface KioskSettings {
  readerOnly: boolean
  lockSettings: boolean
  lockClose: boolean
}
export type KioskLockKind = 'settings' | 'close'

export const KIOSK_SETTINGS_KEY = 'qv-daverazez.kiosk.settings.v1'
export const KIOSK_PASSCODE_KEY = 'qv-daverazez.kiosk.passcode.v1'
export const PASSCODE_MIN = 4
export const PASSCODE_MAX = 32
export const PASSCODE_ROUNDS = 12_000
export const VERIFY_DELAY_MS = 180

function storedText(key: string): string | null {
  try {
    return localStorage.getItem(key)
  } catch {
    return null
  }
}

export function parseKioskSettings(text: string | null): KioskSettings {
  try {
    const v: unknown = JSON.parse(text ?? 'null')
    const o = v && typeof v === 'object' ? (v as Record<string, unknown>) : {}
    return { readerOnly: o.readerOnly === true, lockSettings: o.lockSettings === true, lockClose: o.lockClose === true }
  } catch {
    return { readerOnly: false, lockSettings: false, lockClose: false }
  }
}

export function parsePasscodeRecord(text: string | null): { salt: string; digest: string } | null {
  if (!text) return null
  const at = text.indexOf(':')
  if (at < 0) return null
  const salt = text.slice(0, at)
  const digest = text.slice(at + 1)
  return salt && digest ? { salt, digest } : null
}

export const kioskSettings = reactive<KioskSettings>(parseKioskSettings(storedText(KIOSK_SETTINGS_KEY)))
export const hasKioskPasscode = ref(parsePasscodeRecord(storedText(KIOSK_PASSCODE_KEY)) !== null)

/** Re-reads storage (tests, and a page that shares storage with another). */
export function reloadKioskState(): void {
  Object.assign(kioskSettings, parseKioskSettings(storedText(KIOSK_SETTINGS_KEY)))
  hasKioskPasscode.value = parsePasscodeRecord(storedText(KIOSK_PASSCODE_KEY)) !== null
}

export function updateKioskSettings(patch: Partial<KioskSettings>): void {
  const next = { ...kioskSettings, ...patch }
  // Locks without a passcode could never be opened again.
  if (!hasKioskPasscode.value) {
    next.lockSettings = false
    next.lockClose = false
  }
  Object.assign(kioskSettings, {
    readerOnly: next.readerOnly === true,
    lockSettings: next.lockSettings === true,
    lockClose: next.lockClose === true,
  })
  try {
    localStorage.setItem(KIOSK_SETTINGS_KEY, JSON.stringify({ ...kioskSettings }))
  } catch {
    console.warn('无法保存展示机设置，可能是本地存储空间不足。')
  }
}

/** The trimmed code when it has 4 to 32 characters, else ''. */
export function normalizeKioskPasscode(text: string): string {
  const code = String(text ?? '').trim()
  const length = Array.from(code).length
  return length >= PASSCODE_MIN && length <= PASSCODE_MAX ? code : ''
}

const hex = (bytes: ArrayBuffer | Uint8Array) =>
  Array.from(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes), (b) => b.toString(16).padStart(2, '0')).join('')

async function sha256Hex(text: string): Promise<string> {
  return hex(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)))
}

/** 12,000 chained SHA-256 values: first over salt ":" code, then over salt, the last digest and the round. */
export async function hashKioskPasscode(salt: string, code: string): Promise<string> {
  let d = await sha256Hex(`${salt}:${code}`)
  for (let i = 1; i < PASSCODE_ROUNDS; i++) d = await sha256Hex(`${salt}${d}${i}`)
  return d
}

export function newPasscodeSalt(): string {
  return hex(crypto.getRandomValues(new Uint8Array(8)))
}

export async function setKioskPasscode(code: string): Promise<void> {
  const salt = newPasscodeSalt()
  const digest = await hashKioskPasscode(salt, code)
  localStorage.setItem(KIOSK_PASSCODE_KEY, `${salt}:${digest}`)
  hasKioskPasscode.value = true
}

export function clearKioskPasscode(): void {
  try {
    localStorage.removeItem(KIOSK_PASSCODE_KEY)
  } catch {
    /* storage unavailable: the page drops the passcode all the same */
  }
  hasKioskPasscode.value = false
  updateKioskSettings({ lockSettings: false, lockClose: false })
}

/** Whether the typed code opens the lock. The code is trimmed as it was when it was saved. */
export async function verifyKioskPasscode(text: string): Promise<boolean> {
  await new Promise((r) => setTimeout(r, VERIFY_DELAY_MS))
  const record = parsePasscodeRecord(storedText(KIOSK_PASSCODE_KEY))
  if (!record) return false
  return (await hashKioskPasscode(record.salt, String(text ?? '').trim())) === record.digest
}

export function isKioskLockActive(kind: KioskLockKind): boolean {
  if (!hasKioskPasscode.value) return false
  return kind === 'settings' ? kioskSettings.lockSettings : kioskSettings.lockClose
}
