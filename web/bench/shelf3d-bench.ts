// Benchmark page: the 3D shelf mounted with 300 seeded books or with an empty
// shelf of as many pages, paged through while frame intervals and the cover
// queue's per-frame time are recorded. Driven by bench/shelf3d-bench.mjs.
import { createApp, defineAsyncComponent, h, ref, shallowRef, type App } from 'vue'
import { buildHorizontalPages, pageCapacity, type PlacedBook } from '../src/shelves/pagedLayout'
import { themeById } from '../src/shelves/themes'
import { defaultLightSettings, defaultViewSettings } from '../src/shelves/viewSettings'
import { coverWorkStats } from '../src/shelf3d/look/bookVisuals'

const Shelf3D = defineAsyncComponent(() => import('../src/shelf3d/Shelf3D.vue'))
type Book = PlacedBook & {
  title: string
  author: string
  coverScale: number
  coverUrl: string
  coverWidth: number
  coverHeight: number
  pageCount: number
  category: string
}

function coverImage(i: number): string {
  const c = document.createElement('canvas')
  c.width = 120
  c.height = 160
  const g = c.getContext('2d')!
  g.fillStyle = `hsl(${(i * 47) % 360} 55% 45%)`
  g.fillRect(0, 0, 120, 160)
  g.fillStyle = '#ffffff'
  g.font = '20px sans-serif'
  g.fillText(String(i), 12, 40)
  return c.toDataURL('image/png')
}

/** Two of three books carry an image cover; the others get drawn covers. */
function seedBooks(count: number): Book[] {
  const images = Array.from({ length: 24 }, (_, i) => coverImage(i))
  return Array.from({ length: count }, (_, i) => ({
    id: `bench-${i}`,
    title: `基准书刊 ${i + 1}`,
    author: `作者 ${i % 17}`,
    order: i,
    coverScale: 1,
    coverUrl: i % 3 === 2 ? '' : images[i % images.length],
    coverWidth: 120,
    coverHeight: 160,
    pageCount: 40 + ((i * 13) % 400),
    category: '小说',
    manualLayout: null,
    manualColumnIndex: null,
    manualRowIndex: null,
    manualXRatio: null,
    updatedAt: 0,
  }))
}

interface Exposed {
  setHorizontalPageSnap(i: number): void
}
let app: App | null = null
const frames: number[] = []
let last = 0
let recording = false
function tick(now: number) {
  requestAnimationFrame(tick)
  if (recording && last) frames.push(now - last)
  last = now
}
requestAnimationFrame(tick)

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

async function mount(bookCount: number, pageCountHint: number): Promise<{ shelf: Exposed; pages: number }> {
  app?.unmount()
  document.getElementById('app')!.innerHTML = ''
  const books = shallowRef(seedBooks(bookCount))
  const capacity = ref(0)
  const rows = ref(0)
  const shelf = ref<Exposed | null>(null)
  const columns = () => {
    const cap = pageCapacity('double', capacity.value || 4, rows.value || 1)
    // The empty shelf keeps as many (empty) pages as the full one, so both page the same distance.
    const extra = bookCount === 0 ? Math.max(0, pageCountHint - 1) : 0
    return buildHorizontalPages(books.value, undefined, extra, cap, capacity.value || 4)
  }
  app = createApp({
    setup: () => () =>
      h(Shelf3D, {
        ref: shelf,
        columns: columns(),
        theme: themeById('ember-oak'),
        layout: 'double',
        viewSettings: defaultViewSettings(),
        lightSettings: defaultLightSettings(),
        onRowCapacity: (n: number) => {
          capacity.value = n
        },
        onRowCount: (n: number) => {
          rows.value = n
        },
      }),
  })
  app.mount('#app')
  // Capacity reports and the relayouts they cause settle first.
  for (let i = 0; i < 400 && (!shelf.value || !capacity.value || !rows.value); i++) await sleep(50)
  await sleep(1500)
  return { shelf: shelf.value!, pages: columns().length }
}

function stats(values: number[]): { mean: number; p95: number; max: number; n: number } {
  const sorted = [...values].sort((a, b) => a - b)
  const mean = values.reduce((a, b) => a + b, 0) / Math.max(1, values.length)
  return {
    mean,
    p95: sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))] ?? 0,
    max: sorted[sorted.length - 1] ?? 0,
    n: values.length,
  }
}

async function run(bookCount: number, pageCountHint: number, dwellMs: number) {
  for (const k of Object.keys(coverWorkStats) as (keyof typeof coverWorkStats)[]) coverWorkStats[k] = 0
  const { shelf, pages } = await mount(bookCount, pageCountHint)
  // Covers still arriving after the settle wait are part of the measured run.
  frames.length = 0
  recording = true
  const order = [...Array.from({ length: pages }, (_, i) => i).slice(1), ...Array.from({ length: pages - 1 }, (_, i) => pages - 2 - i)]
  for (const p of order) {
    shelf.setHorizontalPageSnap(p)
    await sleep(dwellMs)
  }
  recording = false
  const s = coverWorkStats
  return {
    books: bookCount,
    pages,
    frame: stats(frames.slice(2)),
    coverQueue: {
      frames: s.frames,
      jobs: s.queueJobs,
      meanMs: s.queueMs / Math.max(1, s.frames),
      maxMs: s.queueMaxMs,
      jobMaxMs: s.jobMaxMs,
    },
  }
}

;(window as unknown as Record<string, unknown>).__bench = { run }
