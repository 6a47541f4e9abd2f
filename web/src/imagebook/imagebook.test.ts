import { describe, expect, test, vi } from 'vitest'
import {
  buildRuntimePayload,
  dropPayload,
  externalAddress,
  flipSoundHold,
  makeConfigToken,
  readDisplayedPage,
  restoreStep,
  runtimeFrameAddress,
  savedPageOf,
  storePayload,
} from './runtimeHost'
import { createEffectSync, effectOptions, expectedEffect, type EffectTimers } from './slideshowEffect'
import { captureRendererSnapshot, createRendererWatchdog, findRendererAnomalies } from './rendererWatchdog'

describe('configuration hand-over', () => {
  test.each([
    ['a UUID when available', () => 'u-1', 'u-1'],
    ['the time-based token without UUIDs', null, 'qv-book-1700-4fzzzzzz'],
    [
      'the time-based token when UUIDs throw',
      () => {
        throw new Error('insecure')
      },
      'qv-book-1700-4fzzzzzz',
    ],
  ])('token: %s', (_n, uuid, want) => {
    expect(makeConfigToken(uuid, 1700, () => 0.123456789)).toBe(want.replace('4fzzzzzz', (0.123456789).toString(36).slice(2)))
  })

  test.each([
    ['slideshow with an override', 'slideshow', 'fade', 'fade'],
    ['slideshow without an override', 'slideshow', '', 'star-gate'],
    ['book mode keeps its own effect', 'book', 'fade', 'star-gate'],
    ['an unknown override is ignored', 'slideshow', 'spin', 'star-gate'],
  ])('payload: %s', (_n, mode, override, effect) => {
    const config = { title: 'T', slideshowEffect: 'star-gate' }
    const payload = buildRuntimePayload(config, mode, override)
    expect(payload.slideshowEffect).toBe(effect)
    expect(payload).not.toBe(config)
    expect(config.slideshowEffect).toBe('star-gate')
  })

  test('the payload map is created, filled and emptied by token; the address encodes it', () => {
    const win: { __QV_PREVIEW_PAYLOADS__?: Record<string, { payload: Record<string, unknown> }> } = {}
    storePayload(win, 'a b', { x: 1 })
    expect(win.__QV_PREVIEW_PAYLOADS__).toEqual({ 'a b': { payload: { x: 1 } } })
    dropPayload(win, 'a b')
    expect(win.__QV_PREVIEW_PAYLOADS__).toEqual({})
    expect(runtimeFrameAddress('a b', 2)).toBe('/qv-3dbook-runtime/preview-host/index.html?configToken=a%20b&fxReload=2')
  })
})

describe('reading progress', () => {
  const entry = (kind: string, position: string) => ({ kind, position, fraction: 0, label: '', updatedAt: 0 }) as never
  test.each([
    ['a flip-book page', entry('flipbook', '5'), true, 5],
    ['saving off', entry('flipbook', '5'), false, null],
    ['another reader kind', entry('pdf', '5'), true, null],
    ['not a whole number', entry('flipbook', '2.5'), true, null],
    ['zero', entry('flipbook', '0'), true, null],
    ['no entry', null, true, null],
  ])('saved page: %s', (_n, e, on, want) => {
    expect(savedPageOf(e, on)).toBe(want)
  })

  test.each([
    ['jumps to a saved page within the book', { savedPage: 5, attempts: 0 }, { page: 1, total: 9 }, true, { kind: 'attempt', jump: true }],
    [
      'a page beyond the total is not jumped to',
      { savedPage: 12, attempts: 0 },
      { page: 1, total: 9 },
      true,
      { kind: 'attempt', jump: false },
    ],
    ['settles after two attempts', { savedPage: 5, attempts: 2 }, { page: 1, total: 9 }, true, { kind: 'settled' }],
    ['settles when the page shows', { savedPage: 5, attempts: 1 }, { page: 5, total: 9 }, true, { kind: 'settled' }],
    ['page 1 needs no restore', { savedPage: 1, attempts: 0 }, { page: 1, total: 9 }, true, { kind: 'settled' }],
    ['saving off never jumps', { savedPage: 5, attempts: 0 }, { page: 1, total: 9 }, false, { kind: 'attempt', jump: false }],
  ])('restore: %s', (_n, state, shown, on, want) => {
    expect(restoreStep({ ...state, settled: false }, shown, on)).toEqual(want)
  })

  test.each([
    ['the runtime functions', { __qvGetCurrentDisplayPage: () => 3.4, __qvGetDisplayedPageCount: () => 10 }, { page: 3, total: 10 }],
    ['the application object', { __QV_PREVIEW_ENGINE_APP__: { currentDisplayPage: 2, model: { totalPages: 8 } } }, { page: 2, total: 8 }],
    ['a missing total', { __qvGetCurrentDisplayPage: () => 3 }, null],
    ['a page below 1', { __qvGetCurrentDisplayPage: () => 0, __qvGetDisplayedPageCount: () => 8 }, null],
    [
      'a throwing runtime',
      {
        __qvGetCurrentDisplayPage: () => {
          throw new Error('x')
        },
      },
      null,
    ],
  ])('displayed page from %s', (_n, win, want) => {
    expect(readDisplayedPage(win as never)).toEqual(want)
  })
})

describe('frame messages', () => {
  test.each([
    [0.5, 580],
    [0, 780],
    ['x', 780],
    [0.05, 200],
    [9, 2280],
  ])('a flip sound of %s s holds %i ms', (d, ms) => {
    expect(flipSoundHold(d)).toBe(ms)
  })
  test.each([
    [' https://a.example/x ', 'https://a.example/x'],
    ['HTTP://a.example', 'HTTP://a.example'],
    ['javascript:alert(1)', null],
    ['qv-asset://localhost/etc/passwd', null],
    [42, null],
  ])('external address %s', (url, want) => {
    expect(externalAddress(url)).toBe(want)
  })
})

