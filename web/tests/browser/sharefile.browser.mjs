import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { createDecipheriv, pbkdf2Sync } from 'node:crypto'
import { rm } from 'node:fs/promises'
import { launchBrowser, serveStatic } from './harness.mjs'
import { buildLab } from './lab/build-lab.mjs'
import { packageText } from './fixtures/vyl-fixtures.mjs'

let server
let labDir
let browser
let page
before(async () => {
  labDir = await buildLab(['library-lab'])
  server = await serveStatic(labDir)
  browser = await launchBrowser()
  page = await browser.newPage()
  await page.goto(`${server.url}/library-lab.html`)
  await page.waitForFunction(() => document.title === 'lab-ready')
})
after(async () => {
  await browser?.close()
  await server?.close()
  if (labDir) await rm(labDir, { recursive: true, force: true })
})

/** Independent reader of the share file, written from its layout alone. */
function decryptWithNode(bytes, code) {
  assert.equal(bytes.subarray(0, 7).toString('ascii'), 'QVVYLX1')
  const length = bytes.readUInt32LE(7)
  const header = JSON.parse(bytes.subarray(11, 11 + length).toString('utf8'))
  const fromB64Url = (s) => Buffer.from(s.replace(/-/g, '+').replace(/_/g, '/'), 'base64')
  const key = pbkdf2Sync(Buffer.from(code.trim(), 'utf8'), fromB64Url(header.salt), 210000, 32, 'sha256')
  const body = bytes.subarray(11 + length)
  const decipher = createDecipheriv('aes-256-gcm', key, fromB64Url(header.iv))
  decipher.setAuthTag(body.subarray(body.length - 16))
  const plain = Buffer.concat([decipher.update(body.subarray(0, body.length - 16)), decipher.final()])
  return { header, payload: JSON.parse(plain.toString('utf8')) }
}

const original = packageText('分享的书', 2)

async function writeInPage(code) {
  const b64 = await page.evaluate(
    async ({ text, code }) => {
      const lab = window.__lab
      await lab.putBookRecords([{ id: 'share-' + code, fileName: 'share.vyl', packageText: text, title: '分享的书' }])
      const [rec] = (await lab.loadBookRecords()).filter((b) => b.id === 'share-' + code)
      const blob = await lab.writeShareFile(await lab.loadCompleteBook(rec), code)
      return lab.bytesToBase64(new Uint8Array(await blob.arrayBuffer()))
    },
    { text: original, code },
  )
  return Buffer.from(b64, 'base64')
}

test('a share file written with code 1234 decrypts with node:crypto to the original package text', async () => {
  const bytes = await writeInPage('1234')
  const { header, payload } = decryptWithNode(bytes, '1234')
  assert.deepEqual(Object.keys(header), [
    'magic',
    'version',
    'algorithm',
    'kdf',
    'iterations',
    'title',
    'createdAt',
    'salt',
    'iv',
    'accessCodeRequired',
  ])
  assert.equal(header.accessCodeRequired, true)
  assert.equal(header.title, '分享的书')
  assert.deepEqual(Object.keys(payload), ['version', 'kind', 'createdAt', 'book'])
  assert.equal(payload.createdAt, header.createdAt)
  assert.equal(payload.book.packageText, original)
  assert.throws(() => decryptWithNode(bytes, '4321'))
})

test('a wrong code shows the message; a tampered byte fails', async () => {
  const bytes = await writeInPage('1234')
  const tampered = Buffer.from(bytes)
  tampered[tampered.length - 40] ^= 0x01
  const r = await page.evaluate(
    async ({ good, bad }) => {
      const lab = window.__lab
      const attempt = async (b64, code) => {
        try {
          await lab.readShareFile(lab.base64ToBytes(b64), code)
          return 'ok'
        } catch (e) {
          return e.message
        }
      }
      return {
        wrong: await attempt(good, '9999'),
        empty: await attempt(good, ''),
        tampered: await attempt(bad, '1234'),
        right: await attempt(good, '1234'),
      }
    },
    { good: bytes.toString('base64'), bad: tampered.toString('base64') },
  )
  assert.deepEqual(r, {
    wrong: '授权码不正确或 VYLX 文件已损坏。',
    empty: '请输入 VYLX 授权码。',
    tampered: '授权码不正确或 VYLX 文件已损坏。',
    right: 'ok',
  })
})

test('import takes only known fields and data-image covers, and opens code-free files despite a batch code', async () => {
  const r = await page.evaluate(async (text) => {
    const lab = window.__lab
    const hostile = JSON.parse(
      '{"__proto__":{"polluted":true},"title":"外来书","packageText":' +
        JSON.stringify(text) +
        ',"customCoverDataUrl":"javascript:alert(1)","evil":"x","favorite":true,"manualXRatio":4}',
    )
    const blob = await lab.writeShareFile(hostile, '')
    const file = new File([blob], '外来.vylx')
    const rec = await lab.importShareFile({ file, shelfId: 's2', order: 7, reportProgress: () => {}, vylxAccessCode: '1234' })
    return {
      keys: Object.keys(rec).filter((k) => k === 'evil' || k === 'polluted' || k === '__proto__'),
      polluted: {}.polluted === true || rec.polluted === true,
      cover: rec.customCoverDataUrl,
      title: rec.title,
      shelfId: rec.shelfId,
      order: rec.order,
      favorite: rec.favorite,
      manualXRatio: rec.manualXRatio,
      sameText: rec.packageText === text,
    }
  }, original)
  assert.deepEqual(r, {
    keys: [],
    polluted: false,
    cover: '',
    title: '分享的书',
    shelfId: 's2',
    order: 7,
    favorite: true,
    manualXRatio: 1,
    sameText: true,
  })
})
