import { afterEach, describe, expect, it } from 'vitest'
import { installTouchSwipe } from './touch-swipe.js'
import { isEditableTarget } from './app/keys.js'
import { TextLayer } from '../text/text-layer.js'

function touch(type, target, x, y) {
  const event = new Event(type, { bubbles: true, cancelable: true })
  const point = { clientX: x, clientY: y, target }
  Object.defineProperty(event, 'touches', { value: type === 'touchend' ? [] : [point] })
  Object.defineProperty(event, 'changedTouches', { value: [point] })
  target.dispatchEvent(event)
  return event
}

/** A stage with one child of the given class; answers what the renderer and the swipe saw. */
function stageWith(className, { rendererTakesTouches }) {
  const stage = document.createElement('div')
  const child = document.createElement(className === 'button' ? 'button' : 'div')
  if (className !== 'button') child.className = className
  stage.append(child)
  document.body.append(stage)
  const seen = { forwarded: [], steps: [] }
  const renderer = rendererTakesTouches
    ? {
        handleExternalTouchEvent: (type) => {
          seen.forwarded.push(type)
          return true
        },
      }
    : {}
  const off = installTouchSwipe(stage, {
    renderer: () => renderer,
    horizontal: () => true,
    zoom: () => 1,
    swapped: () => false,
    step: (direction) => seen.steps.push(direction),
  })
  return { stage, child, seen, off }
}

function drag(target) {
  touch('touchstart', target, 600, 300)
  touch('touchmove', target, 400, 302)
  touch('touchmove', target, 200, 304)
  touch('touchend', target, 200, 304)
}

describe('touches the book does not take', () => {
  afterEach(() => {
    document.body.innerHTML = ''
  })

  it.each([
    // where the finger starts, whether the book takes it
    ['qv-engine-text-selection-layer', false],
    ['qv-engine-link-hit', false],
    ['qv-engine-toolbar', false],
    ['qv-engine-sidepanel is-thumbs', false],
    ['qv-engine-dialog-overlay', false],
    ['qv-engine-tilt-slider', false],
    ['button', false],
    ['qv-engine-stage-blank', true],
  ])('a drag starting on %s reaches the book: %s', (className, taken) => {
    for (const rendererTakesTouches of [true, false]) {
      const { child, seen, off } = stageWith(className, { rendererTakesTouches })
      drag(child)
      off()
      if (rendererTakesTouches) expect(seen.forwarded.length > 0).toBe(taken)
      else expect(seen.steps).toEqual(taken ? ['forward'] : [])
    }
  })

  it('the text-copy layer the reader builds is one of them, and keys typed there are no shortcuts', () => {
    const layer = new TextLayer({ shell: null, renderer: null }).root
    const { stage, seen, off } = stageWith('qv-engine-stage-blank', { rendererTakesTouches: true })
    stage.append(layer)
    drag(layer)
    off()
    expect(seen.forwarded).toEqual([])
    expect(isEditableTarget(layer)).toBe(true)
  })
})
