// The settings center in the real studio: every setting of the panel changes and survives a
// restart; kiosk mode hides maintenance, locks the settings and the close button behind the
// passcode; the update panel checks a local HTTPS service (test CA), cannot be dismissed when the
// update is forced, downloads with rising progress and hands over to a recording launcher.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { spawn, spawnSync } from 'node:child_process'
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { createHash } from 'node:crypto'
import path from 'node:path'
import { deflateSync } from 'node:zlib'
import { makeHome, repoRoot, startStudio } from '../lib/studio.mjs'
import { until } from '../lib/until.mjs'

const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

// A small square PNG of one colour (the icon), written without an image library.
function squarePng(size, [r, g, b]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
    return c >>> 0
  })
  const crc = (buf) => {
    let c = 0xffffffff
    for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8)
    return (c ^ 0xffffffff) >>> 0
  }
  const chunk = (type, data) => {
    const head = Buffer.alloc(8)
    head.writeUInt32BE(data.length, 0)
    head.write(type, 4, 'ascii')
    const tail = Buffer.alloc(4)
    tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])), 0)
    return Buffer.concat([head, data, tail])
  }
  const ihdr = Buffer.alloc(13)
  ihdr.writeUInt32BE(size, 0)
  ihdr.writeUInt32BE(size, 4)
  ihdr[8] = 8
  ihdr[9] = 2
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: size }, () => [r, g, b]).flat())])
  const raw = Buffer.concat(Array.from({ length: size }, () => row))
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))])
}

const appMenu = async (s, entry) => {
  await s.click('[data-testid="app-menu-button"]')
  await s.waitFor(() => !!document.querySelector('[data-testid="app-menu"]'))
  await s.click(`[data-menu-entry="${entry}"]`)
}
const choose = (s, css, value) => s.execute((sel, v) => {
  const el = document.querySelector(sel)
  el.value = v
  el.dispatchEvent(new Event('change', { bubbles: true }))
}, css, value)
const panelState = (s) => s.execute(() => {
  const q = (id) => document.querySelector(`[data-testid="${id}"]`)
  return {
    pdfDefault: q('settings-pdf-default')?.value,
    launch: q('settings-launch')?.checked,
    autoFullscreen: q('settings-auto-fullscreen')?.checked,
    readingProgress: q('settings-reading-progress')?.checked,
    title: q('titlebar-title')?.textContent.trim(),
    readerOnly: q('kiosk-reader-only')?.checked,
    lockSettings: q('kiosk-lockSettings')?.checked,
    lockClose: q('kiosk-lockClose')?.checked,
    passcodeState: q('kiosk-passcode-state')?.textContent.trim(),
  }
})
const text = (s, id) => s.execute((t) => document.querySelector(`[data-testid="${t}"]`)?.textContent.trim() ?? null, id)

