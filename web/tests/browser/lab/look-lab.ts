// Test page: the shelf's look alone (room, boards, ropes, books, covers),
// driven by hand so a test can switch themes and count GPU resources.
import { createShelfLook } from '../../../src/shelf3d/look/shelfLook'
import { coverWorkStats } from '../../../src/shelf3d/look/bookVisuals'
import { themeById } from '../../../src/shelves/themes'
import { defaultLightSettings, defaultViewSettings, normalizeViewSettings } from '../../../src/shelves/viewSettings'

const canvas = document.getElementById('c') as HTMLCanvasElement
const look = createShelfLook(canvas, { theme: themeById('ember-oak'), view: defaultViewSettings(), light: defaultLightSettings() })
look.setSize(innerWidth, innerHeight)
const W = look.visibleHeight * look.camera.aspect
const rows = [1.2, -1.9]
const backdrop = look.backdrops({ width: Math.max(W + 18, 80), top: 0.15 + look.visibleHeight / 2 + 4, bottom: -10 })
look.scene.add(backdrop)
const tiny = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAYAAACp8Z5+AAAAEklEQVR4nGM4YWPzHxkzkC4AAME4I/F4m3AdAAAAAElFTkSuQmCC'
const svg = `data:image/svg+xml;charset=utf-8,${encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="300" height="400"><rect width="300" height="400" fill="#2a6"/><circle cx="150" cy="200" r="90" fill="#fe4"/></svg>')}`
const visuals: ReturnType<typeof look.book>[] = []
let n = 0
for (const y of rows) {
  for (const cx of [-W / 4, W / 4]) {
    const b = look.board({
      width: W / 2 - 1,
      thickness: 0.18,
      rowSpacing: 3.05,
      compact: false,
      ropes: true,
      ropeRadius: 0.02,
      ropeClearance: 0.066,
    })
    b.position.set(cx, y, -0.08)
    look.scene.add(b)
    let x = cx - W / 4 + 1.2
    for (let i = 0; i < 2; i++, n++) {
      const h = 2.0
      const w = h * (n % 3 === 0 ? 0.75 : 0.7)
      const card = {
        id: `b${n}`,
        title: n % 2 ? `第 ${n} 本很长的书名用于测试逐字换行的效果以及截断规则是否正确处理超出长度的标题文字` : `Book ${n}`,
        author: n % 3 ? '作者' : '',
        pageCount: 100 + n * 10,
        category: '小说',
        order: n,
        coverUrl: n === 7 ? '/missing-cover.png' : n % 4 === 1 ? svg : n % 4 === 2 ? tiny : '',
      }
      const v = look.book(card, w, h, 0.22, 1)
      v.group.position.set(x + w / 2, y + 0.09 + h / 2, -0.06)
      v.group.rotation.y = (((n % 5) * 1.15 - 2.3) * Math.PI) / 180
      look.scene.add(v.group)
      visuals.push(v)
      x += w + 0.42
    }
  }
}
const shown = new Map(visuals.map((v, i) => [`b${i}`, v.coverUrl]))
look.layoutDone({ totalWidth: W, backdropHeight: 30, shadowHalfHeight: 12, backdropTop: 12, backdropBottom: -10 }, shown)

let last = performance.now()
let spotlight = 0
const w = window as unknown as Record<string, unknown>
function tick(now: number) {
  requestAnimationFrame(tick)
  look.frame({ elapsedMs: now - last, spotlightBlend: spotlight, pageOffsetX: 0, layoutVersion: 1 })
  last = now
  look.render()
}
requestAnimationFrame(tick)
w.__look = {
  setTheme: (id: string) => look.setTheme(themeById(id)),
  setView: (v: Record<string, unknown>) => look.setViewSettings(normalizeViewSettings({ ...defaultViewSettings(), ...v })),
  spotlight: (s: number) => {
    spotlight = s
    visuals.forEach((v, i) => v.setCoverBrightness(i === 0 ? 1.18 : 0.06))
  },
  glow: () => {
    visuals[0].setGlow(0.3)
    visuals[1].setGlow(0.16)
  },
  kinds: () => visuals.map((v) => (v as unknown as { coverKind: string }).coverKind),
  info: () => ({
    ...look.renderer.info.memory,
    exposure: look.renderer.toneMappingExposure,
    programs: look.renderer.info.programs?.length ?? 0,
    stats: { ...coverWorkStats },
  }),
  prune: () => look.layoutDone({ totalWidth: W, backdropHeight: 30, shadowHalfHeight: 12, backdropTop: 12, backdropBottom: -10 }, shown),
  dispose: () => {
    look.dispose()
    return { ...look.renderer.info.memory }
  },
}
w.__labReady = true
