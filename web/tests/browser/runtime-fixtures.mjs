// Test helpers of the 3D runtime's browser tests: a server over web/dist
// with extra test-only pages and files, and small generated page images.
import { createServer } from 'node:http'
import { readFile, stat } from 'node:fs/promises'
import { readFileSync } from 'node:fs'
import { deflateSync } from 'node:zlib'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { distRoot } from './harness.mjs'
import { decodePng } from '../../../tests/e2e/lib/png.mjs'

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.mp3': 'audio/mpeg',
  '.ico': 'image/x-icon',
}

/**
 * Serves web/dist plus `extra` (path → { body, type, delayMs, status }); paths
 * in `missing` answer 404; `alias` maps path prefixes onto others. Every requested path is recorded in `requests`.
 */
export async function serveRuntime({ extra = {}, missing = [], alias = {} } = {}) {
  const requests = []
  const server = createServer(async (req, res) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1')
    let rel = decodeURIComponent(url.pathname)
    for (const [from, to] of Object.entries(alias)) if (rel.startsWith(from) && !extra[rel]) rel = to + rel.slice(from.length)
    requests.push(url.pathname + url.search)
    try {
      if (missing.includes(rel)) {
        res.writeHead(404).end()
        return
      }
      const fixture = extra[rel]
      if (fixture) {
        if (fixture.delayMs) await new Promise((r) => setTimeout(r, fixture.delayMs))
        res.writeHead(fixture.status ?? 200, { 'content-type': fixture.type ?? TYPES[path.extname(rel)] ?? 'application/octet-stream' })
        res.end(fixture.body)
        return
      }
      const file = path.resolve(distRoot, '.' + (rel.endsWith('/') ? rel + 'index.html' : rel))
      if (!file.startsWith(distRoot + path.sep) || !(await stat(file)).isFile()) {
        res.writeHead(404).end()
        return
      }
      res.writeHead(200, { 'content-type': TYPES[path.extname(file).toLowerCase()] ?? 'application/octet-stream' })
      res.end(await readFile(file))
    } catch {
      if (!res.headersSent) res.writeHead(404)
      res.end()
    }
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  const { port } = server.address()
  return { url: `http://127.0.0.1:${port}`, port, requests, close: () => new Promise((r) => server.close(r)) }
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
  return c >>> 0
})

function crc32(buf) {
  let c = 0xffffffff
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8)
  return (c ^ 0xffffffff) >>> 0
}

function chunk(type, data) {
  const len = Buffer.alloc(4)
  len.writeUInt32BE(data.length)
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data])
  const crc = Buffer.alloc(4)
  crc.writeUInt32BE(crc32(body))
  return Buffer.concat([len, body, crc])
}

/** A PNG of one colour (RGB), optionally with a darker band whose height marks the page number. */
export function solidPng(width, height, [r, g, b], { band = 0 } = {}) {
  const row = Buffer.alloc(1 + width * 3)
  const raw = []
  for (let y = 0; y < height; y += 1) {
    const inBand = band > 0 && y < Math.min(height, band * 6)
    for (let x = 0; x < width; x += 1) {
      const o = 1 + x * 3
      row[o] = inBand ? r >> 1 : r
      row[o + 1] = inBand ? g >> 1 : g
      row[o + 2] = inBand ? b >> 1 : b
    }
    raw.push(Buffer.from(row))
  }
  const ihdr = Buffer.alloc(13)
  ihdr.writeUInt32BE(width, 0)
  ihdr.writeUInt32BE(height, 4)
  ihdr[8] = 8
  ihdr[9] = 2
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(Buffer.concat(raw))),
    chunk('IEND', Buffer.alloc(0)),
  ])
}

function encodePng(width, height, rgb) {
  const stride = width * 3
  const raw = Buffer.alloc((stride + 1) * height)
  for (let y = 0; y < height; y += 1) rgb.copy(raw, y * (stride + 1) + 1, y * stride, (y + 1) * stride)
  const ihdr = Buffer.alloc(13)
  ihdr.writeUInt32BE(width, 0)
  ihdr.writeUInt32BE(height, 4)
  ihdr[8] = 8
  ihdr[9] = 2
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ])
}

