// The 3D shelf's state in one place. The controller creates it once; the parts
// (scene, layout, highlights, pointer, drag, frame, watchers) are plain
// functions that take it as their first argument, so no part keeps state of
// its own and every change is visible to the others on the next frame.
import { computed, ref, type ComputedRef, type Ref } from 'vue'
import type * as THREE from 'three'
import { normalizeLightSettings, normalizeViewSettings, type LightSettings, type ViewSettings } from '../shelves/viewSettings'
import { scrollRange } from './paging'
import type { ShelfLook } from './look/shelfLook'
import type { ShelfMetrics } from './metrics'
import type { ShelfRow } from './rowPlacement'
import { EdgePageRequest, type PreviewSpot } from './dragModel'
import type { Vec3 } from './bookMotion'
import type { Shelf3DEmit, Shelf3DProps } from './shelfTypes'
import { FrameLoop, type FrameStep } from './frameLoop'
import { ShelfScroll } from './shelfScroll'
import { OrbitCamera } from './orbitCamera'
import { createShelfPicking } from './shelfPicking'
import { ShelfBoards } from './shelfBoards'
import type { BookState } from './shelfBooks'
import type { Tooltip } from './shelfTooltip'
import { HopOverlay } from './hopOverlay'

export type PointerMode = 'idle' | 'press' | 'drag' | 'pan' | 'orbit'

export interface PanGesture {
  startX: number
  startScroll: number
  startPage: number
  lastX: number
  lastAt: number
  velocity: number
  moved: boolean
}

export interface ShelfState {
  readonly props: Shelf3DProps
  readonly emit: Shelf3DEmit

  // What the view binds.
  readonly shell: Ref<HTMLElement | null>
  readonly canvas: Ref<HTMLCanvasElement | null>
  /** Where the hopping books' pictures are laid over the canvas. */
  readonly hopHost: Ref<HTMLElement | null>
  readonly toast: Ref<string>
  readonly currentPage: Ref<number>
  readonly hoverBook: Ref<boolean>
  readonly dragging: Ref<boolean>
  readonly orbiting: Ref<boolean>
  readonly tooltip: Ref<Tooltip | null>
  readonly pageCount: ComputedRef<number>
  readonly view: ComputedRef<ViewSettings>
  readonly light: ComputedRef<LightSettings>
  readonly compact: Ref<boolean>
  readonly reducedMotion: Ref<boolean>

  // The scene and what is laid out in it.
  look: ShelfLook | null
  shelfGroup: THREE.Group | null
  readonly boards: ShelfBoards
  readonly books: Map<string, BookState>
  rows: ShelfRow[]
  metrics: ShelfMetrics | null
  layoutVersion: number
  lastGeometryKey: string
  lastStructureKey: string
  lastPageCount: number
  geometryChangedAt: number
  reportedCapacity: number
  reportedRows: number
  paused: boolean
  toastTimer: ReturnType<typeof setTimeout> | undefined

  // Layout requests and their holds.
  layoutRequestedAt: number | null
  layoutForced: boolean
  layoutPending: boolean
  dropSettleUntil: number
  dropEchoUntil: number
  expectDropEcho: boolean
  pendingSnap: number | null
  snapToAddedPage: boolean
  addedPageFrom: number

  // Highlights, spotlight, flash.
  spotlightId: string
  spotlightOn: boolean
  spotlightBlend: number
  flashIds: string[]
  flashStart: number
  readonly hops: HopOverlay

  // Pointer modes.
  mode: PointerMode
  hoveredId: string
  pointerClient: { x: number; y: number }
  pressStart: { x: number; y: number }
  pressBookId: string
  grabOffset: { x: number; y: number }
  dragPos: Vec3
  dragTarget: PreviewSpot | null
  suppressClick: boolean
  contextBookId: string
  hoverNextFrame: boolean
  readonly edgeRequest: EdgePageRequest
  pan: PanGesture
  readonly orbit: OrbitCamera
  autoReportTimer: ReturnType<typeof setTimeout> | undefined
  lastAutoReportAt: number
  resizeLayoutTimer: ReturnType<typeof setTimeout> | undefined
  restoreTimer: ReturnType<typeof setTimeout> | undefined
  viewportSize: { w: number; h: number; dpr: number }

  // Helpers bound to this state.
  readonly loop: FrameLoop
  readonly wake: () => void
  readonly scroll: ShelfScroll
  readonly bookAt: (clientX: number, clientY: number) => string
  readonly planeHit: (clientX: number, clientY: number, depth: number) => { x: number; y: number } | null
}

