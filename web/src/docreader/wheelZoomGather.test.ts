import { describe, expect, it } from 'vitest'
import { createWheelZoomGather, type WheelZoomChange } from './wheelZoomGather'

function harness(startZoom: number) {
  let zoom = startZoom
  let frames: (() => void)[] = []
  const applied: { change: WheelZoomChange; at: string }[] = []
  const gather = createWheelZoomGather<string>({
    zoom: () => zoom,
    apply: (change, at) => {
      applied.push({ change, at })
      zoom = change.zoom
    },
    schedule: (fn) => {
      frames.push(fn)
      return () => (frames = frames.filter((f) => f !== fn))
    },
  })
  const frame = () => {
    const due = frames
    frames = []
    due.forEach((f) => f())
  }
  return { gather, frame, applied, scheduled: () => frames.length }
}

describe('wheel zoom gathered per animation frame', () => {
  it.each([
    // start zoom, amounts per frame, zooms applied (null: nothing), last snapped
    { name: 'three events become one change', start: 2, frames: [[-50, -50, -50]], zooms: [2 * Math.exp(0.33)], snapped: false },
    { name: 'a small step each stays above the snap, their sum snaps', start: 1.2, frames: [[20, 20]], zooms: [1], snapped: true },
    { name: 'just above the snap threshold stays', start: 1.2, frames: [[10, 10, 10]], zooms: [1.2 * Math.exp(-0.066)], snapped: false },
    {
      name: 'out then back in within a frame does not snap',
      start: 1.15,
      frames: [[20, -30]],
      zooms: [1.15 * Math.exp(0.022)],
      snapped: false,
    },
    { name: 'opposite amounts cancel out', start: 2, frames: [[50, -50]], zooms: [], snapped: false },
    { name: 'a change below 0.001 is ignored', start: 2, frames: [[0.1, 0.1]], zooms: [], snapped: false },
    { name: 'the largest zoom is 3', start: 2.9, frames: [[-100, -100]], zooms: [3], snapped: false },
    { name: 'at the largest zoom nothing changes', start: 3, frames: [[-100]], zooms: [], snapped: false },
    {
      name: 'each frame applies to the zoom the previous one left',
      start: 2,
      frames: [[25, 25], [50]],
      zooms: [2 * Math.exp(-0.11), 2 * Math.exp(-0.22)],
      snapped: false,
    },
  ])('$name', ({ start, frames, zooms, snapped }) => {
    const h = harness(start)
    frames.forEach((amounts, f) => {
      amounts.forEach((a, i) => h.gather.add(a, `p${f}.${i}`))
      expect(h.scheduled()).toBe(1)
      h.frame()
    })
    expect(h.applied.map((a) => a.change.zoom)).toEqual(zooms.map((z) => expect.closeTo(z, 6)))
    if (zooms.length) expect(h.applied.at(-1)!.change.snapped).toBe(snapped)
  })

  it('zooms around the pointer of the frame’s last event', () => {
    const h = harness(2)
    h.gather.add(-20, 'first')
    h.gather.add(-20, 'last')
    h.frame()
    expect(h.applied.map((a) => a.at)).toEqual(['last'])
  })

  it('cancel drops amounts not applied yet', () => {
    const h = harness(2)
    h.gather.add(-80, 'a')
    h.gather.cancel()
    expect(h.scheduled()).toBe(0)
    h.gather.add(-0.2, 'b')
    h.frame()
    // Only the amount after the cancel counts (tiny: no change).
    expect(h.applied).toEqual([])
  })
})
