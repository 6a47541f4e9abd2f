import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setShellClient, type ShellClient } from '../app/shellAccess'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import {
  compareVersions,
  checkForUpdate,
  normalizeHexDigest,
  normalizeUpdateVersion,
  safeUpdateAddress,
  takeUpdateManifest,
  updateState,
} from './updateCheck'

const allowed = ['qv-daverazez.com']

describe('version order', () => {
  it.each([
    ['v1.2', '1.1.9', 1],
    ['V1.2', 'v1.2.0', 0],
    ['1.2', '1.2.0', 0],
    ['1.2.x', '1.2.0', 0],
    ['1.2.x', '1.2.1', -1],
    ['1.10', '1.9', 1],
    ['0.9.9', '1.0', -1],
    ['', '0', 0],
  ])('compares %j with %j as %i', (a, b, order) => {
    expect(compareVersions(a, b)).toBe(order)
  })
})

// One table for both sides: the native update step reads the same file.
const versionTable = JSON.parse(readFileSync(path.resolve(__dirname, '../../../tests/fixtures/update-versions.json'), 'utf8')) as {
  cases: { version: string; normalized: string | null }[]
}

describe('version rule shared with the native side', () => {
  it.each(versionTable.cases.map((c) => [c.version, c.normalized] as const))('%j gives %j', (version, normalized) => {
    expect(normalizeUpdateVersion(version)).toBe(normalized)
  })
})

describe('update address', () => {
  it.each([
    ['https://qv-daverazez.com/setup.exe', 'https://qv-daverazez.com/setup.exe'],
    ['  https://dl.QV-Daverazez.com./a.exe ', 'https://dl.qv-daverazez.com./a.exe'],
    ['http://qv-daverazez.com/setup.exe', ''],
    ['https://user@qv-daverazez.com/setup.exe', ''],
    ['https://user:pw@qv-daverazez.com/setup.exe', ''],
    ['https://evilqv-daverazez.com/setup.exe', ''],
    ['https://qv-daverazez.com.evil.net/setup.exe', ''],
    ['https://a_b.qv-daverazez.com/setup.exe', ''],
    ['ftp://qv-daverazez.com/setup.exe', ''],
    ['/setup.exe', ''],
    ['', ''],
  ])('accepts %j as %j', (text, result) => {
    expect(safeUpdateAddress(text, allowed)).toBe(result)
  })

  it('refuses an address longer than 2,048 characters', () => {
    const base = 'https://qv-daverazez.com/'
    expect(safeUpdateAddress(base + 'a'.repeat(2048 - base.length), allowed)).not.toBe('')
    expect(safeUpdateAddress(base + 'a'.repeat(2049 - base.length), allowed)).toBe('')
  })

  it.each([
    ['AB'.repeat(32), 'ab'.repeat(32)],
    ['ab:'.repeat(32), 'ab'.repeat(32)],
    ['a'.repeat(63), ''],
    [null, ''],
  ])('reduces the digest %j to %j', (value, digest) => {
    expect(normalizeHexDigest(value, 64)).toBe(digest)
  })
})

