// A setting changed in the settings menu survives closing and restarting the studio.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { makeHome, startStudio } from '../lib/studio.mjs'

const VIEW_KEY = 'qv-daverazez.viewSettings'
const shelfNameShown = (studio) => studio.session.execute(() => ({
  checked: document.querySelector('[data-setting="showShelfName"]')?.checked,
  toolbar: document.querySelector('.shell-toolbar__shelf')?.textContent.trim(),
}))

test('"显示书架名称" switched off stays off after a restart', async () => {
  const home = makeHome('settings-restart')
  let studio
  try {
    studio = await startStudio(home, { name: 'settings-restart' })
    // The shelves load after the frame mounts; the toolbar shows the shelf's name once they have.
    await studio.session.waitFor(() => document.querySelector('.shell-toolbar__shelf')?.textContent.trim() === '默认书架',
      { what: 'the shelf name in the toolbar' })
    await studio.session.click('[data-testid="settings-button"]')
    await studio.session.waitFor(() => !!document.querySelector('[data-testid="settings-center"]'))
    assert.deepEqual(await shelfNameShown(studio), { checked: true, toolbar: '默认书架' })
    await studio.session.click('[data-setting="showShelfName"]')
    await studio.session.waitFor((key) => JSON.parse(localStorage.getItem(key) ?? '{}').showShelfName === false,
      { what: 'the setting to be stored' }, VIEW_KEY)
    await studio.shot('switched-off')
    await studio.stop()
    studio = undefined

    studio = await startStudio(home, { name: 'settings-restart' })
    await studio.session.click('[data-testid="settings-button"]')
    await studio.session.waitFor(() => !!document.querySelector('[data-testid="settings-center"]'))
    assert.deepEqual(await shelfNameShown(studio), { checked: false, toolbar: '' })
    await studio.shot('after-restart')
  } finally {
    await studio?.stop()
    home.dispose()
  }
})
