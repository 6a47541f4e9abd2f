import { describe, expect, test, vi } from 'vitest'
import { createOnlineReaderView, onlineViewOptions, viewLabel, viewRect, type ViewHost } from './onlineReaderView'
import { buildMediaBridgeScript } from './mediaBridgeScript'

function fakeHost(createDelay = 0, createError: unknown = null) {
  const live = new Set<string>()
  const created: string[] = []
  const states: { loading: boolean; error: string }[] = []
  const media: boolean[] = []
  let handler: ((p: unknown) => void) | null = null
  let n = 0
  const host: ViewHost = {
    ops: {
      create: async (label) => {
        await new Promise((r) => setTimeout(r, createDelay))
        if (createError !== null) throw createError
        live.add(label)
        created.push(label)
      },
      close: async (label) => live.delete(label),
      place: async () => {},
      focus: async () => {},
      evalScript: async (label) => {
        if (!live.has(label)) throw new Error('阅读窗口尚未准备完成。')
      },
      listen: async (_e, h) => {
        handler = h
        return () => (handler = null)
      },
    },
    viewport: () => ({ width: 1280.4, height: 800 }),
    nextRender: async () => {},
    uuid: () => `0000000${++n}-0000-4000-8000-000000000000`,
    state: (s) => states.push(s),
    media: (p) => media.push(p),
    bridgeScript: () => '1',
    every: () => () => {},
    timeout: () => new Promise(() => {}),
  }
  return { host, live, created, states, media, emit: (p: unknown) => handler?.(p) }
}

describe('the online reader view', () => {
  test('labels and placement', () => {
    expect(viewLabel('12345678-9abc-4def-8000-00000000000a')).toMatch(/^online-reader-[0-9a-f]{32}$/)
    expect(viewRect({ width: 1280.4, height: 800 })).toEqual({ x: 0, y: 58, width: 1280, height: 742 })
    expect(viewRect({ width: 0, height: 20 })).toEqual({ x: 0, y: 58, width: 1, height: 1 })
    // Focused, without native drag and drop or developer tools, on the reader's dark background.
    expect(onlineViewOptions('online-reader-1', 'https://a.example/book', viewRect({ width: 1280.4, height: 800 }))).toEqual({
      label: 'online-reader-1',
      url: 'https://a.example/book',
      x: 0,
      y: 58,
      width: 1280,
      height: 742,
      focus: true,
      dragDropEnabled: false,
      devtools: false,
      backgroundColor: '#07090d',
    })
  })

  test('a book opened twice quickly ends with one view; the first one made is closed', async () => {
    const f = fakeHost(20)
    const view = createOnlineReaderView(f.host)
    // The second opening before the first one's view is even made: no view at all for it.
    await Promise.all([view.open('https://a.example/book'), view.open('https://a.example/book')])
    expect(f.created).toHaveLength(1)
    expect([...f.live]).toEqual([view.label])
    // The second while the first one's view is being created.
    const first = view.open('https://a.example/book')
    await new Promise((r) => setTimeout(r, 5))
    const second = view.open('https://a.example/book')
    await Promise.all([first, second])
    f.created.splice(0, 1)
    expect(f.created).toHaveLength(2)
    expect([...f.live]).toEqual([view.label])
    expect(view.label).toBe(f.created[1])
  })

  test('closing the reader while the view is being created closes that view right after', async () => {
    const f = fakeHost(20)
    const view = createOnlineReaderView(f.host)
    const opening = view.open('https://a.example/book')
    await new Promise((r) => setTimeout(r, 5))
    view.close()
    await opening
    expect(f.created).toHaveLength(1)
    expect(f.live.size).toBe(0)
  })

  test.each([
    ['the error notice text', 'boom', 'boom'],
    ['no text', new Error(''), '内置阅读窗口创建失败。'],
  ])('a failed creation shows %s', async (_n, failure, text) => {
    const f = fakeHost(0, failure)
    await createOnlineReaderView(f.host).open('https://a.example/')
    expect(f.states.at(-1)).toEqual({ loading: false, error: text })
  })

  test('a creation that never answers times out with the retry text', async () => {
    const f = fakeHost(0)
    f.host.ops.create = () => new Promise(() => {})
    f.host.timeout = () => Promise.reject(new Error('在线书刊载入超时，请重试。'))
    await createOnlineReaderView(f.host).open('https://a.example/')
    expect(f.states.at(-1)).toEqual({ loading: false, error: '在线书刊载入超时，请重试。' })
  })

  test('media reports count only for the current view and only on changes', async () => {
    const f = fakeHost(0)
    const view = createOnlineReaderView(f.host)
    await view.open('https://a.example/')
    await new Promise((r) => setTimeout(r, 0))
    f.emit({ webviewLabel: 'online-reader-other', playing: true })
    f.emit({ webviewLabel: view.label, playing: true })
    f.emit({ webviewLabel: view.label, playing: true })
    f.emit({ webviewLabel: view.label, playing: false })
    expect(f.media).toEqual([true, false])
    f.emit({ webviewLabel: view.label, playing: true })
    view.close()
    expect(f.media).toEqual([true, false, true, false])
  })
})

describe('the media bridge script', () => {
  test('carries its label and event as JSON text and installs once', () => {
    const script = buildMediaBridgeScript('online-reader-"x', 'qv-reader-media-state')
    expect(script).toContain('"online-reader-\\"x"')
    expect(script).toContain('__QV_READER_MEDIA_BRIDGE__')
    expect(() => new Function(script)).not.toThrow()
  })

  test('reports a playing element through the shell handler', async () => {
    const posted: unknown[] = []
    vi.stubGlobal('webkit', { messageHandlers: { qv: { postMessage: (m: unknown) => posted.push(m) } } })
    const a = document.createElement('audio')
    Object.defineProperty(a, 'paused', { value: false })
    document.body.append(a)
    new Function(buildMediaBridgeScript('online-reader-1', 'qv-reader-media-state'))()
    await new Promise((r) => setTimeout(r, 150))
    expect(posted).toContainEqual({
      kind: 'op',
      op: 'event.emit',
      args: { event: 'qv-reader-media-state', payload: { webviewLabel: 'online-reader-1', playing: true } },
    })
    vi.unstubAllGlobals()
  })
})
