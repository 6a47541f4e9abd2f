// Test page: the 3D shelf alone, loaded lazily, with ten seeded books on three pages.
import { createApp, defineAsyncComponent, h } from 'vue'
import { buildHorizontalPages } from '../../../src/shelves/pagedLayout'
import { themeById } from '../../../src/shelves/themes'

const Shelf3D = defineAsyncComponent(() => import('../../../src/shelf3d/Shelf3D.vue'))
const books = Array.from({ length: 10 }, (_, i) => ({ id: `b${i}`, title: `书 ${i + 1}`, order: i, coverScale: 1 }))
// Four slots per page: ten books fill three pages.
const columns = buildHorizontalPages(books, undefined, 0, 4, 2)
const w = window as unknown as Record<string, unknown>
w.__selected = []
createApp({
  render: () => h(Shelf3D, {
    columns, theme: themeById('ember-oak'), layout: 'double', rowCapacity: 2, visibleRows: 1,
    onSelect: (id: string) => (w.__selected as string[]).push(id),
  }),
}).mount('#app')
w.__labReady = true
