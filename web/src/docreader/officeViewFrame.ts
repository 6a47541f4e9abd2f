// The sandboxed page that shows one Office book: a Word document as a
// scrolling column of pages, a PowerPoint presentation as a slide show. It has
// no access to the studio page; the bytes and commands come in by message, and
// only plain numbers and key names go back. The view state (slide, zoom, pan,
// scroll) lives here, where the pointer input lands.
import * as pptxPreview from 'pptx-preview'
import * as R from './docReaderRules'
import type { FrameCommand } from './officeViewProtocol'
import { createWordView } from './frameWordView'
import { EFFECT_RESET_AFTER, playPageEffect, prepareLayer, resetLayer, slideTransition } from './slideEffects'
import { createSlideStage } from './slideStage'
import { attachSwipe } from './slideSwipe'
import { createWheelZoomGather } from './wheelZoomGather'
import { ENTITY_REFUSED, entityRefusals, installXmlEntityGuard } from '../shared/xmlEntityGuard'

// The previews parse every XML part of the book with this page's parser: none with entity
// declarations reaches it. A refusal is reported as such, whatever the library made of the error.
installXmlEntityGuard()

interface Previewer {
  preview: (b: ArrayBuffer) => Promise<{ slides?: unknown[] } | undefined>
  slideCount?: number
  renderSingleSlide: (i: number) => void
  pptx?: { width?: number; height?: number }
  destroy?: () => void
}

const post = (msg: Record<string, unknown>) => window.parent.postMessage({ ...msg, kind: `qv-docview-${String(msg.type)}` }, '*')
const nextFrame = () => new Promise<void>((r) => requestAnimationFrame(() => r()))

const css = document.createElement('style')
css.textContent = `html,body{margin:0;height:100%;overflow:hidden;background:transparent}
#word{position:absolute;inset:0;overflow:auto;background:gray}#word-fit{margin:0 auto;overflow:hidden}#word-body{transform-origin:top left}#word-body>.docx-wrapper{padding-left:0;padding-right:0;background:transparent}
#viewport{position:absolute;inset:0;overflow:hidden;display:none;touch-action:none;user-select:none}
#stage{position:absolute;left:50%;top:50%;width:960px;height:var(--ppt-canvas-height,540px);margin-left:-480px;margin-top:calc(var(--ppt-canvas-height,540px)/-2);transform-origin:center;background:#fff;box-shadow:0 12px 40px rgba(0,0,0,.35)}
#slides{width:960px;height:100%;overflow:hidden}
#viewport *{user-select:none;-webkit-user-select:none}
.pptx-preview-wrapper-next,.pptx-preview-wrapper-pagination{display:none!important}#fx{position:absolute;inset:0;pointer-events:none}`
document.head.appendChild(css)
document.body.innerHTML =
  '<div id="word"><div id="word-fit"><div id="word-body"></div></div></div><div id="viewport"><div id="stage"><div id="slides"></div></div><div id="fx"></div></div>'
const word = document.getElementById('word')!
const wordBody = document.getElementById('word-body')!
const viewport = document.getElementById('viewport')!
const stage = document.getElementById('stage')!
const slides = document.getElementById('slides')!
const fx = document.getElementById('fx')!
const wordView = createWordView(word, wordBody, post)

const s = {
  format: '' as '' | 'docx' | 'pptx',
  previewer: null as Previewer | null,
  count: 0,
  index: 0,
  slideHeight: R.BASE_SLIDE_HEIGHT,
  fit: 1,
  zoom: 1,
  panX: 0,
  panY: 0,
  effect: 'slide',
  token: 0,
  quietUntil: 0,
  lastWheelTurn: 0,
  swipeStart: 0,
  swipeToken: 0,
  clickTimer: 0 as ReturnType<typeof setTimeout> | 0,
  lastClick: null as { t: number; x: number; y: number } | null,
  undo: null as { index: number; t: number } | null,
}

// ---- slide geometry and zoom (the stage stays at the base width; the transform fits it) ----
const view = createSlideStage(s, { viewport, stage, sizedToFit: false, onZoom: (zoom) => post({ type: 'zoom', zoom }) })
const { setZoom, centreOffset } = view
function refit() {
  if (s.format !== 'pptx') return
  view.refit()
  view.apply()
}

