import { test } from 'node:test'
import assert from 'node:assert/strict'
import { useLab } from './lab/build-lab.mjs'
import { ceiling } from '../time-scale.mjs'

const lab = useLab(['shelves-lab'])

async function openLab() {
  const context = await lab.browser.newContext()
  const page = await context.newPage()
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  await page.goto(`${lab.url}/shelves-lab.html`)
  await page.waitForFunction(() => document.title === 'lab-ready')
  return { context, page, errors }
}

// A 2 s mono 8 kHz 16-bit WAV with a quiet tone, built in the page.
const makeWav = `(() => {
  const rate = 8000, n = rate * 2, buf = new ArrayBuffer(44 + n * 2), v = new DataView(buf)
  const s = (o, t) => { for (let i = 0; i < t.length; i++) v.setUint8(o + i, t.charCodeAt(i)) }
  s(0, 'RIFF'); v.setUint32(4, 36 + n * 2, true); s(8, 'WAVEfmt '); v.setUint32(16, 16, true); v.setUint16(20, 1, true)
  v.setUint16(22, 1, true); v.setUint32(24, rate, true); v.setUint32(28, rate * 2, true); v.setUint16(32, 2, true)
  v.setUint16(34, 16, true); s(36, 'data'); v.setUint32(40, n * 2, true)
  for (let i = 0; i < n; i++) v.setInt16(44 + i * 2, Math.round(Math.sin(i / 8) * 2000), true)
  return new Uint8Array(buf)
})()`

test('a generated audio file is stored as a Blob and plays with its position advancing', async () => {
  const { context, page, errors } = await openLab()
  try {
    await page.evaluate(async (code) => {
      const lab = window.__lab
      const bytes = eval(code)
      const file = new File([bytes], 'tone.wav', { type: 'audio/wav' })
      lab.player = lab.createMusicPlayer()
      await lab.player.loadPlaylist()
      await lab.player.addMusicFiles([file])
    }, makeWav)
    const stored = await page.evaluate(async () => {
      const all = await window.__lab.withLibraryStores(['music'], 'readonly', ({ music }) => window.__lab.requestToPromise(music.getAll()))
      return all.map((r) => ({ name: r.name, src: r.src, isBlob: r.audio instanceof Blob, size: r.audio?.size }))
    })
    assert.deepEqual(stored, [{ name: 'tone', src: '', isBlob: true, size: 44 + 32000 }])
    await page.click('#play')
    await page.waitForFunction(() => window.__lab.player.state.position > 0.2, null, { timeout: ceiling(10000) })
    const state = await page.evaluate(() => ({ ...window.__lab.player.state, playlist: undefined }))
    assert.equal(state.playing, true)
    assert.ok(state.duration > 1.9 && state.duration < 2.1, `duration ${state.duration}`)
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})

test('data-URL tracks and background images of older versions move into the database as Blobs', async () => {
  const { context, page, errors } = await openLab()
  try {
    const result = await page.evaluate(async () => {
      const lab = window.__lab
      await lab.withLibraryStores(['music'], 'readwrite', ({ music }) => {
        music.put({ id: 'local-old', name: '旧歌', src: 'data:audio/wav;base64,UklGRiQAAABXQVZF', createdAt: 1 })
      })
      localStorage.setItem(
        'qv-daverazez.viewSettings',
        JSON.stringify({ backgroundMode: 'image', backgroundImageDataUrl: 'data:image/png;base64,iVBORw0KGgo=', rowSpacing: 9 }),
      )
      const tracks = await lab.loadStoredTracks()
      const raw = await lab.withLibraryStores(['music'], 'readonly', ({ music }) => lab.requestToPromise(music.get('local-old')))
      const settings = lab.createShelfSettings()
      await settings.loadBackground()
      const blob = await lab.loadBackgroundImage()
      settings.flush()
      const saved = JSON.parse(localStorage.getItem('qv-daverazez.viewSettings'))
      return {
        trackSrc: tracks[0].src.slice(0, 5),
        rawIsBlob: raw.audio instanceof Blob,
        rawSrc: raw.src,
        liveUrl: settings.view.value.backgroundImageDataUrl.slice(0, 5),
        mode: settings.view.value.backgroundMode,
        blobType: blob?.type,
        savedUrl: saved.backgroundImageDataUrl,
        savedMode: saved.backgroundMode,
        rowSpacing: saved.rowSpacing,
      }
    })
    assert.deepEqual(result, {
      trackSrc: 'blob:',
      rawIsBlob: true,
      rawSrc: '',
      liveUrl: 'blob:',
      mode: 'image',
      blobType: 'image/png',
      savedUrl: '',
      savedMode: 'image',
      rowSpacing: 4.8,
    })
    assert.deepEqual(errors, [])
  } finally {
    await context.close()
  }
})

test('a slider change is written 140 ms after the last change', async () => {
  const { context, page } = await openLab()
  try {
    const result = await page.evaluate(async () => {
      const settings = window.__lab.createShelfSettings()
      const read = () => JSON.parse(localStorage.getItem('qv-daverazez.lightSettings.v2') ?? 'null')?.exposure ?? null
      settings.setLight({ exposure: 1.2 })
      // The store's debounce is what is tested: the spans are the point, not waits.
      await new Promise((r) => setTimeout(r, 60))
      settings.setLight({ exposure: 1.4 })
      await new Promise((r) => setTimeout(r, 100))
      const early = read()
      await new Promise((r) => setTimeout(r, 120))
      return { live: settings.light.value.exposure, early, late: read() }
    })
    assert.deepEqual(result, { live: 1.4, early: null, late: 1.4 })
  } finally {
    await context.close()
  }
})
