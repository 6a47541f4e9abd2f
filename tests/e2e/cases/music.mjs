// A WAV added to the music queue plays from its blob URL: the position advances.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { withStudio } from '../lib/studio.mjs'
import { toneWav } from '../lib/fixtures.mjs'

test('a WAV added through the music menu plays and its position advances', async () => {
  await withStudio('music', {}, async (studio, home) => {
    const { session } = studio
    const wav = toneWav(home.files, 'lane-tone.wav', 'Lane Tone', 6)
    await session.click('[data-testid="music-button"]')
    await session.waitFor(() => !!document.querySelector('[data-testid="music-menu"]'))
    await session.sendKeys('[data-testid="music-input"]', wav)
    await session.waitFor(() => document.querySelectorAll('[data-testid="music-track"]').length === 1, { what: 'the queued track' })
    const name = await session.execute(() => document.querySelector('[data-testid="music-track-name"]').textContent.trim())
    assert.equal(name, 'Lane Tone')

    await session.click('[data-testid="music-play"]')
    const playing = await session.waitFor(() => {
      const position = Number(document.querySelector('[data-testid="music-position"]')?.value)
      const status = document.querySelector('[data-testid="music-status"]')?.textContent.trim()
      return position > 0.5 ? { position, status } : null
    }, { timeout: 30_000, what: 'the position to advance' })
    assert.equal(playing.status, '正在播放')
    const later = await session.waitFor((before) => {
      const position = Number(document.querySelector('[data-testid="music-position"]')?.value)
      return position > before + 0.5 ? position : null
    }, { timeout: 30_000, what: 'the position to keep advancing' }, playing.position)
    assert.ok(later > playing.position)
    await studio.shot('playing')
    const message = await session.execute(() => document.querySelector('[data-testid="music-message"]')?.textContent.trim())
    assert.doesNotMatch(message, /无法播放/)
  })
})
