import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { AutoplayController, normalizeAutoplayInterval } from './autoplay.js'

function book(total, { loop = true, interval = 1600, start = 1 } = {}) {
  const log = []
  const state = { page: start }
  const host = {
    canGoForward: () => state.page < total,
    totalPages: () => total,
    step: async () => {
      if (state.page >= total) {
        log.push('toast')
        return false
      }
      state.page += 1
      log.push(state.page)
      return true
    },
    jumpToFirst: async () => {
      state.page = 1
      log.push('first')
      return true
    },
    onChange: (on) => log.push(on ? 'on' : 'off'),
  }
  return { state, log, autoplay: new AutoplayController(host, { interval, loop }) }
}

describe('autoplay', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it.each([
    [500, 1600],
    [undefined, 2600],
    [0, 2600],
    [3000, 3000],
  ])('interval %s reads as %s', (value, expected) => {
    expect(normalizeAutoplayInterval(value)).toBe(expected)
  })

  it('steps once per interval and stops when switched off', async () => {
    const { log, autoplay } = book(10)
    autoplay.setEnabled(true, { delay: 1200 })
    await vi.advanceTimersByTimeAsync(1199)
    expect(log).toEqual(['on'])
    await vi.advanceTimersByTimeAsync(1)
    await vi.advanceTimersByTimeAsync(1600)
    expect(log).toEqual(['on', 2, 3])
    autoplay.setEnabled(false)
    await vi.advanceTimersByTimeAsync(10_000)
    expect(log).toEqual(['on', 2, 3, 'off'])
  })

  it('loops to page 1 at the end of the book and goes on', async () => {
    const { log, autoplay } = book(3, { start: 2 })
    autoplay.setEnabled(true)
    await vi.advanceTimersByTimeAsync(1600 * 4)
    expect(log).toEqual(['on', 3, 'first', 2, 3])
  })

  it('without looping keeps ticking at the last page with the boundary toast', async () => {
    const { log, autoplay } = book(3, { start: 3, loop: false })
    autoplay.setEnabled(true)
    await vi.advanceTimersByTimeAsync(1600 * 3)
    expect(log).toEqual(['on', 'toast', 'toast', 'toast'])
    expect(autoplay.enabled).toBe(true)
  })

  it('a one-page book never loops', async () => {
    const { log, autoplay } = book(1)
    autoplay.setEnabled(true)
    await vi.advanceTimersByTimeAsync(1600 * 2)
    expect(log).toEqual(['on', 'toast', 'toast'])
  })

  it('a failed loop jump turns autoplay off', async () => {
    const { log, autoplay } = book(3, { start: 3 })
    autoplay.host.jumpToFirst = async () => false
    autoplay.setEnabled(true)
    await vi.advanceTimersByTimeAsync(1600)
    expect(autoplay.enabled).toBe(false)
    expect(log).toEqual(['on', 'off'])
  })

  it('a tick of an older switch does nothing', async () => {
    const { log, autoplay } = book(10)
    autoplay.setEnabled(true)
    const stale = autoplay.token
    autoplay.setEnabled(false)
    autoplay.setEnabled(true)
    await autoplay.tick(stale)
    expect(log).toEqual(['on', 'off', 'on'])
  })
})
