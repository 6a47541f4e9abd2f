import { afterEach, describe, expect, test, vi } from 'vitest'
import { PreviewSlideshowRenderer } from './slideshow-renderer.js'

// The element slideshow in the page's document: which slide elements stay in it while a step runs.
afterEach(() => {
  vi.useRealTimers()
  document.body.replaceChildren()
})

const page = (n) => {
  const canvas = Object.assign(document.createElement('canvas'), { width: 21, height: 30 })
  return { right: { actualPage: n, status: 'ready', canvas, annotations: [] } }
}

describe('element slideshow slides', () => {
  test.each(['push', 'slide', 'fade', 'reverse'])('a "%s" step leaves the shown slide in the document until it is over', async (effect) => {
    vi.useFakeTimers()
    const container = document.createElement('div')
    document.body.append(container)
    const r = new PreviewSlideshowRenderer({ container, slideshowEffect: effect, flipSpeed: 1, totalPages: 9 })
    r.setSpread({ displayPage: 1 }, page(1))
    const viewport = container.querySelector('.qv-slideshow-viewport')
    const removed = []
    const watch = new MutationObserver((records) => {
      for (const m of records) removed.push(...[...m.removedNodes].map((n) => Number(n.dataset.actualPage)))
    })
    watch.observe(viewport, { childList: true })
    // A page canvas taken out of the document and put back is drawn blank by WebKit while it moves.
    for (const [from, to] of [
      [1, 2],
      [2, 3],
    ]) {
      const before = removed.length
      const done = r.animateToSpread({ displayPage: from }, { displayPage: to }, page(to), { direction: 'forward' })
      await vi.advanceTimersByTimeAsync(60)
      expect([...viewport.children].map((n) => Number(n.dataset.actualPage))).toEqual([from, to])
      expect(removed.slice(before)).toEqual([])
      await vi.advanceTimersByTimeAsync(5000)
      await done
      expect(removed.slice(before)).toEqual([from])
      expect([...viewport.children].map((n) => Number(n.dataset.actualPage))).toEqual([to])
    }
    watch.disconnect()
    r.destroy()
  })
})
