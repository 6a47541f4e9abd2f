// Test page: the 3D shelf alone, loaded lazily. Without a query: ten seeded books (?books=N: N)
// on three fixed pages. With ?live: the page model follows the capacities the
// shelf reports and every drop goes through placeBooks, as the studio does.
import { computed, createApp, defineAsyncComponent, h, ref, shallowRef } from 'vue'
import * as THREE from 'three'
import { buildHorizontalPages, pageCapacity, placeBooks, type BookPlacement, type PlacedBook } from '../../../src/shelves/pagedLayout'
import { themeById } from '../../../src/shelves/themes'
import { defaultLightSettings, defaultViewSettings, type LightSettings, type ViewSettings } from '../../../src/shelves/viewSettings'
import { CAMERA_DISTANCE, CAMERA_Y, FOV_DEG, VISIBLE_HEIGHT, computeMetrics } from '../../../src/shelf3d/metrics'
import { buildRows } from '../../../src/shelf3d/rowPlacement'

const Shelf3D = defineAsyncComponent(() => import('../../../src/shelf3d/Shelf3D.vue'))
const query = new URLSearchParams(location.search)
const live = query.has('live')
// ?books=N seeds N books instead of ten.
const seeded = Math.max(0, Number(query.get('books') ?? 10) || 0)
type Book = PlacedBook & { coverScale: number }
const books = shallowRef<Book[]>(
  Array.from({ length: seeded }, (_, i) => ({
    id: `b${i}`,
    title: `书 ${i + 1}`,
    order: i,
    coverScale: 1,
    manualLayout: null,
    manualColumnIndex: null,
    manualRowIndex: null,
    manualXRatio: null,
    updatedAt: 0,
  })),
)
// Live mode starts with what the shelf reports for the test viewports, so the
// first layout is already the final one.
const capacity = ref(live ? 4 : 2)
const rowCount = ref(live ? 4 : 1)
const viewSettings = defaultViewSettings()
const pageCap = computed(() => pageCapacity('double', capacity.value || 4, rowCount.value || 1))
// Fixed mode: four slots per page, so ten books fill three pages.
const extraPages = ref(0)
const columns = computed(() => buildHorizontalPages(books.value, undefined, extraPages.value, pageCap.value, capacity.value || 4))

const w = window as unknown as Record<string, unknown>
w.__selected = []
w.__placed = []
w.__createdPages = 0
w.__capacity = () => ({ capacity: capacity.value, rows: rowCount.value, pageCapacity: pageCap.value })
// Settings the shelf is handed (every render hands over a fresh copy, as a parent may).
const props = shallowRef({ theme: 'ember-oak', view: viewSettings, light: defaultLightSettings() })
w.__setProps = (patch: { theme?: string; view?: Partial<ViewSettings>; light?: Partial<LightSettings> }) => {
  const p = props.value
  props.value = { theme: patch.theme ?? p.theme, view: { ...p.view, ...patch.view }, light: { ...p.light, ...patch.light } }
}

function onPlace(placements: BookPlacement[], anchor: string) {
  const result = placeBooks({
    books: books.value,
    placements,
    anchorId: anchor,
    storedExtra: 0,
    requestedPageCount: columns.value.length,
    capacity: pageCap.value,
    rowCapacity: capacity.value || 4,
    layout: 'double',
    now: Date.now(),
  })
  ;(w.__placed as unknown[]).push({
    placements,
    anchor,
    orders: result ? Object.fromEntries(result.books.map((b) => [b.id, b.order])) : null,
  })
  if (live && result) books.value = result.books
}

// Screen point (client px) of a row's nominal book centre, from the same
// metrics and camera the shelf uses (page 0 shown, no orbit).
w.__rowPoint = (readingIndex: number, xFraction = 0.5) => {
  const el = document.querySelector('.shelf3d-canvas') as HTMLCanvasElement
  const r = el.getBoundingClientRect()
  const aspect = r.width / r.height
  const m = computeMetrics({
    viewWidth: VISIBLE_HEIGHT * aspect,
    viewHeight: VISIBLE_HEIGHT,
    pageCount: columns.value.length,
    layout: 'double',
    view: viewSettings,
    compact: r.width <= 760,
  })
  const row = buildRows(m).find((x) => x.orderIndex === readingIndex)!
  const e = Math.max(0, m.totalWidth - m.horizontalPageWidth)
  const camera = new THREE.PerspectiveCamera(FOV_DEG, aspect, 0.1, 120)
  camera.position.set(0, CAMERA_Y, CAMERA_DISTANCE)
  camera.lookAt(0, CAMERA_Y, 0)
  camera.updateMatrixWorld()
  const p = new THREE.Vector3(row.leftX + (row.rightX - row.leftX) * xFraction + e / 2, row.bookCenterY, -0.06).project(camera)
  return { x: r.left + ((p.x + 1) / 2) * r.width, y: r.top + ((1 - p.y) / 2) * r.height }
}

createApp({
  setup() {
    const shelf = ref<unknown>(null)
    w.__shelf = shelf
    return () =>
      h(Shelf3D, {
        ref: shelf,
        columns: columns.value,
        theme: themeById(props.value.theme),
        layout: 'double',
        viewSettings: { ...props.value.view },
        lightSettings: { ...props.value.light },
        onSelect: (id: string) => (w.__selected as string[]).push(id),
        onBookContextmenu: (p: unknown) => {
          w.__menu = p
        },
        onPlaceBooks: onPlace,
        onCreateHorizontalPage: () => {
          w.__createdPages = (w.__createdPages as number) + 1
          if (live) extraPages.value++
        },
        onRowCapacity: (n: number) => {
          if (live) capacity.value = n
        },
        onRowCount: (n: number) => {
          if (live) rowCount.value = n
        },
      })
  },
}).mount('#app')
w.__labReady = true
