import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { commands, convertFileSrc, emit, inStudioShell, invoke, listen, appWindow } from './index'

type Message = Record<string, unknown>

function installBridge(answer: (m: Message) => unknown) {
  const sent: Message[] = []
  const bridge = {
    label: 'main',
    post: async (m: Message) => {
      sent.push(m)
      return answer(m)
    },
    deliver(event: string, payload: unknown) {
      window.dispatchEvent(new CustomEvent('qv-shell-event', { detail: { event, payload } }))
    },
  }
  ;(window as unknown as { __qvShell?: unknown }).__qvShell = bridge
  return { sent, bridge }
}

describe('shell client', () => {
  afterEach(() => {
    delete (window as unknown as { __qvShell?: unknown }).__qvShell
  })

  it('is not in the shell without the bridge and rejects with a text', async () => {
    expect(inStudioShell()).toBe(false)
    await expect(invoke('get_app_version')).rejects.toBeTypeOf('string')
  })

  describe('with a bridge', () => {
    let sent: Message[]
    beforeEach(() => {
      sent = installBridge((m) => {
        if (m.cmd === 'read_open_cache_file') return new Uint8Array([1, 2, 3]).buffer
        if (m.cmd === 'open_external_url') return JSON.stringify({ ok: false, error: '仅支持 HTTP 或 HTTPS 链接。' })
        return JSON.stringify({ ok: true, value: m.cmd === 'get_app_version' ? '1.0.1' : null })
      }).sent
    })

    it('invokes commands and unwraps answers, bytes and rejections', async () => {
      expect(inStudioShell()).toBe(true)
      expect(await commands.getAppVersion()).toBe('1.0.1')
      expect(sent[0]).toEqual({ kind: 'invoke', cmd: 'get_app_version', args: {} })
      const bytes = await commands.readOpenCacheFile('/r', 'a.bin')
      expect(new Uint8Array(bytes)).toEqual(new Uint8Array([1, 2, 3]))
      await expect(commands.openExternalUrl('ftp://x')).rejects.toBe('仅支持 HTTP 或 HTTPS 链接。')
      await commands.downloadAndInstallUpdate('https://u', '1.0.2')
      expect(sent.at(-1)?.args).toEqual({ url: 'https://u', version: '1.0.2', sha256: null })
    })

    it('delivers events to listeners until they unlisten', async () => {
      const got: unknown[] = []
      const unlisten = await listen<string[]>('qv-open-file-paths', (e) => got.push(e.payload))
      const bridge = (window as unknown as { __qvShell: { deliver(e: string, p: unknown): void } }).__qvShell
      bridge.deliver('qv-open-file-paths', ['/a.vylx'])
      bridge.deliver('other', 1)
      unlisten()
      bridge.deliver('qv-open-file-paths', ['/b.vylx'])
      expect(got).toEqual([['/a.vylx']])
    })

    it('sends emits and window operations as shell operations', async () => {
      await emit('qv-reader-media-state', { playing: true })
      await appWindow.setTitle('书架')
      expect(sent).toEqual([
        { kind: 'op', op: 'event.emit', args: { event: 'qv-reader-media-state', payload: { playing: true } } },
        { kind: 'op', op: 'window.setTitle', args: { title: '书架' } },
      ])
    })
  })

  it('percent-encodes local paths and keeps the probe prefix', () => {
    expect(convertFileSrc('/tmp/a b/中.png')).toBe('qv-asset://localhost/%2Ftmp%2Fa%20b%2F%E4%B8%AD.png')
    const probe = convertFileSrc('qv-asset-probe')
    expect(probe.slice(0, probe.indexOf('qv-asset-probe'))).toBe('qv-asset://localhost/')
  })
})
