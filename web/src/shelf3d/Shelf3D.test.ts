import { afterEach, describe, expect, it, vi } from 'vitest'
import { createApp, h, nextTick, ref, type App } from 'vue'
import * as THREE from 'three'
import { buildHorizontalPages } from '../shelves/pagedLayout'
import { themeById } from '../shelves/themes'

// A scene without a renderer: the view's layout and page logic run for real.
const look = vi.hoisted(() => ({ enabled: false, renders: 0 }))
vi.mock('./look/shelfLook', async () => {
  const actual = await vi.importActual<typeof import('./look/shelfLook')>('./look/shelfLook')
  return {
    ...actual,
    createShelfLook: (...args: Parameters<typeof actual.createShelfLook>) => {
      if (!look.enabled) return actual.createShelfLook(...args)
      const camera = new THREE.PerspectiveCamera(42, 1, 0.1, 120)
      return {
        renderer: {} as THREE.WebGLRenderer,
        scene: new THREE.Scene(),
        camera,
        visibleHeight: actual.VISIBLE_HEIGHT,
        setSize: (w: number, hgt: number) => {
          camera.aspect = w / hgt
          camera.updateProjectionMatrix()
        },
        setTheme() {},
        setLightSettings() {},
        setViewSettings() {},
        board: () => new THREE.Group(),
        backdrops: () => new THREE.Group(),
        book: (card: { id: string; coverUrl?: string }) => {
          const group = new THREE.Group()
          group.userData.bookId = card.id
          return { group, coverUrl: card.coverUrl ?? '', setGlow() {}, setCoverBrightness() {}, resize() {}, dispose() {} }
        },
        layoutDone() {},
        frame() {},
        render() {
          look.renders++
        },
        lift() {},
        capture: () => null,
        dispose() {},
      }
    },
  }
})
import Shelf3D from './Shelf3D.vue'

let app: App | null = null
let size = { w: 1100, h: 700 }
Object.defineProperty(HTMLElement.prototype, 'clientWidth', {
  configurable: true,
  get() {
    return size.w
  },
})
Object.defineProperty(HTMLElement.prototype, 'clientHeight', {
  configurable: true,
  get() {
    return size.h
  },
})
afterEach(() => {
  app?.unmount()
  app = null
  document.body.innerHTML = ''
  look.enabled = false
  look.renders = 0
  size = { w: 1100, h: 700 }
  vi.restoreAllMocks()
})

const books = Array.from({ length: 6 }, (_, i) => ({ id: `b${i}`, title: `书 ${i}`, order: i }))
const frames = (ms: number) => new Promise((r) => setTimeout(r, ms))

function mountShelf(pages = 1) {
  const events: [string, unknown][] = []
  const columns = ref(buildHorizontalPages(books, undefined, pages - 1, 32, 4))
  const shelf = ref<{ resyncViewport(): boolean; flashNewBooks(ids: string[]): void } | null>(null)
  const el = document.createElement('div')
  document.body.appendChild(el)
  app = createApp({
    render: () =>
      h(Shelf3D, {
        ref: shelf,
        columns: columns.value,
        theme: themeById('ember-oak'),
        onRowCapacity: (n: number) => events.push(['row-capacity', n]),
        onRowCount: (n: number) => events.push(['row-count', n]),
        onCreateHorizontalPage: () => events.push(['create', null]),
      }),
  })
  app.mount(el)
  const q = (s: string) => el.querySelector(s) as HTMLElement
  const all = (s: string) => Array.from(el.querySelectorAll(s)) as HTMLElement[]
  return { el, q, all, events, columns, shelf }
}