// ---- slide changes with the chosen effect ----
const layer = { viewport, stage, fx }
function snapshot(): HTMLElement {
  const rect = stage.getBoundingClientRect()
  const box = document.createElement('div')
  box.style.cssText = `position:absolute;left:${rect.left}px;top:${rect.top}px;width:${rect.width}px;height:${rect.height}px;overflow:hidden;background:#fff`
  const clone = slides.cloneNode(true) as HTMLElement
  clone.style.cssText = `width:960px;height:${s.slideHeight}px;transform:scale(${rect.width / R.BASE_SLIDE_WIDTH});transform-origin:0 0`
  box.appendChild(clone)
  fx.appendChild(box)
  return box
}
function finishEffects() {
  s.token += 1
  resetLayer(layer)
  view.apply()
}
function renderSlide(i: number): boolean {
  try {
    s.previewer?.renderSingleSlide(i)
    s.index = i
    post({ type: 'slide', index: i, count: s.count })
    return true
  } catch {
    return false
  }
}
async function goTo(target: number, direction: 1 | -1) {
  if (!s.count) return
  finishEffects()
  target = R.wrapIndex(target, s.count)
  const t = slideTransition(s.effect, direction, stage)
  const snap = t && t.effect !== 'none' ? snapshot() : null
  if (!renderSlide(target) || !t || !snap) return void fx.replaceChildren()
  const token = s.token
  if (!(await playPageEffect(layer, t, snap, () => token === s.token))) return
  setTimeout(() => token === s.token && finishEffects(), t.duration + EFFECT_RESET_AFTER)
}
const step = (d: 1 | -1) => goTo(s.index + d, d)
function jump(target: number) {
  const d = R.jumpDirection(s.index, target, s.count)
  if (d) void goTo(target, d)
}

// ---- swipe (the shared tracker) and pan ----
const swipe = attachSwipe({
  viewport,
  stage,
  canSwipe: () => s.zoom <= 1 && s.count > 0,
  begin(direction) {
    finishEffects()
    s.swipeStart = s.index
    s.swipeToken = s.token
    const transition = slideTransition(s.effect, direction, stage)
    const snap = transition && transition.effect !== 'none' ? snapshot() : null
    renderSlide(R.wrapIndex(s.swipeStart + direction, s.count))
    if (!transition || !snap) return { transition: null, snapshot: null }
    prepareLayer(layer, transition)
    return { transition, snapshot: snap }
  },
  settle(stands) {
    // A page change started meanwhile (a key, autoplay) has taken over.
    if (s.swipeToken !== s.token) return
    finishEffects()
    if (!stands) renderSlide(s.swipeStart)
  },
  quiet: () => (s.quietUntil = performance.now() + R.AFTER_DRAG_QUIET),
})
let pan: { id: number; x0: number; y0: number; px: number; py: number; dragged: boolean } | null = null

viewport.addEventListener('pointerdown', (e) => {
  if (e.pointerType === 'mouse' && e.button !== 0) return
  if (s.zoom > 1) pan = { id: e.pointerId, x0: e.clientX, y0: e.clientY, px: s.panX, py: s.panY, dragged: false }
  try {
    viewport.setPointerCapture(e.pointerId)
  } catch {
    /* capture is a nicety */
  }
})
viewport.addEventListener('pointermove', (e) => {
  if (pan?.id === e.pointerId) {
    const dx = e.clientX - pan.x0
    const dy = e.clientY - pan.y0
    if (Math.abs(dx) > R.DRAG_DISTANCE || Math.abs(dy) > R.DRAG_DISTANCE) pan.dragged = true
    s.panX = pan.px + dx
    s.panY = pan.py + dy
    view.clampPans()
    view.apply()
  }
})
const release = (e: PointerEvent) => {
  if (pan?.id === e.pointerId) {
    if (pan.dragged) s.quietUntil = performance.now() + R.AFTER_DRAG_QUIET
    pan = null
  }
}
viewport.addEventListener('pointerup', release)
viewport.addEventListener('pointercancel', release)