test('the settings panel changes each setting, kiosk mode locks the studio, and both survive a restart', async () => {
  const home = makeHome('settings-center')
  const files = home.files
  const movedCache = path.join(files, 'moved-cache')
  mkdirSync(movedCache)
  writeFileSync(path.join(files, 'icon.png'), squarePng(48, [215, 154, 74]))
  writeFileSync(path.join(files, 'big.png'), Buffer.alloc(524_289, 7))
  writeFileSync(path.join(files, 'logo.svg'), '<svg xmlns="http://www.w3.org/2000/svg"/>')
  const dialogLog = path.join(home.root, 'dialogs.log')
  home.env.QV_TEST_DIALOG_LOG = dialogLog
  home.env.QV_TEST_OPEN_PATH = movedCache
  let studio
  try {
    studio = await startStudio(home, { name: 'settings-center' })
    const s = studio.session
    await s.waitFor(() => !!document.querySelector('[data-testid="import-menu-button"]'), { what: 'the import menu' })
    await appMenu(s, 'settings')
    await s.waitFor(() => !!document.querySelector('[data-testid="settings-general"]'), { what: 'the settings panel' })
    await s.waitFor(() => !document.querySelector('[data-testid="settings-cache-summary"]').textContent.includes('…'),
      { what: 'the cache information' })
    await studio.shot('general-tab')

    // General tab: every setting.
    await choose(s, '[data-testid="settings-pdf-default"]', 'flip')
    await s.click('[data-testid="settings-launch"]')
    await s.waitFor(() => document.querySelector('[data-testid="settings-launch-status"]').textContent.includes('开机启动设置已更新。'),
      { what: 'the start-up registration' })
    await s.click('[data-testid="settings-reading-progress"]')
    await s.click('[data-testid="settings-auto-fullscreen"]')
    // The cache moves to the chosen folder through the native commands, then back.
    await s.click('[data-testid="settings-cache-move"]')
    await s.waitFor(() => /已迁移 \d+ MB（\d+ 个条目）到新位置。/.test(document.querySelector('[data-testid="settings-cache-status"]').textContent),
      { what: 'the cache move' })
    assert.match(await text(s, 'settings-cache-summary'), /moved-cache/)
    assert.match(readFileSync(dialogLog, 'utf8'), /^folder-dialog\t选择缓存文件夹(\t.*)?$/m)
    await studio.shot('cache-moved')
    await s.click('[data-testid="settings-cache-restore"]')
    await s.waitFor(() => /当前已是默认位置。|已迁回/.test(document.querySelector('[data-testid="settings-cache-status"]').textContent),
      { what: 'the cache back at its default' })
    assert.doesNotMatch(await text(s, 'settings-cache-summary'), /moved-cache/)
    await s.click('[data-testid="settings-cache-clear"]')
    await s.waitFor(() => /已清理 \d+ MB 缓存。/.test(document.querySelector('[data-testid="settings-cache-status"]').textContent))

    // App identity: refused icons, an accepted one, the title cut to 48 characters.
    await s.click('[data-testid="settings-tab-identity"]')
    await s.sendKeys('[data-testid="settings-icon-input"]', path.join(files, 'logo.svg'))
    await s.waitFor(() => document.querySelector('[data-testid="settings-icon-message"]').textContent === '请选择 PNG、JPEG、WebP 或 GIF 图片。')
    await s.sendKeys('[data-testid="settings-icon-input"]', path.join(files, 'big.png'))
    await s.waitFor(() => document.querySelector('[data-testid="settings-icon-message"]').textContent === '图标图片不能超过 512 KB。')
    await s.sendKeys('[data-testid="settings-icon-input"]', path.join(files, 'icon.png'))
    await s.waitFor(() => document.querySelector('[data-testid="settings-icon-message"]').textContent === '图标已更新。')
    await s.sendKeys('[data-testid="settings-title"]', '展示厅书架')
    await s.waitFor(() => document.querySelector('[data-testid="titlebar-title"]').textContent.trim() === '展示厅书架')
    assert.equal(await s.execute(() => !!document.querySelector('[data-testid="titlebar-icon"]')), true)
    await studio.shot('identity-tab')

    // Kiosk: locks stay off without a passcode; a passcode with blanks; reader-only and both locks.
    await s.click('[data-testid="settings-tab-kiosk"]')
    assert.equal(await s.execute(() => document.querySelector('[data-testid="kiosk-lockSettings"]').disabled), true)
    await s.sendKeys('[data-testid="kiosk-passcode-new"]', 'abc')
    await s.sendKeys('[data-testid="kiosk-passcode-repeat"]', 'abc')
    await s.click('[data-testid="kiosk-passcode-save"]')
    await s.waitFor(() => document.querySelector('[data-testid="kiosk-passcode-message"]').textContent === '密码长度需要 4-32 个字符。')
    await s.execute(() => {
      for (const id of ['kiosk-passcode-new', 'kiosk-passcode-repeat']) {
        const el = document.querySelector(`[data-testid="${id}"]`)
        el.value = ''
        el.dispatchEvent(new Event('input'))
      }
    })
    await s.sendKeys('[data-testid="kiosk-passcode-new"]', '  abcd  ')
    await s.sendKeys('[data-testid="kiosk-passcode-repeat"]', 'abcd')
    await s.click('[data-testid="kiosk-passcode-save"]')
    await s.waitFor(() => document.querySelector('[data-testid="kiosk-passcode-message"]').textContent === '密码已保存。',
      { what: 'the passcode saved' })
    await s.clickDelivered('[data-testid="kiosk-reader-only"]')
    await s.clickDelivered('[data-testid="kiosk-lockSettings"]')
    await s.clickDelivered('[data-testid="kiosk-lockClose"]')
    // The passcode's 12,000 digests keep the page busy: the shot waits until it has painted again.
    await s.settled(undefined, { what: 'the kiosk tab painted' })
    await studio.shot('kiosk-tab')
    const before = await panelState(s)
    assert.deepEqual(before, {
      pdfDefault: 'flip', launch: true, autoFullscreen: true, readingProgress: true, title: '展示厅书架',
      readerOnly: true, lockSettings: true, lockClose: true, passcodeState: '已设置密码。',
    })
    assert.equal(await s.execute(() => !!document.querySelector('[data-testid="import-menu-button"]')), false, 'reader-only hides imports')
    await studio.stop()
    studio = undefined

    // After a restart: branded, reader-only, and the settings behind the passcode. (Whether the
    // window really went full screen cannot be seen here: Xvfb has no window manager to grant it.)
    studio = await startStudio(home, { name: 'settings-center' })
    const t = studio.session
    await t.waitFor(() => document.querySelector('[data-testid="titlebar-title"]')?.textContent.trim() === '展示厅书架',
      { what: 'the branded title' })
    assert.equal(await t.execute(() => !!document.querySelector('[data-testid="import-menu-button"]')), false)
    assert.equal(await t.execute(() => document.title), '展示厅书架')
    await appMenu(t, 'settings')
    await t.waitFor(() => !!document.querySelector('[data-testid="kiosk-passcode-dialog"]'), { what: 'the passcode prompt' })
    assert.equal(await text(t, 'kiosk-passcode-dialog').then((x) => x.includes('打开设置需要输入密码。')), true)
    await t.sendKeys('[data-testid="kiosk-passcode-input"]', 'abce')
    await t.click('[data-testid="kiosk-passcode-ok"]')
    await t.waitFor(() => document.querySelector('[data-testid="kiosk-passcode-error"]').textContent === '密码不正确，请重试。')
    await studio.shot('passcode-wrong')
    assert.equal(await t.execute(() => !!document.querySelector('[data-testid="settings-panel"]')), false)
    await t.sendKeys('[data-testid="kiosk-passcode-input"]', '  abcd  ')
    await t.click('[data-testid="kiosk-passcode-ok"]')
    await t.waitFor(() => !!document.querySelector('[data-testid="settings-general"]'), { what: 'the settings after the passcode' })
    assert.deepEqual(await panelState(t), before)
    await studio.shot('after-restart')
    await t.click('[data-testid="settings-tab-identity"]')
    assert.equal(await t.execute(() => document.querySelector('[data-testid="settings-title"]').value), '展示厅书架')
    assert.equal(await t.execute(() => document.querySelector('[data-testid="settings-icon-message"]').textContent), '')
    await t.click('[data-testid="settings-close"]')

    // The close button asks the passcode first; cancelling keeps the studio, the code leads to the confirmation.
    await t.click('[data-testid="window-close"]')
    await t.waitFor(() => document.querySelector('[data-testid="kiosk-passcode-dialog"]')?.textContent.includes('关闭书架需要输入密码。'))
    await t.execute(() => document.querySelector('[data-testid="kiosk-passcode-input"]').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })))
    await t.waitFor(() => !document.querySelector('[data-testid="kiosk-passcode-dialog"]'))
    assert.equal(await t.execute(() => document.body.textContent.includes('确定要退出澄页书架吗？')), false)
    await t.click('[data-testid="window-close"]')
    await t.waitFor(() => !!document.querySelector('[data-testid="kiosk-passcode-input"]'))
    await t.sendKeys('[data-testid="kiosk-passcode-input"]', 'abcd')
    await t.click('[data-testid="kiosk-passcode-ok"]')
    await t.waitFor(() => document.body.textContent.includes('确定要退出澄页书架吗？'), { what: 'the exit confirmation' })
  } finally {
    await studio?.stop()
    home.dispose()
  }
})

