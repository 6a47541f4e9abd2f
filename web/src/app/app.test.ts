import { describe, expect, it, vi } from 'vitest'
import { runStartupSequence, type StartupSteps } from './startupSequence'
import { createShareFileOpener } from './shareFileOpener'
import { keyAction } from './keyboard'
import { bookMenuPosition, submenuOpensUp } from './bookMenuPosition'
import { isHostUnder, normalizeWebAddress } from './environment'
import { notificationAddress, platformOf } from './notificationPopup'

function recordingSteps(log: string[], over: Partial<StartupSteps> = {}): StartupSteps {
  const step = (name: string) => async () => {
    log.push(name)
  }
  return {
    inShell: true,
    desktop: true,
    subscribeOpenFilePaths: async () => {
      log.push('subscribe')
    },
    openShareFileByPath: async (p) => {
      log.push(`open:${p}`)
    },
    requestNotificationPopup: step('popup'),
    loadMusic: step('music'),
    upgradeLibraryMetadata: step('upgrade'),
    reloadLibrary: step('reload'),
    releaseLibraryGate: () => {
      log.push('gate')
    },
    takePendingOpenFiles: async () => {
      log.push('take')
      return ['a.vylx']
    },
    setupWindow: step('window'),
    addGlobalListeners: () => {
      log.push('listeners')
    },
    armUpdateCheck: () => {
      log.push('update')
    },
    setTimer: () => {},
    log: () => {},
    ...over,
  }
}

describe('start-up sequence', () => {
  it('runs the steps in order', async () => {
    const log: string[] = []
    await runStartupSequence(recordingSteps(log))
    await Promise.resolve()
    // Pending files open without being awaited; the awaited steps keep their order.
    expect(log.filter((e) => !e.startsWith('open:'))).toEqual([
      'subscribe',
      'popup',
      'music',
      'upgrade',
      'reload',
      'gate',
      'take',
      'window',
      'listeners',
      'update',
    ])
    expect(log.indexOf('open:a.vylx')).toBeGreaterThan(log.indexOf('take'))
  })
  it('keeps going when the upgrade fails and skips native steps outside the shell', async () => {
    const log: string[] = []
    await runStartupSequence(
      recordingSteps(log, {
        inShell: false,
        desktop: false,
        upgradeLibraryMetadata: async () => {
          throw new Error('x')
        },
      }),
    )
    expect(log).toEqual(['popup', 'music', 'reload', 'gate', 'listeners', 'update'])
  })
})

describe('share files handed over by path', () => {
  it('opens each .vylx once, after the library gate, with quotes removed', async () => {
    let release!: () => void
    const gate = new Promise<void>((r) => {
      release = r
    })
    const imported: string[] = []
    const fetchImpl = vi.fn(async () => new Response(new Uint8Array([1, 2, 3])))
    const open = createShareFileOpener({
      libraryReady: gate,
      readerOnly: () => false,
      fileUrl: (p) => `qv-asset://localhost/${encodeURIComponent(p)}`,
      fetchImpl: fetchImpl as unknown as typeof fetch,
      importFiles: async (files) => {
        imported.push(...files.map((f) => f.name))
      },
      onError: () => {},
    })
    const a = open('"/home/u/Book.VYLX"')
    const b = open('/home/u/book.vylx')
    const c = open('/home/u/notes.txt')
    await Promise.resolve()
    expect(fetchImpl).not.toHaveBeenCalled()
    release()
    await Promise.all([a, b, c])
    expect(fetchImpl).toHaveBeenCalledTimes(1)
    expect(imported).toEqual(['Book.VYLX'])
  })
  it('reports an unreadable file', async () => {
    const errors: string[] = []
    const open = createShareFileOpener({
      libraryReady: Promise.resolve(),
      readerOnly: () => false,
      fileUrl: (p) => p,
      fetchImpl: (async () => new Response('', { status: 404 })) as unknown as typeof fetch,
      importFiles: async () => {},
      onError: (m) => errors.push(m),
    })
    await open('/x/y.vylx')
    expect(errors).toEqual(['无法读取文件「/x/y.vylx」（HTTP 404）。'])
  })
})

describe('keys, menus and addresses', () => {
  const base = {
    deleteConfirmOpen: false,
    detailsOpen: false,
    aboutOpen: false,
    settingsOpen: false,
    fullscreen: false,
    focusInField: false,
  }
  it.each([
    ['Escape', { deleteConfirmOpen: true, fullscreen: true }, 'cancel-delete'],
    ['Enter', { deleteConfirmOpen: true }, 'confirm-delete'],
    ['Enter', { deleteConfirmOpen: true, focusInField: true }, null],
    ['Escape', { detailsOpen: true, fullscreen: true }, 'close-details'],
    ['Escape', { fullscreen: true }, 'exit-fullscreen'],
    ['Escape', {}, null],
    ['F11', {}, 'toggle-fullscreen'],
  ])('%s with %o', (key, state, action) => {
    expect(keyAction(key, { ...base, ...state })).toBe(action)
  })
  it('keeps the book menu inside the window', () => {
    expect(bookMenuPosition(1270, 790, 1280, 800)).toEqual({ left: 1080, top: 508, subLeft: true })
    expect(bookMenuPosition(0, 0, 1280, 800)).toEqual({ left: 12, top: 12, subLeft: false })
  })
  it.each([
    // entry top, entry bottom, submenu height, window height, opens upwards
    [100, 134, 200, 800, false],
    [592, 626, 200, 800, false], // 592 + 200 + 8 = 800 just fits below
    [593, 627, 200, 800, true],
    [700, 734, 0, 800, true], // not measured: 160 pixels
    [632, 666, 0, 800, false],
    [90, 124, 200, 250, false], // runs past the bottom but does not fit above
    [166, 200, 200, 250, true],
  ])('a submenu beside an entry at %i to %i, %i high, in a window %i high opens up: %s', (top, bottom, height, window, up) => {
    expect(submenuOpensUp(top, bottom, height, window)).toBe(up)
  })
  it.each([
    ['example.org/a', 'https://example.org/a'],
    ['//cdn.example/x', 'https://cdn.example/x'],
    ['http://x.test/', 'http://x.test/'],
    ['javascript:alert(1)', null],
    ['ftp://x', null],
    ['', null],
  ])('web address %s', (input, out) => {
    expect(normalizeWebAddress(input)).toBe(out)
  })
  it.each([
    ['https://vyleaf.example/c/1', true],
    ['https://Book.VYLEAF.example/c/1', true],
    ['https://evilvyleaf.example/', false],
    ['https://vyleaf.example.evil.test/', false],
    ['not an address', false],
  ])('service host %s', (address, out) => {
    expect(isHostUnder(address, 'vyleaf.example')).toBe(out)
  })
  it('reads the notification reply and the platform', () => {
    expect(notificationAddress({ code: 1, data: { adurl: 'https://a.example/x' } })).toBe('https://a.example/x')
    expect(notificationAddress({ code: 1, data: { adurl: '/relative' } })).toBeNull()
    expect(notificationAddress({ code: 1, data: { adurl: 'file:///etc/passwd' } })).toBeNull()
    expect(notificationAddress({ code: 0, data: { adurl: 'https://a.example/' } })).toBeNull()
    expect(platformOf('Mozilla/5.0 (Linux; Android 14; Mobile)', 0)).toBe('android')
    expect(platformOf('Mozilla/5.0 (Macintosh)', 5)).toBe('ipad')
    expect(platformOf('Mozilla/5.0 (X11; Linux x86_64)', 0)).toBe('pc')
  })
})