const textPages = new Map()

/** The text page fixture (900 × 1272) scaled by `scale`, bilinear; made once per scale. */
function scaledTextPage(scale) {
  let page = textPages.get(scale)
  if (page) return page
  const src = decodePng(readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures', 'text-page.png')))
  const width = Math.round(src.width * scale)
  const height = Math.round(src.height * scale)
  const rgb = Buffer.alloc(width * height * 3)
  const { px, channels } = src
  for (let y = 0; y < height; y += 1) {
    const sy = Math.min(src.height - 1, y / scale)
    const y0 = Math.floor(sy)
    const r0 = y0 * src.width
    const r1 = Math.min(src.height - 1, y0 + 1) * src.width
    const fy = sy - y0
    for (let x = 0; x < width; x += 1) {
      const sx = Math.min(src.width - 1, x / scale)
      const x0 = Math.floor(sx)
      const x1 = Math.min(src.width - 1, x0 + 1)
      const fx = sx - x0
      const o = (y * width + x) * 3
      for (let c = 0; c < 3; c += 1) {
        const top = px[(r0 + x0) * channels + c] * (1 - fx) + px[(r0 + x1) * channels + c] * fx
        const bottom = px[(r1 + x0) * channels + c] * (1 - fx) + px[(r1 + x1) * channels + c] * fx
        rgb[o + c] = top * (1 - fy) + bottom * fy
      }
    }
  }
  page = { width, height, rgb }
  textPages.set(scale, page)
  return page
}

/**
 * A page as a scanned or rendered book page looks, at `scale` times the text page fixture (900 × 1272):
 * the page of small text with a photograph-like picture (a gradient in the page's own hue with grain) over
 * its upper part and a dark header band as long as the page number is high. Decoding and uploading it costs
 * what a real page costs, unlike a solid colour.
 */
export function bookPagePng(pageNumber, { scale = 1.5 } = {}) {
  const { width, height, rgb } = scaledTextPage(scale)
  const out = Buffer.from(rgb)
  const hue = (pageNumber * 47) % 360
  const tint = [0, 120, 240].map((o) => 0.5 + 0.5 * Math.cos(((hue - o) * Math.PI) / 180))
  const band = Math.round(height * 0.04)
  const bandEnd = Math.min(width, Math.round(width * 0.08 + pageNumber * 14))
  for (let y = 0; y < band; y += 1)
    for (let x = 0; x < width; x += 1) for (let c = 0; c < 3; c += 1) out[(y * width + x) * 3 + c] = x < bandEnd ? 40 + 60 * tint[c] : 235
  const [px0, px1, py0, py1] = [0.12 * width, 0.88 * width, 0.1 * height, 0.36 * height].map(Math.round)
  let seed = (pageNumber * 2654435761) >>> 0
  for (let y = py0; y < py1; y += 1) {
    const v = (y - py0) / (py1 - py0)
    for (let x = px0; x < px1; x += 1) {
      const u = (x - px0) / (px1 - px0)
      const light = 0.35 + 0.5 * Math.sin(u * 3.1 + v * 1.7) * Math.cos(v * 2.3 - u)
      seed = (seed * 1103515245 + 12345) >>> 0
      const grain = ((seed >>> 16) & 31) - 16
      const o = (y * width + x) * 3
      for (let c = 0; c < 3; c += 1) out[o + c] = Math.max(0, Math.min(255, 255 * light * (0.4 + 0.6 * tint[c]) + grain))
    }
  }
  return encodePng(width, height, out)
}

/** base64 of UTF-8 JSON, as the `config` query parameter carries it. */
export function encodeConfig(config) {
  return Buffer.from(JSON.stringify(config), 'utf8').toString('base64')
}

export const RUNTIME = '/qv-3dbook-runtime'
export const ENTRY = `${RUNTIME}/preview-host/index.html`
