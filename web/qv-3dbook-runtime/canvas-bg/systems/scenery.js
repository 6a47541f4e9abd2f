// A stack of painted landscape layers (sky, sun, clouds, mountains, ocean,
// grass, trees, birds, sheep), drawn in list order.
;(function (root) {
  'use strict'
  const TAU = Math.PI * 2
  const rand = (a, b) => a + Math.random() * (b - a)

  class SkyLayer {
    constructor(c) {
      this.gradient = Array.isArray(c.gradient) && c.gradient.length >= 2 ? c.gradient : ['#87ceeb', '#e0f6ff']
    }
    render(ctx, s) {
      const g = ctx.createLinearGradient(0, 0, 0, s.h)
      this.gradient.forEach((color, i) => g.addColorStop(i / (this.gradient.length - 1), color))
      ctx.fillStyle = g
      ctx.fillRect(0, 0, s.w, s.h)
    }
  }

  class SunLayer {
    constructor(c) {
      this.x = c.x || 0.8
      this.y = c.y || 0.2
      this.size = c.size || 60
      this.color = c.color || '#ffd700'
      this.glow = c.glow !== false
    }
    render(ctx, s) {
      const x = this.x * s.w
      const y = this.y * s.h
      if (this.glow) {
        const g = ctx.createRadialGradient(x, y, 0, x, y, this.size * 3)
        g.addColorStop(0, this.color + '40')
        g.addColorStop(1, this.color + '00')
        ctx.fillStyle = g
        ctx.beginPath()
        ctx.arc(x, y, this.size * 3, 0, TAU)
        ctx.fill()
      }
      ctx.fillStyle = this.color
      ctx.beginPath()
      ctx.arc(x, y, this.size, 0, TAU)
      ctx.fill()
    }
  }

  const PUFFS = [
    [0, 0, 20],
    [15, -5, 25],
    [35, 0, 20],
    [20, 10, 18],
  ]

  class CloudsLayer {
    constructor(c, s) {
      this.speed = c.speed || 0.1
      this.color = c.color || '#ffffff'
      this.clouds = []
      for (let i = 0; i < (c.count || 5); i += 1) {
        this.clouds.push({ x: Math.random() * s.w, y: Math.random() * s.h * 0.4, scale: rand(0.5, 1), speed: this.speed * rand(0.5, 1) })
      }
    }
    update(dt, s) {
      for (const cloud of this.clouds) {
        cloud.x += cloud.speed * dt * 0.06
        if (cloud.x > s.w + 100) cloud.x = -100
      }
    }
    render(ctx) {
      ctx.fillStyle = this.color
      ctx.globalAlpha = 0.7
      for (const cloud of this.clouds) {
        ctx.beginPath()
        for (const [dx, dy, r] of PUFFS) {
          ctx.moveTo(cloud.x + (dx + r) * cloud.scale, cloud.y + dy * cloud.scale)
          ctx.arc(cloud.x + dx * cloud.scale, cloud.y + dy * cloud.scale, r * cloud.scale, 0, TAU)
        }
        ctx.fill()
      }
      ctx.globalAlpha = 1
    }
  }

  class MountainsLayer {
    constructor(c, s) {
      this.color = c.color || '#4a5568'
      this.build(s)
    }
    build(s) {
      this.points = []
      for (let k = 0; k <= 5; k += 1) this.points.push({ x: (s.w / 5) * k, y: s.h * 0.7 - rand(60, 200) })
      this.h = s.h
      this.w = s.w
    }
    resize(s) {
      this.build(s)
    }
    render(ctx) {
      const p = this.points
      ctx.fillStyle = this.color
      ctx.beginPath()
      ctx.moveTo(0, this.h)
      ctx.lineTo(p[0].x, p[0].y)
      for (let i = 1; i < p.length; i += 1) {
        const mx = (p[i - 1].x + p[i].x) / 2
        ctx.bezierCurveTo(mx, p[i - 1].y, mx, p[i].y, p[i].x, p[i].y)
      }
      ctx.lineTo(this.w, this.h)
      ctx.closePath()
      ctx.fill()
    }
  }

  class OceanLayer {
    constructor(c) {
      this.gradient = Array.isArray(c.gradient) && c.gradient.length ? c.gradient : ['#0077be', '#004d80']
      this.waves = c.waves !== false
    }
    render(ctx, s) {
      const g = ctx.createLinearGradient(0, s.h * 0.6, 0, s.h)
      this.gradient.forEach((color, i) => g.addColorStop(this.gradient.length === 1 ? 0 : i / (this.gradient.length - 1), color))
      ctx.fillStyle = g
      if (!this.waves) {
        ctx.fillRect(0, s.h * 0.65, s.w, s.h * 0.35)
        return
      }
      ctx.beginPath()
      ctx.moveTo(0, s.h)
      for (let x = 0; x <= s.w + 20; x += 20) ctx.lineTo(x, s.h * 0.65 + 10 * Math.sin(0.01 * x + 0.001 * s.t))
      ctx.lineTo(s.w, s.h)
      ctx.closePath()
      ctx.fill()
    }
  }

  class GrassLayer {
    constructor(c, s) {
      this.color = c.color || '#4caf50'
      this.sway = c.sway !== false
      this.blades = []
      for (let x = 0; x < s.w; x += 10) {
        this.blades.push({ x: x + Math.random() * 5, height: rand(15, 35), lean: rand(-0.1, 0.1), offset: Math.random() * TAU })
      }
    }
    render(ctx, s) {
      ctx.strokeStyle = this.color
      ctx.lineWidth = 2
      ctx.beginPath()
      for (const b of this.blades) {
        const sway = this.sway ? 5 * Math.sin(0.002 * s.t + b.offset) : 0
        const tipX = b.x + Math.sin(b.lean) * b.height + sway
        ctx.moveTo(b.x, s.h)
        ctx.quadraticCurveTo(b.x, s.h - b.height / 2, tipX, s.h - b.height)
      }
      ctx.stroke()
    }
    reduceQuality() {
      this.blades = this.blades.filter((_b, i) => i % 2 === 0)
    }
  }

  class TreesLayer {
    constructor(c, s) {
      this.color = c.color || '#2e7d32'
      this.trees = []
      for (let i = 0; i < (c.count || 8); i += 1) this.trees.push({ x: Math.random() * s.w, y: s.h * rand(0.6, 0.8), scale: rand(0.5, 1) })
      this.trees.sort((a, b) => a.y - b.y)
    }
    render(ctx) {
      for (const t of this.trees) {
        const k = t.scale
        ctx.fillStyle = '#5d4037'
        ctx.fillRect(t.x - 5 * k, t.y - 20 * k, 10 * k, 20 * k)
        ctx.fillStyle = this.color
        for (const [top, base, half] of [
          [-90, -40, 32],
          [-65, -15, 40],
        ]) {
          ctx.beginPath()
          ctx.moveTo(t.x, t.y + top * k)
          ctx.lineTo(t.x - half * k, t.y + base * k)
          ctx.lineTo(t.x + half * k, t.y + base * k)
          ctx.closePath()
          ctx.fill()
        }
      }
    }
    reduceQuality() {
      this.trees = this.trees.filter((_t, i) => i % 2 === 0)
    }
  }

  class BirdsLayer {
    constructor(c, s) {
      const speed = c.speed || 1
      this.birds = []
      for (let i = 0; i < (c.count || 5); i += 1) {
        this.birds.push({ x: Math.random() * s.w, y: Math.random() * s.h * 0.4, speed: speed * rand(0.8, 1.2), phase: Math.random() * TAU })
      }
    }
    update(dt, s) {
      for (const b of this.birds) {
        b.x += b.speed * dt * 0.06
        b.phase += 0.01 * dt
        if (b.x > s.w + 20) b.x = -20
      }
    }
    render(ctx) {
      ctx.strokeStyle = '#000000'
      ctx.lineWidth = 2
      ctx.beginPath()
      for (const b of this.birds) {
        const wing = 5 * Math.sin(b.phase)
        ctx.moveTo(b.x - 8, b.y - wing)
        ctx.lineTo(b.x, b.y)
        ctx.lineTo(b.x + 8, b.y - wing)
      }
      ctx.stroke()
    }
  }

  class SheepLayer {
    constructor(c, s) {
      this.sheep = []
      for (let i = 0; i < (c.count || 5); i += 1) {
        this.sheep.push({
          x: s.w * rand(0.1, 0.9),
          y: s.h * rand(0.65, 0.8),
          scale: rand(0.35, 0.6),
          head: 0,
          headSpeed: rand(0.0003, 0.0006),
          grazing: Math.random() < 0.5,
        })
      }
    }
    update(dt) {
      for (const sh of this.sheep) {
        sh.head = Math.max(0, Math.min(1, sh.head + (sh.grazing ? 1 : -1) * sh.headSpeed * dt))
        if (Math.random() < 0.001) sh.grazing = !sh.grazing
      }
    }
    render(ctx) {
      for (const sh of this.sheep) {
        const k = sh.scale * 60
        ctx.save()
        ctx.translate(sh.x, sh.y)
        ctx.fillStyle = '#9e9e9e'
        for (const x of [-0.3, -0.1, 0.15, 0.35]) ctx.fillRect(x * k, 0, 0.08 * k, 0.35 * k)
        ctx.fillStyle = '#f5f5f5'
        ctx.beginPath()
        ctx.ellipse(0, 0, 0.55 * k, 0.32 * k, 0, 0, TAU)
        ctx.fill()
        ctx.fillStyle = '#ffffff'
        for (const [x, y] of [
          [-0.35, -0.15],
          [-0.1, -0.25],
          [0.15, -0.25],
          [0.35, -0.12],
          [0, 0.05],
        ]) {
          ctx.beginPath()
          ctx.arc(x * k, y * k, 0.2 * k, 0, TAU)
          ctx.fill()
        }
        const hy = (-0.1 + sh.head * 0.35) * k
        ctx.fillStyle = '#e0e0e0'
        ctx.beginPath()
        ctx.ellipse(0.62 * k, hy, 0.16 * k, 0.13 * k, 0.3, 0, TAU)
        ctx.fill()
        ctx.fillStyle = '#bdbdbd'
        ctx.beginPath()
        ctx.ellipse(0.55 * k, hy - 0.1 * k, 0.08 * k, 0.04 * k, -0.5, 0, TAU)
        ctx.fill()
        ctx.restore()
      }
    }
    reduceQuality() {
      this.sheep = this.sheep.filter((_s, i) => i % 2 === 0)
    }
  }

  const LAYERS = {
    sky: SkyLayer,
    sun: SunLayer,
    clouds: CloudsLayer,
    mountains: MountainsLayer,
    ocean: OceanLayer,
    grass: GrassLayer,
    trees: TreesLayer,
    birds: BirdsLayer,
    sheep: SheepLayer,
  }

  class ScenerySystem {
    constructor(engine, config) {
      this.engine = engine
      this.config = config || {}
      this.state = { w: root.innerWidth, h: root.innerHeight, t: 0 }
      const layers = Array.isArray(this.config.layers) ? this.config.layers : []
      this.layers = layers.filter((l) => l && LAYERS[l.type]).map((l) => new LAYERS[l.type](l, this.state))
    }
    update(dt) {
      this.state.t += dt
      this.state.w = root.innerWidth
      this.state.h = root.innerHeight
      for (const layer of this.layers) if (layer.update) layer.update(dt, this.state)
    }
    render(ctx) {
      for (const layer of this.layers) {
        ctx.save()
        layer.render(ctx, this.state)
        ctx.restore()
      }
    }
    resize() {
      this.state.w = root.innerWidth
      this.state.h = root.innerHeight
      for (const layer of this.layers) if (layer.resize) layer.resize(this.state)
    }
    reduceQuality() {
      for (const layer of this.layers) if (layer.reduceQuality) layer.reduceQuality()
    }
    destroy() {
      this.layers = []
    }
  }

  root.CanvasBg_scenery = { ScenerySystem }
})(typeof window !== 'undefined' ? window : globalThis)