describe('Shelf3D view', () => {
  it('without WebGL it warns instead of throwing and the page navigation still works', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { q, all, events } = mountShelf(2)
    await nextTick()
    expect(warn).toHaveBeenCalled()
    expect(all('.shelf3d-page-dot')).toHaveLength(2)
    all('.shelf3d-page-dot')[1].click()
    await nextTick()
    expect(all('.shelf3d-page-dot')[1].getAttribute('aria-current')).toBe('page')
    expect((q('[aria-label="删除当前书架页面"]') as HTMLButtonElement).disabled).toBe(false)
    q('[aria-label="添加书架页面"]').click()
    expect(events).toEqual([['create', null]])
    warn.mockRestore()
  })

  it('a small shell postpones the layout; an added empty page is taken in place with the toast', async () => {
    look.enabled = true
    size = { w: 300, h: 700 }
    const { q, all, events, columns, shelf } = mountShelf(1)
    await frames(120)
    expect(events).toEqual([])
    size = { w: 1100, h: 700 }
    expect(shelf.value!.resyncViewport()).toBe(true)
    await frames(400)
    expect(events).toEqual([
      ['row-capacity', 4],
      ['row-count', 4],
    ])
    q('[aria-label="添加书架页面"]').click()
    columns.value = buildHorizontalPages(books, undefined, 1, 32, 4)
    await nextTick()
    await frames(50)
    expect(q('.shelf3d-page-added-toast').textContent).toBe('已添加书架页面')
    expect(all('.shelf3d-page-dot')[1].getAttribute('aria-current')).toBe('page')
  })
})

describe('Shelf3D frame loop', () => {
  type Shelf = ReturnType<typeof mountShelf>
  // Each case: the shelf as mounted, then one thing happens; `draws` says whether that is drawn
  // (null: nothing can be drawn, frames may be asked for). Whatever happened, the loop must come to
  // rest again soon (books glide for up to 280 ms after a layout): no frame asked for afterwards.
  const cases: { name: string; webgl: boolean; shell?: { w: number; h: number }; act: (s: Shelf) => void; draws: boolean | null }[] = [
    { name: 'a shell too small to lay out in', webgl: true, shell: { w: 300, h: 700 }, act: () => {}, draws: false },
    {
      name: 'a layout request without WebGL',
      webgl: false,
      act: (s) => (s.columns.value = buildHorizontalPages(books.slice(1), undefined, 0, 32, 4)),
      draws: null,
    },
    {
      name: 'a size report without a change of size',
      webgl: true,
      act: (s) => expect(s.shelf.value!.resyncViewport()).toBe(false),
      draws: false,
    },
    {
      name: 'an equal copy of the page list',
      webgl: true,
      act: (s) => (s.columns.value = buildHorizontalPages(books, undefined, 0, 32, 4)),
      draws: false,
    },
    {
      name: 'hopping new books on a shelf hidden (no size)',
      webgl: true,
      act: (s) => {
        s.shelf.value!.flashNewBooks(['b1', 'b2'])
        size = { w: 0, h: 0 }
        expect(s.shelf.value!.resyncViewport()).toBe(true)
      },
      draws: null,
    },
    {
      name: 'a new size',
      webgl: true,
      act: (s) => {
        size = { w: 1200, h: 720 }
        expect(s.shelf.value!.resyncViewport()).toBe(true)
      },
      draws: true,
    },
    {
      name: 'a book fewer',
      webgl: true,
      act: (s) => (s.columns.value = buildHorizontalPages(books.slice(1), undefined, 0, 32, 4)),
      draws: true,
    },
  ]
  it.each(cases)('$name: draws only when needed, then comes to rest', async ({ webgl, shell, act, draws }) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    look.enabled = webgl
    if (shell) size = shell
    const raf = vi.spyOn(globalThis, 'requestAnimationFrame')
    const shelf = mountShelf(1)
    await frames(250)
    raf.mockClear()
    const rendersBefore = look.renders
    act(shelf)
    await nextTick()
    await frames(800)
    const asked = raf.mock.calls.length
    if (draws) {
      expect(asked).toBeGreaterThan(0)
      expect(look.renders).toBeGreaterThan(rendersBefore)
    } else if (draws === false) {
      expect(asked).toBe(0)
    }
    // A glide advances at most 24 ms per frame: where frames come late (a busy machine) it outlasts the span
    // above, so rest is a 150 ms span without a frame asked for, reached within the ceiling.
    await vi.waitFor(
      async () => {
        raf.mockClear()
        await frames(150)
        expect(raf.mock.calls.length).toBe(0)
      },
      { timeout: 5000, interval: 0 },
    )
  })
})