/** A fresh shelf state; `frame` is the frame loop's step (it gets this state from its caller). */
export function createShelfState(props: Shelf3DProps, emit: Shelf3DEmit, frame: FrameStep): ShelfState {
  const shell = ref<HTMLElement | null>(null)
  const canvas = ref<HTMLCanvasElement | null>(null)
  const currentPage = ref(0)
  const reducedMotion = ref(false)
  const pageCount = computed(() => Math.max(1, props.columns.length))
  const loop = new FrameLoop(frame)
  const wake = loop.wake
  const s: ShelfState = {
    props,
    emit,
    shell,
    canvas,
    hopHost: ref<HTMLElement | null>(null),
    toast: ref(''),
    currentPage,
    hoverBook: ref(false),
    dragging: ref(false),
    orbiting: ref(false),
    tooltip: ref<Tooltip | null>(null),
    pageCount,
    view: computed(() => normalizeViewSettings(props.viewSettings ?? {})),
    light: computed(() => normalizeLightSettings(props.lightSettings ?? {})),
    compact: ref(false),
    reducedMotion,

    look: null,
    shelfGroup: null,
    boards: new ShelfBoards(),
    books: new Map<string, BookState>(),
    rows: [],
    metrics: null,
    layoutVersion: 0,
    lastGeometryKey: '',
    lastStructureKey: '',
    lastPageCount: 0,
    geometryChangedAt: 0,
    reportedCapacity: 0,
    reportedRows: 0,
    paused: false,
    toastTimer: undefined,

    layoutRequestedAt: null,
    layoutForced: false,
    layoutPending: false,
    dropSettleUntil: 0,
    dropEchoUntil: 0,
    expectDropEcho: false,
    pendingSnap: null,
    snapToAddedPage: false,
    addedPageFrom: 0,

    spotlightId: '',
    spotlightOn: false,
    spotlightBlend: 0,
    flashIds: [],
    flashStart: 0,
    hops: new HopOverlay(),

    mode: 'idle',
    hoveredId: '',
    pointerClient: { x: 0, y: 0 },
    pressStart: { x: 0, y: 0 },
    pressBookId: '',
    grabOffset: { x: 0, y: 0 },
    dragPos: { x: 0, y: 0, z: 0 },
    dragTarget: null,
    suppressClick: false,
    contextBookId: '',
    hoverNextFrame: false,
    edgeRequest: new EdgePageRequest(),
    pan: { startX: 0, startScroll: 0, startPage: 0, lastX: 0, lastAt: 0, velocity: 0, moved: false },
    orbit: new OrbitCamera(),
    autoReportTimer: undefined,
    lastAutoReportAt: -Infinity,
    resizeLayoutTimer: undefined,
    restoreTimer: undefined,
    viewportSize: { w: 0, h: 0, dpr: 0 },

    loop,
    wake,
    scroll: new ShelfScroll({
      shell: () => shell.value,
      pageCount: () => pageCount.value,
      metrics: () => s.metrics,
      reducedMotion: () => reducedMotion.value,
      currentPage,
      wake,
    }),
    ...createShelfPicking({
      canvas: () => canvas.value,
      camera: () => s.look?.camera ?? null,
      group: () => s.shelfGroup,
      hasBook: (id) => s.books.has(id),
      offsetX: () => s.scroll.offset,
    }),
  }
  return s
}

export const now = () => performance.now()
export const shellWidth = (s: ShelfState) => s.shell.value?.clientWidth ?? 0
export const range = (s: ShelfState) => scrollRange(s.pageCount.value, shellWidth(s))
// A shell under 320 × 200 keeps the layout pending.
export const shellFits = (s: ShelfState) => shellWidth(s) >= 320 && (s.shell.value?.clientHeight ?? 0) >= 200
export const goToPage = (s: ShelfState, index: number, jump = false) => s.scroll.goToPage(index, jump)

/** Puts hopping books shown over the canvas back into the scene; the caller draws it. */
export function endHops(s: ShelfState): void {
  s.hops.end(s.look, s.hopHost.value)
}

export function showToast(s: ShelfState, text: string, ms: number, force = true): void {
  if (!force && s.toast.value) return
  s.toast.value = text
  clearTimeout(s.toastTimer)
  s.toastTimer = setTimeout(() => {
    s.toast.value = ''
  }, ms)
}