viewport.addEventListener('click', (e) => {
  if (performance.now() < s.quietUntil || !s.count) return
  const prev = s.lastClick
  const now = performance.now()
  s.lastClick = { t: now, x: e.clientX, y: e.clientY }
  if (
    prev &&
    now - prev.t <= R.CLICK_DELAY &&
    Math.abs(e.clientX - prev.x) <= R.DOUBLE_CLICK_DISTANCE &&
    Math.abs(e.clientY - prev.y) <= R.DOUBLE_CLICK_DISTANCE
  ) {
    clearTimeout(s.clickTimer)
    return
  }
  if (s.zoom > 1) return
  const before = s.index
  clearTimeout(s.clickTimer)
  s.clickTimer = setTimeout(() => {
    s.undo = { index: before, t: performance.now() }
    void step(1)
  }, R.CLICK_DELAY)
})
viewport.addEventListener('dblclick', (e) => {
  if (performance.now() < s.quietUntil || !s.count) return
  clearTimeout(s.clickTimer)
  if (s.undo && performance.now() - s.undo.t <= R.DOUBLE_CLICK_UNDO_WINDOW && s.undo.index !== s.index) {
    finishEffects()
    renderSlide(s.undo.index)
  }
  s.undo = null
  if (s.zoom > 1) setZoom(1)
  else setZoom(R.DOUBLE_CLICK_ZOOM, 230, centreOffset(e))
})
const wheelZoom = createWheelZoomGather<{ x: number; y: number }>({
  zoom: () => s.zoom,
  apply(z, at) {
    if (z.snapped) {
      s.panX = s.panY = 0
      s.zoom = 1
      refit()
    } else setZoom(z.zoom, 130, at)
  },
})
viewport.addEventListener(
  'wheel',
  (e) => {
    e.preventDefault()
    if (swipe.active() || pan || !s.count) return
    const amount = R.wheelAmount(e.deltaX, e.deltaY, e.deltaMode)
    if (s.zoom > 1) return wheelZoom.add(amount, centreOffset(e))
    const d = R.wheelTurn(amount, performance.now(), s.lastWheelTurn)
    if (d) {
      s.lastWheelTurn = performance.now()
      void step(d)
    }
  },
  { passive: false },
)

// ---- loading ----
async function load(cmd: Extract<FrameCommand, { op: 'load' }>, refusedBefore: number) {
  const checkRefusals = () => {
    if (entityRefusals() > refusedBefore) throw new Error(ENTITY_REFUSED)
  }
  s.format = cmd.format
  s.effect = cmd.effect
  word.style.display = cmd.format === 'docx' ? '' : 'none'
  viewport.style.display = cmd.format === 'pptx' ? 'block' : 'none'
  if (cmd.format === 'docx') {
    await wordView.render(cmd.bytes, cmd.scrollFraction)
    checkRefusals()
    post({ type: 'loaded', count: 0 })
    return
  }
  const mod = pptxPreview as unknown as Record<string, unknown> & { default?: Record<string, unknown> }
  const init = (mod.init ?? mod.default?.init) as ((el: HTMLElement, o: object) => Previewer) | undefined
  if (typeof init !== 'function') throw new Error('PowerPoint 预览引擎加载失败。')
  const p = init(slides, { width: 960, height: 540, mode: 'slide' })
  s.previewer = p
  const answer = await p.preview(cmd.bytes)
  checkRefusals()
  s.count = p.slideCount || answer?.slides?.length || 0
  if (!s.count) throw new Error('演示文稿中没有可显示的幻灯片。')
  const w = p.pptx?.width ?? 0
  const h = p.pptx?.height ?? 0
  if (w > 0 && h > 0) s.slideHeight = (R.BASE_SLIDE_WIDTH * h) / w
  stage.style.setProperty('--ppt-canvas-height', `${s.slideHeight}px`)
  const start = cmd.slide >= 0 && cmd.slide < s.count ? cmd.slide : 0
  if (start) p.renderSingleSlide(start)
  s.index = start
  await nextFrame()
  refit()
  post({ type: 'loaded', count: s.count, index: start })
}

window.addEventListener('resize', () => (s.format === 'pptx' ? refit() : wordView.resize()))
window.addEventListener('keydown', (e) => {
  const t = e.target as HTMLElement | null
  if (t?.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(t?.tagName ?? '')) return
  if (
    ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'PageUp', 'PageDown', 'Home', 'End', ' ', 'Backspace'].includes(e.key) &&
    s.format === 'pptx'
  )
    e.preventDefault()
  post({ type: 'key', key: e.key, shift: e.shiftKey })
})
window.addEventListener('message', (event: MessageEvent) => {
  if (event.source !== window.parent) return
  const cmd = event.data as FrameCommand
  if (!cmd || cmd.kind !== 'qv-docview') return
  switch (cmd.op) {
    case 'load':
      if (cmd.bytes instanceof ArrayBuffer && !s.format) {
        const refusedBefore = entityRefusals()
        load(cmd, refusedBefore).catch((e: unknown) =>
          post({
            type: 'error',
            message: entityRefusals() > refusedBefore ? ENTITY_REFUSED : String((e as Error)?.message || '文档无法打开。'),
          }),
        )
      }
      break
    case 'step':
      void step(cmd.direction)
      break
    case 'jump':
      jump(cmd.index)
      break
    case 'zoom':
      if (!s.count) break
      if (cmd.value !== 'fit') setZoom(R.buttonZoom(s.zoom, cmd.value))
      else {
        s.panX = s.panY = 0
        setZoom(1)
        refit()
      }
      break
    case 'effect':
      s.effect = cmd.effect
      break
    case 'word-zoom':
      wordView.zoom(cmd.value)
      break
  }
})
post({ type: 'ready' })