describe('checkForUpdate', () => {
  let version: string | Error
  let answer: { status: number; body: string }
  const posts: Record<string, unknown>[] = []
  const reply = (data: Record<string, unknown>, code: unknown = 1) => {
    answer = { status: 200, body: JSON.stringify({ code, message: '服务繁忙', data }) }
  }
  const fake: ShellClient = {
    inStudioShell: () => true,
    invoke: async <T>(command: string, args?: Record<string, unknown>) => {
      if (command === 'fetch_remote_form') return (posts.push(args!), answer as T)
      if (command !== 'get_app_version') throw new Error(command)
      if (version instanceof Error) throw version
      return version as T
    },
    listen: async () => () => {},
    saveDialog: async () => null,
    convertFileSrc: (p) => p,
  }

  beforeEach(() => {
    version = '1.0.1'
    setShellClient(fake)
    vi.spyOn(console, 'info').mockImplementation(() => {})
    vi.spyOn(console, 'error').mockImplementation(() => {})
    Object.assign(updateState, { hasNewVersion: false, updateManifest: null, downloadUrl: '', isChecking: false })
  })
  afterEach(() => {
    vi.restoreAllMocks()
    setShellClient(null)
  })

  it('offers a newer version with its address, digest, notes and flags', async () => {
    const sha = 'AB:'.repeat(32)
    reply({ version: 'v1.2', url: '', downurl: 'https://qv-daverazez.com/s.exe', sha256: sha, updatelog: '<b>x</b>', must: 1, auto: 0 })
    expect(await checkForUpdate()).toEqual({ hasUpdate: true, isForceUpdate: true, isAutoUpdate: false, outcome: 'update' })
    expect(posts.at(-1)).toEqual({
      url: 'https://service.vyleaf.example/api/form',
      formBody: 'w=app&h=update&l=no&soft=qv-daverazez&softId=qv-daverazez&origin=zidoruvuvir',
    })
    expect(updateState).toMatchObject({ hasNewVersion: true, latestVersion: 'v1.2', currentVersion: '1.0.1', releaseNotes: '<b>x</b>' })
    expect(takeUpdateManifest()).toEqual({ version: 'v1.2', url: 'https://qv-daverazez.com/s.exe', sha256: 'ab'.repeat(32) })
  })

  it.each([
    [{ version: '1.0.1', url: 'https://qv-daverazez.com/s.exe' }, 'latest'],
    [{ version: '1.0.0', url: 'https://qv-daverazez.com/s.exe' }, 'latest'],
    [{ version: '9', url: 'http://qv-daverazez.com/s.exe' }, 'insecure'],
    [{ version: '9', url: 'https://evilqv-daverazez.com/s.exe' }, 'insecure'],
    [{ version: 9, url: 'https://qv-daverazez.com/s.exe' }, 'error'],
  ])('answers %j with %s', async (data, outcome) => {
    reply(data)
    expect((await checkForUpdate()).outcome).toBe(outcome)
    expect(updateState.hasNewVersion).toBe(false)
  })

  it.each(['2.0.0-beta', '1e9', '0x10', '1.0.0.0.0.0.1'])('refuses the version %j the native side would refuse', async (v) => {
    reply({ version: v, url: 'https://qv-daverazez.com/s.exe' })
    const result = await checkForUpdate()
    expect(result).toMatchObject({ hasUpdate: false, outcome: 'error', detail: '更新版本号无效。' })
    expect(updateState.hasNewVersion).toBe(false)
    expect(() => takeUpdateManifest()).toThrow('更新信息缺失，请重新检查更新。')
  })

  it('offers nothing, not even a newer version, when the own version is unknown', async () => {
    version = new Error('no version')
    reply({ version: '0.0.1', url: 'https://qv-daverazez.com/old.exe' })
    const result = await checkForUpdate()
    expect(result.outcome).toBe('error')
    expect(result.detail).toBe('无法读取当前版本，暂不提供更新。')
    expect(updateState.hasNewVersion).toBe(false)
    expect(() => takeUpdateManifest()).toThrow('更新信息缺失，请重新检查更新。')
  })

  it('fails on a refused reply, an HTTP failure, a reply that is not JSON, and a second check while one runs', async () => {
    reply({}, 0)
    expect((await checkForUpdate()).outcome).toBe('error')
    answer = { status: 502, body: '' }
    expect((await checkForUpdate()).outcome).toBe('error')
    answer = { status: 200, body: '<html>' }
    expect((await checkForUpdate()).outcome).toBe('error')
    reply({ version: '9', url: 'https://qv-daverazez.com/s.exe' })
    const first = checkForUpdate()
    expect((await checkForUpdate()).outcome).toBe('error')
    expect((await first).outcome).toBe('update')
    expect(updateState.isChecking).toBe(false)
  })
})