describe('slide-show effect', () => {
  test.each([
    ['star-gate', '跟随书刊设置'],
    ['fade', '跟随书刊设置（淡入淡出）'],
    ['', '跟随书刊设置'],
  ])('own effect %s: first option "%s"', (own, label) => {
    const options = effectOptions(own)
    expect(options[0]).toEqual({ value: '', label })
    expect(options).toHaveLength(13)
  })
  test.each([
    ['fade', 'cube', 'fade'],
    ['', 'star-gate', 'star-gate'],
    ['', 'nonsense', 'slide'],
  ])('chosen %s with own %s expects %s', (chosen, own, want) => {
    expect(expectedEffect(chosen, own)).toBe(want)
  })

  function harness(ready: () => boolean, current: () => string) {
    const intervals: { ms: number; fn: () => void; live: boolean }[] = []
    const timers: EffectTimers = {
      every: (ms, fn) => intervals.push({ ms, fn, live: true }) - 1,
      stop: (h) => {
        intervals[h as number].live = false
      },
    }
    const runtime = { ready, current, post: vi.fn(), reload: vi.fn() }
    const tick = (n: number) => {
      for (let i = 0; i < n; i++) for (const t of [...intervals]) if (t.live) t.fn()
    }
    return { sync: createEffectSync(runtime, timers), runtime, tick }
  }

  test('a runtime that takes the effect is posted once and never reloaded', () => {
    let effect = 'slide'
    const { sync, runtime, tick } = harness(
      () => true,
      () => effect,
    )
    sync.change('fade', 'slide')
    tick(1)
    effect = 'fade'
    tick(20)
    expect(runtime.post).toHaveBeenCalledTimes(1)
    expect(runtime.post).toHaveBeenCalledWith('fade')
    expect(runtime.reload).not.toHaveBeenCalled()
  })

  test('a runtime that never reports the effect reloads once per change, not in a loop', () => {
    const { sync, runtime, tick } = harness(
      () => true,
      () => '',
    )
    sync.change('cube', 'slide')
    tick(8)
    expect(runtime.reload).toHaveBeenCalledTimes(1)
    // Every reload's load posts again and checks again, without another reload.
    for (let i = 0; i < 5; i++) {
      sync.frameLoaded('cube', 'slide')
      tick(40)
    }
    expect(runtime.reload).toHaveBeenCalledTimes(1)
    sync.change('fade', 'slide')
    tick(8)
    expect(runtime.reload).toHaveBeenCalledTimes(2)
  })

  test('posting waits for the runtime, at most 60 tries', () => {
    const { sync, runtime, tick } = harness(
      () => false,
      () => 'slide',
    )
    sync.change('fade', 'slide')
    tick(100)
    expect(runtime.post).not.toHaveBeenCalled()
  })

  test('clearing the choice posts the book effect when the table has it', () => {
    const { sync, runtime } = harness(
      () => true,
      () => 'fade',
    )
    sync.change('', 'fade')
    expect(runtime.post).toHaveBeenCalledWith('fade')
    runtime.post.mockClear()
    sync.change('', 'star-gate')
    expect(runtime.post).not.toHaveBeenCalled()
  })
})

describe('renderer watchdog', () => {
  const card = (visible: boolean, map: unknown = {}) => ({
    pivot: { visible },
    userData: {},
    frontMaterial: { map },
    backMaterial: { map },
  })
  const win = (renderer: object, app: object = {}) => ({ __QV_PREVIEW_ENGINE_APP__: { currentDisplayPage: 3, renderer, ...app } })

  test('snapshot of a missing runtime or renderer is nothing', () => {
    expect(captureRendererSnapshot({})).toBeNull()
    expect(captureRendererSnapshot({ __QV_PREVIEW_ENGINE_APP__: {} })).toBeNull()
  })

  test.each([
    ['a visible card without a map', { rightCard: card(true, null) }, {}, 1, ['R:null-map']],
    ['a hidden card without a map is fine', { rightCard: card(false, null) }, {}, 1, []],
    [
      'a hidden card with a page',
      { leftCard: card(false) },
      { currentSpread: { leftLogicalPage: 2, rightLogicalPage: null } },
      1,
      ['L:hidden-with-page'],
    ],
    ['a drag on for five polls', { pointerState: { pageFlipActive: true } }, {}, 5, ['drag-stuck']],
    ['a drag on for four polls', { pointerState: { pageFlipActive: true } }, {}, 4, []],
  ])('%s', (_n, renderer, app, drags, want) => {
    const snap = captureRendererSnapshot(win(renderer, app), 1)
    expect(snap).not.toBeNull()
    expect(findRendererAnomalies(snap!, drags)).toEqual(want)
  })

  test('the history keeps the last 180 snapshots and 30 findings', () => {
    const w: Record<string, unknown> = win({ rightCard: card(true, null) })
    const log = vi.fn()
    const poll = createRendererWatchdog(log)
    for (let i = 0; i < 200; i++) poll(w)
    expect((w.__QV_READER_DEBUG__ as unknown[]).length).toBe(180)
    expect((w.__QV_READER_ANOMALIES__ as unknown[]).length).toBe(30)
    expect(log).toHaveBeenCalledWith('[QV-READER-DEBUG]', 'R:null-map', expect.any(String))
  })
})
