// Test helpers of the 3D runtime's browser tests: a server over web/dist
// with extra test-only pages and files, and small generated page images.
import { createServer } from 'node:http'
import { readFile, stat } from 'node:fs/promises'
import { deflateSync } from 'node:zlib'
import path from 'node:path'
import { distRoot } from './harness.mjs'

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

/** base64 of UTF-8 JSON, as the `config` query parameter carries it. */
export function encodeConfig(config) {
  return Buffer.from(JSON.stringify(config), 'utf8').toString('base64')
}

export const RUNTIME = '/qv-3dbook-runtime'
export const ENTRY = `${RUNTIME}/preview-host/index.html`
