import { afterEach, describe, expect, it, vi } from 'vitest'
import { LinkLayer, linkButtons, linkFrameSignature, linkTitle } from './link-layer.js'
import { framePlacement } from './text-layer.js'
import { applyProjective } from './text-geometry.js'

const TEXTS = { openLink: '打开链接', jumpPage: '跳转页面' }
const t = (key, values) => (key === 'jumpToPage' ? `跳转到第 ${values.page} 页` : (TEXTS[key] ?? key))

describe('link titles', () => {
  it.each([
    ['own title wins', { type: 'external', url: 'https://a.example/', title: 'Home' }, 'Home'],
    ['external without title shows its address', { type: 'external', url: 'https://a.example/' }, 'https://a.example/'],
    ['external without address', { type: 'external' }, '打开链接'],
    ['internal with a page', { type: 'internal', page: 15 }, '跳转到第 15 页'],
    ['internal titled', { type: 'internal', page: 15, title: 'Chapter 2' }, 'Chapter 2'],
    ['internal without a page', { type: 'internal' }, '跳转页面'],
  ])('%s', (_, link, title) => {
    expect(linkTitle(link, t)).toBe(title)
  })
})

describe('link buttons in percent of the page', () => {
  it.each([
    ['inside the page', { left: 0.1, top: 0.2, width: 0.3, height: 0.05 }, ['10%', '20%', '30%', '5%']],
    ['over the right edge is cut at the edge', { left: 0.9, top: 0.5, width: 0.3, height: 0.1 }, ['90%', '50%', '10%', '10%']],
    ['negative origin starts at the page corner', { left: -0.2, top: -1, width: 0.5, height: 0.25 }, ['0%', '0%', '50%', '25%']],
    ['fractions keep four decimals of a percent', { left: 1 / 3, top: 0, width: 1 / 3, height: 1 }, ['33.3333%', '0%', '33.3333%', '100%']],
  ])('%s', (_, rect, [left, top, width, height]) => {
    const [b] = linkButtons([{ type: 'internal', page: 2, ...rect }], t)
    expect([b.left, b.top, b.width, b.height]).toEqual([left, top, width, height])
  })

  it('drops empty and off-page links and keeps the order of the rest', () => {
    const links = [
      { type: 'internal', page: 3, left: 0.1, top: 0.1, width: 0, height: 0.1 },
      { type: 'external', url: 'https://x.example/', left: 0.1, top: 0.1, width: 0.2, height: 0.1 },
      { type: 'internal', page: 4, left: 1.2, top: 0.1, width: 0.2, height: 0.1 },
      { type: 'internal', page: 5, left: 0.5, top: 0.5, width: 0.2, height: 0.1 },
    ]
    expect(linkButtons(links, t).map((b) => b.title)).toEqual(['https://x.example/', '跳转到第 5 页'])
  })
})

// Where a link's corners land on the stage: its percent box on a page element of the frame's
// size, carried by the same placement the layer gives the page element.
function stageCorners(frame, link) {
  const width = Math.max(1, Math.round(frame.rect.width))
  const height = Math.max(1, Math.round(frame.rect.height))
  const { matrix } = framePlacement(frame, width, height)
  const [b] = linkButtons([link], t)
  const x = (parseFloat(b.left) / 100) * width
  const y = (parseFloat(b.top) / 100) * height
  const w = (parseFloat(b.width) / 100) * width
  const h = (parseFloat(b.height) / 100) * height
  return [applyProjective(matrix, x, y), applyProjective(matrix, x + w, y + h)].map((p) => [
    Math.round(p.x * 10) / 10,
    Math.round(p.y * 10) / 10,
  ])
}

const rectQuad = (left, top, width, height) => [
  { x: left, y: top },
  { x: left + width, y: top },
  { x: left + width, y: top + height },
  { x: left, y: top + height },
]
const LINK = { type: 'internal', page: 9, left: 0.25, top: 0.5, width: 0.5, height: 0.1 }

