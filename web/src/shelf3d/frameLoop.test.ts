import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { FrameLoop, PACED_FRAME_MS, type FrameVerdict } from './frameLoop'

// Animation frames run only when the test says so; timers are fake.
let callbacks: Map<number, FrameRequestCallback>
let nextId: number
let clock: number
function runFrame(): void {
  const pending = [...callbacks.values()]
  callbacks.clear()
  clock += 16.67
  for (const cb of pending) cb(clock)
}

beforeEach(() => {
  vi.useFakeTimers()
  callbacks = new Map()
  nextId = 1
  clock = 0
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => {
    callbacks.set(nextId, cb)
    return nextId++
  })
  vi.stubGlobal('cancelAnimationFrame', (id: number) => callbacks.delete(id))
})
afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('FrameLoop', () => {
  it('runs every display frame while things move, waits for the timer while only paced motion runs, and rests', () => {
    const verdicts: FrameVerdict[] = [false, 'paced', 'paced', true, true]
    const woken: boolean[] = []
    const loop: FrameLoop = new FrameLoop(() => {
      woken.push(loop.woken)
      return verdicts.shift()!
    })
    loop.wake()
    runFrame() // moving: the next frame is asked for at once
    expect(callbacks.size).toBe(1)
    runFrame() // paced: no frame until the timer
    expect(callbacks.size).toBe(0)
    vi.advanceTimersByTime(PACED_FRAME_MS - 5)
    expect(callbacks.size).toBe(0)
    vi.advanceTimersByTime(5)
    expect(callbacks.size).toBe(1)
    runFrame() // paced again
    // Input while it waits: a frame at once, marked as woken (the whole picture is drawn).
    loop.wake()
    expect(callbacks.size).toBe(1)
    runFrame()
    runFrame()
    expect(callbacks.size).toBe(0)
    vi.advanceTimersByTime(PACED_FRAME_MS * 4)
    expect(callbacks.size).toBe(0)
    expect(woken).toEqual([true, false, false, true, false])
  })

  it('stop ends a paced wait', () => {
    const step = vi.fn((): FrameVerdict => 'paced')
    const loop = new FrameLoop(step)
    loop.wake()
    runFrame()
    loop.stop()
    vi.advanceTimersByTime(PACED_FRAME_MS * 4)
    expect(callbacks.size).toBe(0)
    expect(step).toHaveBeenCalledTimes(1)
  })
})
