// What the page scheme's registration must give studio pages in WebKitGTK:
// one stable secure origin, same-origin fetches of the studio's own files, the
// qv-asset scope (allowed roots only), the content security policy, and
// readable picked files.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { withStudio } from '../lib/studio.mjs'
import { solidPng } from '../../../web/tests/browser/fixtures/vyl-fixtures.mjs'

test('studio pages: secure origin, own files, qv-asset scope, CSP and picked files', async () => {
  await withStudio('shell-contract', {}, async (studio, home) => {
    const { session } = studio
    const cache = path.join(home.env.XDG_DATA_HOME, 'rur.av.aduvaziri', 'open-cache')
    mkdirSync(cache, { recursive: true })
    const allowed = path.join(cache, 'lane allowed.txt')
    writeFileSync(allowed, 'inside the open-file cache')
    const image = path.join(cache, 'cover.png')
    writeFileSync(image, solidPng(30, 20))
    const outside = path.join(home.files, 'outside.txt')
    writeFileSync(outside, 'not in any allowed root')
    const picked = path.join(home.files, 'picked.bin')
    writeFileSync(picked, Buffer.from(Array.from({ length: 4096 }, (_, i) => i % 251)))

    const r = await session.executeAsync(async (allowedPath, outsidePath, imagePath) => {
      const asset = (p) => 'qv-asset://localhost/' + encodeURIComponent(p)
      const status = async (url) => { try { const res = await fetch(url); return [res.status, await res.text()] } catch (e) { return [0, e.name] } }
      const violation = new Promise((resolve) => {
        document.addEventListener('securitypolicyviolation', (e) => resolve(e.effectiveDirective), { once: true })
        setTimeout(() => resolve('none'), 3000)
      })
      window.__laneInline = false
      const inline = document.createElement('script')
      inline.textContent = 'window.__laneInline = true'
      document.head.append(inline)
      const own = await fetch('/index.html')
      const img = await new Promise((resolve) => {
        const i = new Image()
        i.onload = () => resolve([i.naturalWidth, i.naturalHeight])
        i.onerror = () => resolve('error')
        i.src = asset(imagePath)
      })
      return {
        origin: location.origin, secure: isSecureContext, subtle: typeof crypto.subtle?.digest,
        own: [own.status, (await own.text()).includes('<div id="app">')],
        allowed: await status(asset(allowedPath)), outside: (await status(asset(outsidePath)))[0],
        inlineRan: window.__laneInline, violated: await violation, img,
      }
    }, allowed, outside, image)
    assert.deepEqual(r, {
      origin: 'qv://localhost', secure: true, subtle: 'function', own: [200, true],
      allowed: [200, 'inside the open-file cache'], outside: 403, inlineRan: false, violated: 'script-src-elem',
      img: [30, 20],
    })

    // A file picked in a file input is readable in full.
    await session.execute(() => {
      const input = document.createElement('input')
      input.type = 'file'
      input.id = 'lane-pick'
      document.body.append(input)
    })
    await session.sendKeys('#lane-pick', picked)
    const read = await session.executeAsync(async () => {
      const file = document.getElementById('lane-pick').files[0]
      const bytes = new Uint8Array(await file.arrayBuffer())
      return { size: bytes.length, sum: bytes.reduce((a, b) => a + b, 0) }
    })
    assert.deepEqual(read, { size: 4096, sum: Array.from({ length: 4096 }, (_, i) => i % 251).reduce((a, b) => a + b, 0) })
  })
})
