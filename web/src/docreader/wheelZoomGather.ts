// Wheel zoom of a slide show: a trackpad or a fast wheel sends many events
// per frame, so their amounts are added up and the zoom changes once per
// animation frame (around the pointer of the last event).
import { wheelZoom } from './docReaderRules'

export interface WheelZoomChange {
  zoom: number
  /** True when the zoom fell below the snap threshold and returns to fit. */
  snapped: boolean
}

export interface WheelZoomHost<P> {
  /** The zoom the gathered amount applies to, read when the frame comes. */
  zoom: () => number
  apply: (change: WheelZoomChange, at: P) => void
  /** Runs `fn` at the next frame and returns how to call it off; requestAnimationFrame by default. */
  schedule?: (fn: () => void) => () => void
}

const nextAnimationFrame = (fn: () => void) => {
  const id = requestAnimationFrame(fn)
  return () => cancelAnimationFrame(id)
}

export function createWheelZoomGather<P>(host: WheelZoomHost<P>) {
  const schedule = host.schedule ?? nextAnimationFrame
  let sum = 0
  let at: P | undefined
  let pending: (() => void) | null = null
  return {
    add(amount: number, point: P) {
      sum += amount
      at = point
      if (pending) return
      pending = schedule(() => {
        pending = null
        const change = wheelZoom(host.zoom(), sum)
        sum = 0
        if (change) host.apply(change, at as P)
      })
    },
    /** Drops amounts not applied yet (the document closed). */
    cancel() {
      pending?.()
      pending = null
      sum = 0
    },
  }
}