describe('link placement on the stage', () => {
  it.each([
    [
      'single page without a quad',
      { actualPage: 1, rect: { left: 100, top: 50, width: 400, height: 600 } },
      [
        [200, 350],
        [400, 410],
      ],
    ],
    [
      'left page of a double spread',
      { actualPage: 2, slot: 'left', rect: { left: 100, top: 50, width: 400, height: 600 }, quad: rectQuad(100, 50, 400, 600) },
      [
        [200, 350],
        [400, 410],
      ],
    ],
    [
      'right page of a double spread',
      { actualPage: 3, slot: 'right', rect: { left: 500, top: 50, width: 400, height: 600 }, quad: rectQuad(500, 50, 400, 600) },
      [
        [600, 350],
        [800, 410],
      ],
    ],
    [
      'zoomed twice: the page frame is twice as large',
      { actualPage: 3, rect: { left: -200, top: -300, width: 800, height: 1200 }, quad: rectQuad(-200, -300, 800, 1200) },
      [
        [0, 300],
        [400, 420],
      ],
    ],
    [
      'quarter turn: the page is drawn rotated to the right',
      {
        actualPage: 4,
        rect: { left: 0, top: 0, width: 600, height: 400 },
        quad: [
          { x: 600, y: 0 },
          { x: 600, y: 400 },
          { x: 0, y: 400 },
          { x: 0, y: 0 },
        ],
      },
      [
        [300, 100],
        [240, 300],
      ],
    ],
  ])('%s', (_, frame, corners) => {
    expect(stageCorners(frame, LINK)).toEqual(corners)
  })

  it('a page in perspective puts the link on the same part of the drawn page', () => {
    // Far edge (top) narrower than the near one: the link's middle stays on the page's centre line.
    const quad = [
      { x: 150, y: 100 },
      { x: 350, y: 100 },
      { x: 400, y: 500 },
      { x: 100, y: 500 },
    ]
    const frame = { actualPage: 5, rect: { left: 100, top: 100, width: 300, height: 400 }, quad }
    const [[x1, y1], [x2, y2]] = stageCorners(frame, { left: 0, top: 0, width: 1, height: 1 })
    expect([x1, y1, x2, y2]).toEqual([150, 100, 400, 500])
    const [[ax], [bx]] = stageCorners(frame, { left: 0.25, top: 0.5, width: 0.5, height: 0.0001 })
    expect((ax + bx) / 2).toBeCloseTo(250, 0)
  })

  it('the rebuild signature ignores quads but follows rectangles and link counts', () => {
    const a = {
      actualPage: 2,
      slot: 'left',
      surface: 'front',
      rect: { left: 10.2, top: 0, width: 400, height: 600 },
      quad: rectQuad(10, 0, 400, 600),
    }
    const b = { ...a, quad: rectQuad(12, 3, 390, 590) }
    expect(linkFrameSignature([a])).toBe(linkFrameSignature([b]))
    expect(linkFrameSignature([a])).not.toBe(linkFrameSignature([{ ...a, rect: { ...a.rect, left: 14 } }]))
    expect(linkFrameSignature([a], () => 1)).not.toBe(linkFrameSignature([a], () => 0))
  })
})

// ---- the layer over a fake reader ------------------------------------------------------------

const flush = () => new Promise((resolve) => setTimeout(resolve, 40))

function fakeReader() {
  const stage = document.createElement('div')
  document.body.append(stage)
  const app = {
    textSelectionEnabled: false,
    turning: false,
    frames: [{ actualPage: 2, slot: 'left', surface: 'front', rect: { left: 0, top: 0, width: 400, height: 600 } }],
    links: { 2: [LINK, { type: 'external', url: 'https://b.example/', left: 0, top: 0, width: 0.2, height: 0.1 }] },
    shell: { getStageElement: () => stage },
    renderer: { getVisiblePageFrames: () => (app.turning ? [] : app.frames) },
    isTurnActive: () => app.turning,
    isRefreshBlocked: () => app.turning,
  }
  const opened = []
  const layer = new LinkLayer(app, { linksOf: async (p) => app.links[p] ?? [], translate: t, onOpen: (l) => opened.push(l) })
  return { app, layer, stage, opened }
}

