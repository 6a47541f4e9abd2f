// The scene layers of the drawing kit: the layer kinds, the stack that builds
// them for the window size, and effects drawn entirely by a stack. A plain page
// script, loaded after canvas-bg.shapes.js; it adds `layerKinds`, `LayerStack`
// and `layeredSystem` to `CanvasBgCore.kit`.
;(function (root) {
  'use strict'

  const kit = root.CanvasBgCore.kit
  const { rand, list, pick, viewport, rgba, css, verticalGradient, glowDisc, drawShape } = kit
  const TAU = Math.PI * 2

  // A layer kind builds its state for the window size, advances it, draws it
  // and optionally sheds elements. Scenes and the larger effects stack them.

  function items(count, make) {
    const out = []
    for (let i = 0; i < count; i += 1) out.push(make(i))
    return out
  }

  const layerKinds = {
    sky: {
      draw(ctx, s, l, w, h) {
        ctx.fillStyle = verticalGradient(ctx, (l.from || 0) * h, (l.to || 1) * h, l.colors)
        ctx.fillRect(0, (l.from || 0) * h, w, ((l.to || 1) - (l.from || 0)) * h)
      },
    },
    body: {
      draw(ctx, s, l, w, h, t) {
        const x = l.x * w
        const y = l.y * h
        const r = l.size || 40
        if (l.glow !== false) glowDisc(ctx, x, y, r * 3, l.glowColor || l.color, 0.35 + Math.sin(t * 0.8) * 0.05)
        drawShape(ctx, l.shape || 'dot', x, y, r, l.color, t)
        if (l.crescent) {
          ctx.fillStyle = css(l.crescent)
          ctx.beginPath()
          ctx.arc(x + r * 0.4, y - r * 0.2, r * 0.9, 0, TAU)
          ctx.fill()
        }
      },
    },
    stars: {
      build: (l, w, h, n) =>
        items(n, () => ({ x: Math.random() * w, y: Math.random() * h * (l.top || 0.6), r: rand(0.5, 1.8), p: Math.random() * TAU })),
      draw(ctx, s, l, w, h, t) {
        ctx.fillStyle = css(l.color || '#ffffff')
        for (const st of s) {
          ctx.globalAlpha = 0.35 + 0.65 * Math.abs(Math.sin(t * (l.twinkle || 1.5) + st.p))
          ctx.beginPath()
          ctx.arc(st.x, st.y, st.r, 0, TAU)
          ctx.fill()
        }
        ctx.globalAlpha = 1
      },
    },
    clouds: {
      build: (l, w, h, n) =>
        items(n, () => ({
          x: Math.random() * w,
          y: h * rand(l.yMin ?? 0.05, l.yMax ?? 0.4),
          k: rand(0.6, 1.4) * (l.scale || 1),
          v: rand(0.5, 1),
        })),
      update(s, l, dt, w) {
        for (const c of s) {
          c.x += (l.speed ?? 0.2) * c.v * dt * 0.06
          if (c.x - 120 * c.k > w) c.x = -120 * c.k
        }
      },
      draw(ctx, s, l) {
        ctx.fillStyle = rgba(l.color || '#ffffff', l.alpha ?? 0.75)
        for (const c of s) {
          ctx.beginPath()
          for (const [dx, dy, r] of [
            [0, 0, 30],
            [30, -12, 36],
            [64, 0, 30],
            [34, 12, 28],
          ]) {
            ctx.moveTo(c.x + (dx + r) * c.k, c.y + dy * c.k)
            ctx.arc(c.x + dx * c.k, c.y + dy * c.k, r * c.k, 0, TAU)
          }
          ctx.fill()
        }
      },
    },
    hills: {
      build: (l, w, h) => {
        const n = l.peaks || 6
        return items(n + 1, (i) => ({ x: (w / n) * i, y: h * (l.base ?? 0.7) - rand(0.3, 1) * (l.height ?? 0.18) * h }))
      },
      draw(ctx, s, l, w, h) {
        ctx.fillStyle = Array.isArray(l.color)
          ? verticalGradient(ctx, h * ((l.base ?? 0.7) - (l.height ?? 0.18)), h, l.color)
          : css(l.color)
        ctx.beginPath()
        ctx.moveTo(0, h)
        ctx.lineTo(s[0].x, s[0].y)
        for (let i = 1; i < s.length; i += 1) {
          const mx = (s[i - 1].x + s[i].x) / 2
          ctx.bezierCurveTo(mx, s[i - 1].y, mx, s[i].y, s[i].x, s[i].y)
        }
        ctx.lineTo(w, h)
        ctx.closePath()
        ctx.fill()
      },
    },
    water: {
      draw(ctx, s, l, w, h, t) {
        const top = h * l.from
        ctx.fillStyle = verticalGradient(ctx, top, h, l.colors || ['#4fc3f7', '#01579b'])
        ctx.fillRect(0, top, w, h - top)
        ctx.strokeStyle = rgba(l.line || '#ffffff', 0.25)
        ctx.lineWidth = 1.5
        for (let k = 0; k < (l.lines ?? 5); k += 1) {
          const y = top + (h - top) * ((k + 0.5) / (l.lines ?? 5))
          ctx.beginPath()
          for (let x = 0; x <= w; x += 20) ctx.lineTo(x, y + Math.sin(x * 0.02 + t * 1.5 + k) * 3)
          ctx.stroke()
        }
      },
    },
    // Falling (dir 1) or rising (dir -1) elements that sway, turn and wrap.
    drift: {
      build: (l, w, h, n) =>
        items(n, () => ({
          x: Math.random() * w,
          y: Math.random() * h,
          s: rand(l.size?.[0] ?? 4, l.size?.[1] ?? 10),
          v: rand(l.speed?.[0] ?? 0.5, l.speed?.[1] ?? 1.5),
          p: Math.random() * TAU,
          rot: Math.random() * TAU,
          spin: rand(-0.02, 0.02) * (l.spin ?? 1),
          c: pick(list(l.colors, ['#ffffff'])),
          g: l.glyphs ? pick(l.glyphs) : undefined,
        })),
      update(s, l, dt, w, h) {
        const dir = l.dir ?? 1
        const yMin = (l.yMin ?? 0) * h
        const yMax = (l.yMax ?? 1) * h
        for (const e of s) {
          e.y += dir * e.v * dt * 0.06
          e.p += dt * 0.002
          e.x += Math.sin(e.p) * (l.sway ?? 0.5) + (l.wind ?? 0) * dt * 0.06
          e.rot += e.spin * dt * 0.06
          if (dir > 0 && e.y > yMax + 20) {
            e.y = yMin - 20
            e.x = Math.random() * w
          } else if (dir < 0 && e.y < yMin - 40) {
            e.y = yMax + 40
            e.x = Math.random() * w
          }
          if (e.x > w + 30) e.x = -30
          else if (e.x < -30) e.x = w + 30
        }
      },
      draw(ctx, s, l) {
        ctx.globalAlpha = l.alpha ?? 1
        for (const e of s) drawShape(ctx, l.shape, e.x, e.y, e.s, e.c, e.p, l.spin === 0 ? 0 : e.rot, e.g)
        ctx.globalAlpha = 1
      },
    },
    // Elements crossing the window horizontally, bobbing a little.
    cross: {
      build: (l, w, h, n) =>
        items(n, () => ({
          x: Math.random() * w,
          y: h * rand(l.yMin ?? 0.1, l.yMax ?? 0.4),
          s: rand(l.size?.[0] ?? 10, l.size?.[1] ?? 20),
          v: rand(l.speed?.[0] ?? 0.3, l.speed?.[1] ?? 0.8),
          p: Math.random() * TAU,
          c: pick(list(l.colors, ['#ffffff'])),
        })),
      update(s, l, dt, w) {
        const dir = l.dir ?? 1
        for (const e of s) {
          e.x += dir * e.v * dt * 0.06
          e.p += dt * (l.flap ?? 0.004)
          if (dir > 0 && e.x > w + e.s * 3) e.x = -e.s * 3
          if (dir < 0 && e.x < -e.s * 3) e.x = w + e.s * 3
        }
      },
      draw(ctx, s, l) {
        for (const e of s) {
          ctx.save()
          ctx.translate(e.x, e.y + Math.sin(e.p * 0.5) * (l.bob ?? 4))
          if ((l.dir ?? 1) < 0) ctx.scale(-1, 1)
          drawShape(ctx, l.shape, 0, 0, e.s, e.c, e.p, 0)
          ctx.restore()
        }
      },
    },
    // Wandering glowing dots (fireflies, sparks, light spots).
    glow: {
      build: (l, w, h, n) =>
        items(n, () => ({
          x: Math.random() * w,
          y: h * rand(l.yMin ?? 0.2, l.yMax ?? 0.9),
          a: Math.random() * TAU,
          p: Math.random() * TAU,
          s: rand(l.size?.[0] ?? 1.5, l.size?.[1] ?? 3),
        })),
      update(s, l, dt, w, h) {
        for (const e of s) {
          e.a += rand(-0.2, 0.2)
          e.x += Math.cos(e.a) * (l.speed ?? 0.4) * dt * 0.06
          e.y += Math.sin(e.a) * (l.speed ?? 0.4) * dt * 0.06 - (l.rise ?? 0) * dt * 0.06
          e.p += dt * 0.003
          if (e.x < 0) e.x = w
          if (e.x > w) e.x = 0
          if (e.y < h * (l.yMin ?? 0.2) - 20) e.y = h * (l.yMax ?? 0.9)
          if (e.y > h * (l.yMax ?? 0.9) + 20) e.y = h * (l.yMin ?? 0.2)
        }
      },
      draw(ctx, s, l) {
        for (const e of s) {
          const a = 0.3 + 0.7 * Math.abs(Math.sin(e.p))
          glowDisc(ctx, e.x, e.y, e.s * 4, l.color || '#ffeb3b', 0.45 * a)
          ctx.fillStyle = rgba(l.color || '#ffeb3b', a)
          ctx.beginPath()
          ctx.arc(e.x, e.y, e.s, 0, TAU)
          ctx.fill()
        }
      },
    },
    // Elements standing on a base line (trees, houses, windmills...).
    row: {
      build: (l, w, h, n) =>
        items(n, (i) => ({
          x: l.even ? ((i + 0.5) / n) * w : Math.random() * w,
          y: h * rand(l.yMin ?? 0.75, l.yMax ?? l.yMin ?? 0.75),
          s: rand(l.size?.[0] ?? 30, l.size?.[1] ?? 60) * (w < 768 ? 0.7 : 1),
          p: Math.random() * TAU,
          c: pick(list(l.colors, ['#2e7d32'])),
        })).sort((a, b) => a.y - b.y),
      update(s, l, dt) {
        for (const e of s) e.p += dt * (l.turn ?? 0.001)
      },
      draw(ctx, s, l) {
        for (const e of s) drawShape(ctx, l.shape, e.x, e.y, e.s, e.c, e.p, 0)
      },
    },
    rays: {
      draw(ctx, s, l, w, h, t) {
        ctx.globalCompositeOperation = 'lighter'
        const n = l.count || 5
        for (let i = 0; i < n; i += 1) {
          const x = ((i + 0.5) / n) * w + Math.sin(t * 0.3 + i) * 40
          const g = ctx.createLinearGradient(x, 0, x, h * (l.length ?? 0.8))
          g.addColorStop(0, rgba(l.color || '#ffffff', 0.12 + 0.05 * Math.sin(t + i)))
          g.addColorStop(1, rgba(l.color || '#ffffff', 0))
          ctx.fillStyle = g
          ctx.beginPath()
          ctx.moveTo(x - 20, 0)
          ctx.lineTo(x + 20, 0)
          ctx.lineTo(x + 120, h * (l.length ?? 0.8))
          ctx.lineTo(x - 60, h * (l.length ?? 0.8))
          ctx.fill()
        }
        ctx.globalCompositeOperation = 'source-over'
      },
    },
    rainbow: {
      draw(ctx, s, l, w, h) {
        const cols = ['#ff5252', '#ffab40', '#ffee58', '#66bb6a', '#42a5f5', '#7e57c2']
        const r = Math.min(w, h) * (l.radius ?? 0.5)
        ctx.lineWidth = r * 0.05
        ctx.globalAlpha = l.alpha ?? 0.45
        cols.forEach((c, i) => {
          ctx.strokeStyle = c
          ctx.beginPath()
          ctx.arc(w * (l.x ?? 0.5), h * (l.y ?? 0.75), r - i * ctx.lineWidth, Math.PI, TAU)
          ctx.stroke()
        })
        ctx.globalAlpha = 1
      },
    },
    mist: {
      build: (l, w, h, n) => items(n, () => ({ x: Math.random() * w, y: h * rand(l.yMin ?? 0.4, l.yMax ?? 0.9), r: rand(0.3, 0.6) * w })),
      update(s, l, dt, w) {
        for (const m of s) {
          m.x += (l.speed ?? 0.1) * dt * 0.06
          if (m.x - m.r > w) m.x = -m.r
        }
      },
      draw(ctx, s, l) {
        for (const m of s) {
          ctx.save()
          ctx.translate(m.x, m.y)
          ctx.scale(1, 0.18)
          glowDisc(ctx, 0, 0, m.r, l.color || '#ffffff', l.alpha ?? 0.35)
          ctx.restore()
        }
      },
    },
    rain: {
      build: (l, w, h, n) => items(n, () => ({ x: Math.random() * w, y: Math.random() * h, v: rand(0.8, 1.2) })),
      update(s, l, dt, w, h) {
        for (const d of s) {
          d.y += (l.speed ?? 10) * d.v * dt * 0.06
          d.x += (l.slant ?? 0) * dt * 0.06
          if (d.y > h) {
            d.y = -(l.length ?? 15)
            d.x = Math.random() * w
          }
        }
      },
      draw(ctx, s, l) {
        ctx.strokeStyle = rgba(l.color || '#aeeaff', l.alpha ?? 0.4)
        ctx.lineWidth = l.width ?? 1
        ctx.beginPath()
        for (const d of s) {
          ctx.moveTo(d.x, d.y)
          ctx.lineTo(d.x + (l.slant ?? 0), d.y + (l.length ?? 15))
        }
        ctx.stroke()
      },
    },
    ground: {
      draw(ctx, s, l, w, h) {
        const top = h * l.from
        ctx.fillStyle = verticalGradient(ctx, top, h, l.colors)
        ctx.fillRect(0, top, w, h - top)
      },
    },
    // One picture element drawn by the scene's own function.
    paint: {
      draw(ctx, s, l, w, h, t) {
        l.draw(ctx, w, h, t)
      },
    },
  }

  /**
   * A stack of layers for one window size. `layers` entries name a kind and
   * its options; `count` is halved on narrow windows when `narrow` is set and
   * cut to `reduceTo` × count by each reduction.
   */
  class LayerStack {
    constructor(layers, { narrow = false } = {}) {
      this.layers = layers
      this.narrow = narrow
      this.states = null
      this.time = 0
      this.cut = 1
    }
    build() {
      const { w, h } = viewport()
      this.w = w
      this.h = h
      const factor = this.narrow && w < 768 ? 0.6 : 1
      this.states = this.layers.map((l) => {
        const kind = layerKinds[l.kind]
        const n = Math.max(l.count ? 1 : 0, Math.round((l.count || 0) * factor * this.cut))
        return kind && kind.build ? kind.build(l, w, h, n) : []
      })
    }
    update(dt) {
      if (!this.states) this.build()
      this.time += dt * 0.001
      this.layers.forEach((l, i) => {
        const kind = layerKinds[l.kind]
        if (kind && kind.update) kind.update(this.states[i], l, dt, this.w, this.h, this.time)
      })
    }
    render(ctx) {
      if (!this.states) this.build()
      this.layers.forEach((l, i) => {
        const kind = layerKinds[l.kind]
        if (kind) kind.draw(ctx, this.states[i], l, this.w, this.h, this.time)
      })
    }
    resize() {
      this.states = null
    }
    reduceQuality() {
      this.cut = Math.max(0.25, this.cut * 0.5)
      if (!this.states) return
      this.layers.forEach((l, i) => {
        const s = this.states[i]
        if (Array.isArray(s) && l.count && s.length > 1) s.length = Math.max(1, Math.ceil(s.length / 2))
      })
    }
    destroy() {
      this.states = null
    }
  }

  /** An effect drawn entirely by a layer stack that a function of the config builds. */
  function layeredSystem(makeLayers, { narrow = false, name = 'LayeredSystem' } = {}) {
    const cls = class {
      constructor(engine, config) {
        this.engine = engine
        this.config = config || {}
        this.stack = new LayerStack(makeLayers(this.config), { narrow })
      }
      update(dt) {
        this.stack.update(dt)
      }
      render(ctx) {
        this.stack.render(ctx)
      }
      resize() {
        this.stack.resize()
      }
      reduceQuality() {
        this.stack.reduceQuality()
      }
      destroy() {
        this.stack.destroy()
      }
    }
    Object.defineProperty(cls, 'name', { value: name })
    return cls
  }

  kit.layerKinds = layerKinds
  kit.LayerStack = LayerStack
  kit.layeredSystem = layeredSystem
})(typeof window !== 'undefined' ? window : globalThis)
