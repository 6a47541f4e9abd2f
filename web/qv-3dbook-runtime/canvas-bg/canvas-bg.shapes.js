// The small shapes of the drawing kit, from which the illustrated scenes are
// built: each draws around the origin at size s. A plain page script, loaded
// after canvas-bg.kit.js; it adds `shapes` and `drawShape` to `CanvasBgCore.kit`.
;(function (root) {
  'use strict'

  const kit = root.CanvasBgCore.kit
  const { css, glowDisc, rgba } = kit
  const TAU = Math.PI * 2

  const shapes = {
    dot(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.arc(0, 0, s, 0, TAU)
      ctx.fill()
    },
    glow(ctx, s, c) {
      glowDisc(ctx, 0, 0, s * 3, c, 0.5)
      shapes.dot(ctx, s * 0.6, c)
    },
    ring(ctx, s, c) {
      ctx.strokeStyle = css(c)
      ctx.lineWidth = Math.max(1, s * 0.12)
      ctx.beginPath()
      ctx.arc(0, 0, s, 0, TAU)
      ctx.stroke()
      ctx.fillStyle = 'rgba(255,255,255,0.35)'
      ctx.beginPath()
      ctx.arc(-s * 0.35, -s * 0.35, s * 0.2, 0, TAU)
      ctx.fill()
    },
    petal(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.ellipse(0, 0, s, s * 0.55, 0, 0, TAU)
      ctx.fill()
    },
    leaf(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.moveTo(-s, 0)
      ctx.quadraticCurveTo(0, -s * 0.7, s, 0)
      ctx.quadraticCurveTo(0, s * 0.7, -s, 0)
      ctx.fill()
    },
    snowflake(ctx, s, c) {
      ctx.strokeStyle = css(c)
      ctx.lineWidth = Math.max(1, s * 0.15)
      ctx.beginPath()
      for (let i = 0; i < 6; i += 1) {
        const a = (i * Math.PI) / 3
        ctx.moveTo(0, 0)
        ctx.lineTo(Math.cos(a) * s, Math.sin(a) * s)
      }
      ctx.stroke()
    },
    feather(ctx, s, c) {
      shapes.leaf(ctx, s, c)
      ctx.strokeStyle = 'rgba(255,255,255,0.6)'
      ctx.lineWidth = 1
      ctx.beginPath()
      ctx.moveTo(-s * 1.2, 0)
      ctx.lineTo(s, 0)
      ctx.stroke()
    },
    candy(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.ellipse(0, 0, s, s * 0.6, 0, 0, TAU)
      ctx.fill()
      for (const side of [-1, 1]) {
        ctx.beginPath()
        ctx.moveTo(side * s * 0.9, 0)
        ctx.lineTo(side * s * 1.6, -s * 0.5)
        ctx.lineTo(side * s * 1.6, s * 0.5)
        ctx.fill()
      }
      ctx.fillStyle = 'rgba(255,255,255,0.45)'
      ctx.fillRect(-s * 0.2, -s * 0.6, s * 0.3, s * 1.2)
    },
    star(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      for (let i = 0; i < 10; i += 1) {
        const r = i % 2 === 0 ? s : s * 0.45
        const a = (i * Math.PI) / 5 - Math.PI / 2
        ctx.lineTo(Math.cos(a) * r, Math.sin(a) * r)
      }
      ctx.closePath()
      ctx.fill()
    },
    heart(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.moveTo(0, s * 0.35)
      ctx.bezierCurveTo(-s, -s * 0.3, -s * 0.4, -s, 0, -s * 0.4)
      ctx.bezierCurveTo(s * 0.4, -s, s, -s * 0.3, 0, s * 0.35)
      ctx.fill()
    },
    bird(ctx, s, c, p) {
      const flap = Math.sin(p) * s * 0.4
      ctx.strokeStyle = css(c)
      ctx.lineWidth = 2
      ctx.beginPath()
      ctx.moveTo(-s, -flap)
      ctx.quadraticCurveTo(-s * 0.4, -s * 0.2, 0, 0)
      ctx.quadraticCurveTo(s * 0.4, -s * 0.2, s, -flap)
      ctx.stroke()
    },
    fish(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.ellipse(0, 0, s, s * 0.45, 0, 0, TAU)
      ctx.fill()
      ctx.beginPath()
      ctx.moveTo(-s * 0.8, 0)
      ctx.lineTo(-s * 1.5, -s * 0.45)
      ctx.lineTo(-s * 1.5, s * 0.45)
      ctx.fill()
      ctx.fillStyle = '#102030'
      ctx.beginPath()
      ctx.arc(s * 0.55, -s * 0.1, s * 0.1, 0, TAU)
      ctx.fill()
    },
    plane(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.moveTo(s, 0)
      ctx.lineTo(-s, -s * 0.5)
      ctx.lineTo(-s * 0.5, 0)
      ctx.lineTo(-s, s * 0.5)
      ctx.closePath()
      ctx.fill()
      ctx.strokeStyle = 'rgba(0,0,0,0.15)'
      ctx.lineWidth = 1
      ctx.stroke()
    },
    balloon(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.ellipse(0, 0, s * 0.8, s, 0, 0, TAU)
      ctx.fill()
      ctx.strokeStyle = 'rgba(80,50,20,0.8)'
      ctx.lineWidth = 1
      ctx.beginPath()
      ctx.moveTo(-s * 0.5, s * 0.8)
      ctx.lineTo(-s * 0.2, s * 1.4)
      ctx.moveTo(s * 0.5, s * 0.8)
      ctx.lineTo(s * 0.2, s * 1.4)
      ctx.stroke()
      ctx.fillStyle = '#8d5a2b'
      ctx.fillRect(-s * 0.22, s * 1.4, s * 0.44, s * 0.3)
    },
    boat(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.moveTo(-s, 0)
      ctx.lineTo(s, 0)
      ctx.lineTo(s * 0.7, s * 0.35)
      ctx.lineTo(-s * 0.7, s * 0.35)
      ctx.closePath()
      ctx.fill()
      ctx.fillStyle = 'rgba(255,255,255,0.9)'
      ctx.beginPath()
      ctx.moveTo(0, -s * 1.1)
      ctx.lineTo(s * 0.6, -s * 0.1)
      ctx.lineTo(0, -s * 0.1)
      ctx.fill()
    },
    pine(ctx, s, c) {
      ctx.fillStyle = '#5d4037'
      ctx.fillRect(-s * 0.08, -s * 0.3, s * 0.16, s * 0.3)
      ctx.fillStyle = css(c)
      for (let i = 0; i < 3; i += 1) {
        ctx.beginPath()
        ctx.moveTo(0, -s * (1.2 - i * 0.25) - s * 0.2)
        ctx.lineTo(-s * (0.3 + i * 0.12), -s * (0.55 - i * 0.2))
        ctx.lineTo(s * (0.3 + i * 0.12), -s * (0.55 - i * 0.2))
        ctx.fill()
      }
    },
    palm(ctx, s, c, p) {
      ctx.strokeStyle = '#8d6e63'
      ctx.lineWidth = s * 0.08
      ctx.beginPath()
      ctx.moveTo(0, 0)
      ctx.quadraticCurveTo(s * 0.15, -s * 0.6, s * 0.05, -s * 1.2)
      ctx.stroke()
      ctx.fillStyle = css(c)
      for (let i = 0; i < 5; i += 1) {
        ctx.save()
        ctx.translate(s * 0.05, -s * 1.2)
        ctx.rotate(-Math.PI / 2 + (i - 2) * 0.6 + Math.sin(p) * 0.05)
        ctx.translate(s * 0.35, 0)
        shapes.leaf(ctx, s * 0.35, c)
        ctx.restore()
      }
    },
    house(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.fillRect(-s * 0.5, -s * 0.7, s, s * 0.7)
      ctx.fillStyle = 'rgba(120,40,40,0.9)'
      ctx.beginPath()
      ctx.moveTo(-s * 0.62, -s * 0.7)
      ctx.lineTo(0, -s * 1.15)
      ctx.lineTo(s * 0.62, -s * 0.7)
      ctx.fill()
      ctx.fillStyle = 'rgba(255,230,150,0.9)'
      ctx.fillRect(-s * 0.3, -s * 0.5, s * 0.2, s * 0.2)
      ctx.fillRect(s * 0.1, -s * 0.5, s * 0.2, s * 0.2)
    },
    building(ctx, s, c) {
      const w = s * 0.6
      ctx.fillStyle = css(c)
      ctx.fillRect(-w / 2, -s * 1.6, w, s * 1.6)
      ctx.fillStyle = 'rgba(255,220,120,0.7)'
      for (let y = -s * 1.5; y < -s * 0.1; y += s * 0.22) {
        for (let x = -w / 2 + w * 0.15; x < w / 2 - w * 0.1; x += w * 0.3) ctx.fillRect(x, y, w * 0.14, s * 0.1)
      }
    },
    mushroom(ctx, s, c) {
      ctx.fillStyle = '#f5e6d3'
      ctx.fillRect(-s * 0.15, -s * 0.6, s * 0.3, s * 0.6)
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.ellipse(0, -s * 0.6, s * 0.6, s * 0.4, 0, Math.PI, TAU)
      ctx.fill()
      ctx.fillStyle = 'rgba(255,255,255,0.85)'
      for (const [x, y] of [
        [-0.25, -0.75],
        [0.15, -0.85],
        [0.35, -0.68],
      ]) {
        ctx.beginPath()
        ctx.arc(x * s, y * s, s * 0.07, 0, TAU)
        ctx.fill()
      }
    },
    windmill(ctx, s, c, p) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.moveTo(-s * 0.25, 0)
      ctx.lineTo(-s * 0.15, -s)
      ctx.lineTo(s * 0.15, -s)
      ctx.lineTo(s * 0.25, 0)
      ctx.fill()
      ctx.save()
      ctx.translate(0, -s)
      ctx.rotate(p)
      ctx.fillStyle = 'rgba(250,245,235,0.95)'
      for (let i = 0; i < 4; i += 1) {
        ctx.rotate(Math.PI / 2)
        ctx.fillRect(-s * 0.05, 0, s * 0.1, s * 0.7)
      }
      ctx.restore()
    },
    tent(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.moveTo(-s, 0)
      ctx.lineTo(0, -s * 0.9)
      ctx.lineTo(s, 0)
      ctx.fill()
      ctx.fillStyle = 'rgba(20,20,30,0.8)'
      ctx.beginPath()
      ctx.moveTo(-s * 0.2, 0)
      ctx.lineTo(0, -s * 0.5)
      ctx.lineTo(s * 0.2, 0)
      ctx.fill()
    },
    fire(ctx, s, c, p) {
      const f = 1 + Math.sin(p * 3) * 0.15
      glowDisc(ctx, 0, -s * 0.4, s * 2.5, '#ff9800', 0.35)
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.moveTo(-s * 0.5, 0)
      ctx.quadraticCurveTo(-s * 0.3, -s * f, 0, -s * 1.3 * f)
      ctx.quadraticCurveTo(s * 0.3, -s * f, s * 0.5, 0)
      ctx.fill()
    },
    cactus(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.fillRect(-s * 0.1, -s, s * 0.2, s)
      ctx.fillRect(-s * 0.35, -s * 0.7, s * 0.12, s * 0.3)
      ctx.fillRect(s * 0.23, -s * 0.8, s * 0.12, s * 0.35)
      ctx.fillRect(-s * 0.35, -s * 0.45, s * 0.3, s * 0.1)
      ctx.fillRect(s * 0.05, -s * 0.5, s * 0.3, s * 0.1)
    },
    camel(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.ellipse(0, -s * 0.55, s * 0.5, s * 0.22, 0, 0, TAU)
      ctx.ellipse(-s * 0.1, -s * 0.75, s * 0.18, s * 0.15, 0, 0, TAU)
      ctx.fill()
      ctx.fillRect(s * 0.4, -s * 0.95, s * 0.1, s * 0.45)
      ctx.fillRect(s * 0.4, -s * 1.0, s * 0.25, s * 0.1)
      for (const x of [-0.35, -0.15, 0.15, 0.35]) ctx.fillRect(x * s, -s * 0.4, s * 0.07, s * 0.4)
    },
    sheep(ctx, s, c, p) {
      ctx.fillStyle = css(c)
      for (const [x, y] of [
        [-0.3, 0],
        [0, -0.12],
        [0.3, 0],
        [-0.15, 0.1],
        [0.15, 0.1],
      ]) {
        ctx.beginPath()
        ctx.arc(x * s, -s * 0.5 + y * s, s * 0.28, 0, TAU)
        ctx.fill()
      }
      ctx.fillStyle = '#444444'
      ctx.beginPath()
      ctx.ellipse(s * 0.55, -s * 0.5 + Math.sin(p) * s * 0.1, s * 0.15, s * 0.12, 0, 0, TAU)
      ctx.fill()
      for (const x of [-0.3, -0.1, 0.1, 0.3]) ctx.fillRect(x * s, -s * 0.25, s * 0.06, s * 0.25)
    },
    lantern(ctx, s, c) {
      glowDisc(ctx, 0, 0, s * 2.2, c, 0.35)
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.ellipse(0, 0, s * 0.5, s * 0.65, 0, 0, TAU)
      ctx.fill()
      ctx.fillStyle = '#3e2723'
      ctx.fillRect(-s * 0.3, -s * 0.75, s * 0.6, s * 0.12)
      ctx.fillRect(-s * 0.3, s * 0.63, s * 0.6, s * 0.12)
    },
    book(ctx, s, c, p) {
      const open = 0.3 + Math.abs(Math.sin(p)) * 0.5
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.moveTo(0, 0)
      ctx.lineTo(-s, -s * open)
      ctx.lineTo(-s, -s * open + s * 0.7)
      ctx.lineTo(0, s * 0.7)
      ctx.lineTo(s, -s * open + s * 0.7)
      ctx.lineTo(s, -s * open)
      ctx.closePath()
      ctx.fill()
      ctx.strokeStyle = 'rgba(255,255,255,0.7)'
      ctx.lineWidth = 1
      ctx.stroke()
    },
    lollipop(ctx, s, c) {
      ctx.fillStyle = '#f5f5f5'
      ctx.fillRect(-s * 0.05, -s * 0.8, s * 0.1, s * 0.8)
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.arc(0, -s, s * 0.4, 0, TAU)
      ctx.fill()
      ctx.strokeStyle = 'rgba(255,255,255,0.8)'
      ctx.lineWidth = s * 0.06
      ctx.beginPath()
      ctx.arc(0, -s, s * 0.22, 0, Math.PI * 1.5)
      ctx.stroke()
    },
    seaweed(ctx, s, c, p) {
      ctx.strokeStyle = css(c)
      ctx.lineWidth = Math.max(2, s * 0.08)
      ctx.beginPath()
      ctx.moveTo(0, 0)
      for (let i = 1; i <= 6; i += 1) ctx.lineTo(Math.sin(p + i * 0.8) * s * 0.12 * i * 0.4, (-s * i) / 6)
      ctx.stroke()
    },
    coral(ctx, s, c) {
      ctx.strokeStyle = css(c)
      ctx.lineWidth = Math.max(2, s * 0.1)
      ctx.lineCap = 'round'
      ctx.beginPath()
      for (const a of [-0.6, -0.2, 0.2, 0.6]) {
        ctx.moveTo(0, 0)
        ctx.lineTo(Math.sin(a) * s * 0.7, -Math.cos(a) * s * 0.8)
      }
      ctx.stroke()
    },
    jellyfish(ctx, s, c, p) {
      const pulse = 1 + Math.sin(p) * 0.1
      ctx.fillStyle = rgba(c, 0.6)
      ctx.beginPath()
      ctx.ellipse(0, 0, s * pulse, s * 0.7, 0, Math.PI, TAU)
      ctx.fill()
      ctx.strokeStyle = rgba(c, 0.5)
      ctx.lineWidth = 1.5
      ctx.beginPath()
      for (let i = -2; i <= 2; i += 1) {
        ctx.moveTo(i * s * 0.3, 0)
        ctx.quadraticCurveTo(i * s * 0.3 + Math.sin(p + i) * s * 0.3, s * 0.8, i * s * 0.3, s * 1.5)
      }
      ctx.stroke()
    },
    submarine(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.ellipse(0, 0, s, s * 0.35, 0, 0, TAU)
      ctx.fill()
      ctx.fillRect(-s * 0.15, -s * 0.6, s * 0.35, s * 0.3)
      ctx.fillStyle = '#b3e5fc'
      for (const x of [-0.4, 0, 0.4]) {
        ctx.beginPath()
        ctx.arc(x * s, 0, s * 0.1, 0, TAU)
        ctx.fill()
      }
    },
    rocket(ctx, s, c, p) {
      ctx.fillStyle = '#ff9800'
      ctx.beginPath()
      ctx.moveTo(-s * 0.2, s * 0.6)
      ctx.lineTo(0, s * (1 + Math.abs(Math.sin(p * 4)) * 0.4))
      ctx.lineTo(s * 0.2, s * 0.6)
      ctx.fill()
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.moveTo(0, -s)
      ctx.quadraticCurveTo(s * 0.35, -s * 0.3, s * 0.25, s * 0.6)
      ctx.lineTo(-s * 0.25, s * 0.6)
      ctx.quadraticCurveTo(-s * 0.35, -s * 0.3, 0, -s)
      ctx.fill()
      ctx.fillStyle = '#4fc3f7'
      ctx.beginPath()
      ctx.arc(0, -s * 0.2, s * 0.12, 0, TAU)
      ctx.fill()
    },
    ufo(ctx, s, c) {
      ctx.fillStyle = '#b2ebf2'
      ctx.beginPath()
      ctx.ellipse(0, -s * 0.2, s * 0.4, s * 0.3, 0, Math.PI, TAU)
      ctx.fill()
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.ellipse(0, 0, s, s * 0.25, 0, 0, TAU)
      ctx.fill()
    },
    planet(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.arc(0, 0, s, 0, TAU)
      ctx.fill()
      ctx.strokeStyle = rgba('#ffffff', 0.5)
      ctx.lineWidth = Math.max(1, s * 0.08)
      ctx.beginPath()
      ctx.ellipse(0, 0, s * 1.6, s * 0.35, -0.3, 0, TAU)
      ctx.stroke()
    },
    lotus(ctx, s, c) {
      ctx.fillStyle = css(c)
      for (let i = -2; i <= 2; i += 1) {
        ctx.save()
        ctx.rotate(i * 0.35)
        ctx.beginPath()
        ctx.ellipse(0, -s * 0.5, s * 0.22, s * 0.5, 0, 0, TAU)
        ctx.fill()
        ctx.restore()
      }
    },
    lilypad(ctx, s, c) {
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.ellipse(0, 0, s, s * 0.35, 0, 0.2, TAU - 0.2)
      ctx.lineTo(0, 0)
      ctx.fill()
    },
    bamboo(ctx, s, c, p) {
      const lean = Math.sin(p) * s * 0.05
      ctx.strokeStyle = css(c)
      ctx.lineWidth = Math.max(2, s * 0.06)
      ctx.beginPath()
      ctx.moveTo(0, 0)
      ctx.lineTo(lean, -s * 2)
      ctx.stroke()
      ctx.fillStyle = css(c)
      for (let i = 1; i < 6; i += 1) ctx.fillRect(lean * (i / 6) - s * 0.05, (-s * 2 * i) / 6, s * 0.1, 2)
      for (let i = 0; i < 3; i += 1) {
        ctx.save()
        ctx.translate(lean * 0.8, -s * (1.2 + i * 0.3))
        ctx.rotate(i % 2 ? 0.5 : Math.PI - 0.5)
        ctx.translate(s * 0.2, 0)
        shapes.leaf(ctx, s * 0.2, c)
        ctx.restore()
      }
    },
    willow(ctx, s, c, p) {
      ctx.strokeStyle = '#3e3e3e'
      ctx.lineWidth = s * 0.08
      ctx.beginPath()
      ctx.moveTo(0, 0)
      ctx.lineTo(0, -s)
      ctx.stroke()
      ctx.strokeStyle = css(c)
      ctx.lineWidth = 1
      ctx.beginPath()
      for (let i = -4; i <= 4; i += 1) {
        ctx.moveTo(0, -s)
        ctx.quadraticCurveTo(i * s * 0.15, -s * 1.2, i * s * 0.12 + Math.sin(p + i) * 4, -s * 0.3)
      }
      ctx.stroke()
    },
    bridge(ctx, s, c) {
      ctx.strokeStyle = css(c)
      ctx.lineWidth = s * 0.12
      ctx.beginPath()
      ctx.arc(0, 0, s, Math.PI, TAU)
      ctx.stroke()
    },
    umbrella(ctx, s, c) {
      ctx.strokeStyle = '#795548'
      ctx.lineWidth = 2
      ctx.beginPath()
      ctx.moveTo(0, 0)
      ctx.lineTo(0, -s)
      ctx.stroke()
      ctx.fillStyle = css(c)
      ctx.beginPath()
      ctx.arc(0, -s, s * 0.6, Math.PI, TAU)
      ctx.fill()
    },
    train(ctx, s, c) {
      ctx.fillStyle = css(c)
      for (let i = 0; i < 4; i += 1) ctx.fillRect(-i * s * 1.1, -s * 0.6, s, s * 0.5)
      ctx.fillRect(s * 0.6, -s * 0.9, s * 0.3, s * 0.35)
      ctx.fillStyle = 'rgba(255,240,180,0.9)'
      for (let i = 0; i < 4; i += 1) ctx.fillRect(-i * s * 1.1 + s * 0.15, -s * 0.5, s * 0.7, s * 0.15)
      ctx.fillStyle = '#222'
      for (let i = 0; i < 8; i += 1) {
        ctx.beginPath()
        ctx.arc(-Math.floor(i / 2) * s * 1.1 + (i % 2 ? s * 0.8 : s * 0.2), -s * 0.08, s * 0.1, 0, TAU)
        ctx.fill()
      }
    },
    note(ctx, s, c, p, glyph) {
      ctx.fillStyle = css(c)
      ctx.font = `${Math.round(s * 2)}px serif`
      ctx.textAlign = 'center'
      ctx.textBaseline = 'middle'
      ctx.fillText(glyph || '♪', 0, 0)
    },
  }

  function drawShape(ctx, name, x, y, s, color, phase, rotation, extra) {
    const fn = shapes[name] || shapes.dot
    ctx.save()
    ctx.translate(x, y)
    if (rotation) ctx.rotate(rotation)
    fn(ctx, s, color, phase || 0, extra)
    ctx.restore()
  }

  kit.shapes = shapes
  kit.drawShape = drawShape
})(typeof window !== 'undefined' ? window : globalThis)