test('the update panel downloads from a local HTTPS service with rising progress and hands over', async () => {
  const home = makeHome('settings-update')
  const dir = home.files
  const netTests = path.join(repoRoot, 'studio', 'network', 'tests')
  const pe = path.join(dir, 'pe') // both scripts write a ca.crt of their own
  mkdirSync(pe)
  for (const [script, out] of [['make_test_ca.sh', dir], ['make_pe_fixtures.sh', pe]]) {
    const r = spawnSync('sh', [path.join(netTests, script), out], { encoding: 'utf8' })
    assert.equal(r.status, 0, r.stderr)
  }
  // The fixture program (file version 2.0.0.0) padded to about 1.5 MB so the download takes a while.
  const installer = Buffer.concat([readFileSync(path.join(pe, 'v2.exe')), Buffer.alloc(1_500_000, 1)])
  writeFileSync(path.join(dir, 'setup.exe'), installer)
  const sha256 = createHash('sha256').update(installer).digest('hex').toUpperCase().replace(/(..)(?!$)/g, '$1:')
  writeFileSync(path.join(dir, 'reply.json'), JSON.stringify({
    code: 1,
    data: { version: 'v2.0.0', url: 'https://127.0.0.1:@PORT@/setup.exe', sha256, updatelog: '修复了若干问题。\n<b>这不是标记</b>', must: 1, auto: 0 },
  }))
  // The launcher that the hand-over script starts: it only records what it was given.
  const bin = path.join(dir, 'bin')
  mkdirSync(bin)
  const record = path.join(dir, 'launched.txt')
  writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" > '${record}'\n`)
  chmodSync(path.join(bin, 'xdg-open'), 0o755)

  const portFile = path.join(dir, 'port')
  const server = spawn('python3', [path.join(repoRoot, 'tests', 'e2e', 'lib', 'update_server.py'), portFile,
    path.join(dir, 'server.crt'), path.join(dir, 'server.key'), path.join(dir, 'reply.json'), path.join(dir, 'setup.exe')],
  { stdio: 'inherit' })
  let studio
  try {
    assert.ok(await until(() => existsSync(portFile), { interval: 100 }), 'the update server named no port')
    const port = readFileSync(portFile, 'utf8').trim()
    Object.assign(home.env, {
      QV_TEST_UPDATE_HOST: `127.0.0.1:${port}`,
      QV_TEST_UPDATE_CA: path.join(dir, 'ca.crt'),
      CURL_CA_BUNDLE: path.join(dir, 'ca.crt'), // the service request goes through the system curl
      PATH: `${bin}:${process.env.PATH}`,
    })
    studio = await startStudio(home, { name: 'settings-update' })
    const s = studio.session
    await s.execute((p) => {
      Object.assign(window.__qvAppConfig, { service_api_endpoint: `https://127.0.0.1:${p}/api`, allowed_update_hosts: ['127.0.0.1'] })
    }, port)
    // The first click anywhere runs the silent check (unless its 5 s timer already ran while the
    // shipped placeholder address was set, which it skips); else the app menu's entry checks.
    await s.click('[data-testid="toolbar"]')
    const silent = await s.waitFor(() => !!document.querySelector('[data-testid="update-panel"]'), { timeout: 8000 }).catch(() => false)
    if (!silent) await appMenu(s, 'check-update')
    const found = await s.waitFor(() => (document.querySelector('[data-testid="update-panel"]') ? 'panel' : document.querySelector('[data-testid="export-notice"]')?.textContent),
      { what: 'the update panel', timeout: 30_000 })
    assert.equal(found, 'panel')
    assert.match(readFileSync(`${portFile}.posts`, 'utf8'), /^w=app&h=update&l=no&soft=qv-daverazez&softId=qv-daverazez&origin=zidoruvuvir$/m)
    assert.equal(await text(s, 'update-latest'), 'v2.0.0')
    assert.equal(await text(s, 'update-notes'), '修复了若干问题。\n<b>这不是标记</b>')
    await studio.shot('update-panel')

    // Forced: no close button, no "暂不更新"; Escape and the backdrop leave it open.
    assert.deepEqual(await s.execute(() => [
      !!document.querySelector('[data-testid="update-close"]'),
      !!document.querySelector('[data-testid="update-later"]'),
      !!document.querySelector('[data-testid="update-forced"]'),
    ]), [false, false, true])
    await s.execute(() => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
      document.querySelector('[data-testid="update-panel"]').click()
    })
    await sleep(500)
    assert.equal(await s.execute(() => !!document.querySelector('[data-testid="update-panel"]')), true)

    const studioPids = studio.driverChildren()
    assert.ok(studioPids.length > 0)
    await s.click('[data-testid="update-now"]')
    const seen = []
    let shotTaken = false
    for (let i = 0; i < 300; i++) {
      let now
      try {
        now = await s.execute(() => {
          const p = document.querySelector('[data-testid="update-percent"]')
          return p ? [Number(p.textContent.replace('%', '')), document.querySelector('[data-testid="update-status"]').textContent] : null
        })
      } catch {
        break // the studio ended after the hand-over
      }
      if (now && (!seen.length || seen.at(-1)[0] !== now[0] || seen.at(-1)[1] !== now[1])) seen.push(now)
      if (now && now[0] >= 30 && !shotTaken) {
        shotTaken = true
        await studio.shot('update-downloading').catch(() => {})
      }
      if (existsSync(record)) break
      await sleep(50)
    }
    const percents = seen.map(([p]) => p)
    assert.ok(percents.length >= 4, `progress seen: ${JSON.stringify(seen)}`)
    assert.deepEqual(percents, [...percents].sort((a, b) => a - b), `progress rises: ${JSON.stringify(seen)}`)
    assert.ok(percents.some((p) => p > 0 && p < 100), `progress between 0 and 100: ${JSON.stringify(seen)}`)
    await until(() => existsSync(record), { timeout: 10_000, interval: 100 })
    assert.match(readFileSync(record, 'utf8').trim(), /zidoruvuvir_update_2\.0\.0\.exe$/)
    // The studio ended itself after handing over.
    const alive = (pid) => { try { process.kill(pid, 0); return true } catch { return false } }
    await until(() => !studioPids.some(alive), { timeout: 5000, interval: 100 })
    assert.deepEqual(studioPids.filter(alive), [], 'the studio ended after the hand-over')
    console.log('progress seen:', JSON.stringify(seen))
  } finally {
    await studio?.stop()
    server.kill()
    home.dispose()
  }
})