let reader
afterEach(() => {
  reader?.layer.destroy()
  reader?.stage.remove()
})

describe('the link layer', () => {
  it('builds one page element with a titled button per link, and clicks open the link', async () => {
    reader = fakeReader()
    reader.layer.requestRefresh()
    await flush()
    const page = reader.stage.querySelector('.qv-engine-link-layer > .qv-engine-link-page')
    expect(page.dataset.page).toBe('2')
    const buttons = [...page.querySelectorAll('.qv-engine-link-hit')]
    expect(buttons.map((b) => b.title)).toEqual(['跳转到第 9 页', 'https://b.example/'])
    expect([buttons[0].style.left, buttons[0].style.top, buttons[0].style.width]).toEqual(['25%', '50%', '50%'])
    const outer = vi.fn()
    reader.stage.addEventListener('click', outer)
    buttons[1].click()
    expect(reader.opened.map((l) => l.url)).toEqual(['https://b.example/'])
    expect(outer).not.toHaveBeenCalled()
  })

  it('an unchanged view is not rebuilt; a moved page or newly read links are', async () => {
    reader = fakeReader()
    reader.layer.requestRefresh()
    await flush()
    for (let i = 0; i < 3; i += 1) {
      reader.layer.requestRefresh()
      await flush()
    }
    expect(reader.layer.stats.builds).toBe(1)
    reader.app.frames = [{ ...reader.app.frames[0], rect: { left: 40, top: 0, width: 400, height: 600 } }]
    reader.layer.requestRefresh()
    await flush()
    reader.app.links[2] = [...reader.app.links[2], { type: 'internal', page: 1, left: 0.5, top: 0.9, width: 0.1, height: 0.05 }]
    reader.layer.requestRefresh()
    await flush()
    expect(reader.layer.stats.builds).toBe(3)
    expect(reader.stage.querySelectorAll('.qv-engine-link-hit')).toHaveLength(3)
  })

  it('keeps its buttons through a turn and follows the new page after it', async () => {
    reader = fakeReader()
    reader.layer.requestRefresh()
    await flush()
    reader.app.turning = true
    reader.layer.requestRefresh()
    await flush()
    expect(reader.stage.querySelectorAll('.qv-engine-link-page[data-page="2"]')).toHaveLength(1)
    reader.app.links[4] = [LINK]
    reader.app.frames = [{ actualPage: 4, slot: 'right', surface: 'front', rect: { left: 400, top: 0, width: 400, height: 600 } }]
    reader.app.turning = false
    await new Promise((resolve) => setTimeout(resolve, 160))
    expect([...reader.stage.querySelectorAll('.qv-engine-link-page')].map((n) => n.dataset.page)).toEqual(['4'])
  })

  it('text-copy mode clears it and nothing is built while the mode is on', async () => {
    reader = fakeReader()
    reader.layer.requestRefresh()
    await flush()
    reader.app.textSelectionEnabled = true
    reader.layer.clear()
    reader.layer.requestRefresh()
    await flush()
    expect(reader.stage.querySelectorAll('.qv-engine-link-hit')).toHaveLength(0)
    reader.app.textSelectionEnabled = false
    reader.layer.requestRefresh()
    await flush()
    expect(reader.stage.querySelectorAll('.qv-engine-link-hit')).toHaveLength(2)
  })

  it('hides while a document scrolls and comes back once it stops', async () => {
    reader = fakeReader()
    reader.layer.requestRefresh()
    await flush()
    const root = reader.stage.querySelector('.qv-engine-link-layer')
    reader.layer.setScrolling(true)
    expect(root.hidden).toBe(true)
    reader.layer.setScrolling(false)
    await flush()
    expect(root.hidden).toBe(false)
  })

  it('a renderer without frames leaves no buttons', async () => {
    reader = fakeReader()
    reader.layer.requestRefresh()
    await flush()
    reader.app.renderer = {}
    reader.layer.requestRefresh()
    await flush()
    expect(reader.stage.querySelectorAll('.qv-engine-link-hit')).toHaveLength(0)
  })
})
