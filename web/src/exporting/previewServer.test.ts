// @vitest-environment node
// The shell launcher and python3 preview server that every exported folder
// carries, run for real on the loopback address.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { spawn, type ChildProcess } from 'node:child_process'
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'

const runtimeDir = path.resolve(__dirname, '../../qv-3dbook-runtime')
let work = ''
let root = ''
let child: ChildProcess
let port = 0

// One raw request; answers everything the server sent until it closed.
function request(raw: string): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1')
    const chunks: Buffer[] = []
    socket.on('data', (c) => chunks.push(c))
    socket.on('end', () => resolve(Buffer.concat(chunks)))
    socket.on('error', reject)
    socket.write(raw)
  })
}
const get = (target: string) => request(`GET ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`).then((b) => b.toString('utf8'))

beforeAll(async () => {
  work = mkdtempSync(path.join(os.tmpdir(), 'qv-preview-'))
  root = path.join(work, 'Book-3D电子书离线包')
  mkdirSync(path.join(root, 'sub'), { recursive: true })
  for (const f of ['serve-3d-preview.py', '启动3D预览.sh']) copyFileSync(path.join(runtimeDir, f), path.join(root, f))
  writeFileSync(path.join(root, 'index.html'), '<p>root</p>')
  writeFileSync(path.join(root, 'sub', 'index.html'), '<p>sub</p>')
  writeFileSync(path.join(root, 'a.png'), Buffer.from([1, 2, 3]))
  writeFileSync(path.join(root, 'data.XYZ'), 'x')
  mkdirSync(path.join(work, 'Book-3D电子书离线包-sibling'))
  writeFileSync(path.join(work, 'Book-3D电子书离线包-sibling', 'secret.txt'), 'secret')
  writeFileSync(path.join(work, 'outside.txt'), 'outside')
  symlinkSync(path.join(work, 'outside.txt'), path.join(root, 'link.txt'))
  // Started through the shell launcher from another folder, as a user would.
  // Its own process group, so that the server below the launcher ends with it.
  child = spawn('sh', [path.join(root, '启动3D预览.sh'), '--no-browser'], { cwd: work, stdio: ['ignore', 'pipe', 'pipe'], detached: true })
  const firstLines = await new Promise<string>((resolve, reject) => {
    let out = ''
    child.stdout!.on('data', (c: Buffer) => {
      out += c.toString()
      if (out.includes('stop the local server.\n')) resolve(out)
    })
    child.on('exit', () => reject(new Error('server ended: ' + out)))
  })
  const m =
    /^3D preview server started: http:\/\/127\.0\.0\.1:(\d+)\/\nOpening browser\. Close this window to stop the local server\.\n/.exec(
      firstLines,
    )
  expect(m, firstLines).not.toBeNull()
  port = Number(m![1])
})

afterAll(() => {
  if (child?.pid) {
    try {
      process.kill(-child.pid, 'SIGTERM')
    } catch {
      /* already ended */
    }
  }
  if (work) rmSync(work, { recursive: true, force: true })
})

describe('local preview server', () => {
  it('answers / with index.html and exactly the agreed headers', async () => {
    const raw = await get('/')
    expect(raw).toBe(
      'HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 11\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n<p>root</p>',
    )
  })

  it.each([
    ['/sub', 200, 'text/html; charset=utf-8', '<p>sub</p>'],
    ['/sub/?q=1', 200, 'text/html; charset=utf-8', '<p>sub</p>'],
    ['/%73ub/index.html', 200, 'text/html; charset=utf-8', '<p>sub</p>'],
    ['/data.XYZ', 200, 'application/octet-stream', 'x'],
    ['/missing.js', 404, 'text/plain; charset=utf-8', 'Not Found'],
    ['/../outside.txt', 500, 'text/plain; charset=utf-8', 'invalid path'],
    ['/%2e%2e/outside.txt', 500, 'text/plain; charset=utf-8', 'invalid path'],
    [
      '/../Book-3D%E7%94%B5%E5%AD%90%E4%B9%A6%E7%A6%BB%E7%BA%BF%E5%8C%85-sibling/secret.txt',
      500,
      'text/plain; charset=utf-8',
      'invalid path',
    ],
    ['/%2Fetc%2Fpasswd', 500, 'text/plain; charset=utf-8', 'invalid path'],
    ['/link.txt', 500, 'text/plain; charset=utf-8', 'invalid path'],
  ])('%s → %i', async (target, code, type, body) => {
    const raw = await get(target)
    const [head, ...rest] = raw.split('\r\n\r\n')
    expect(head.split('\r\n')[0]).toMatch(new RegExp(`^HTTP/1\\.1 ${code} `))
    expect(head).toContain(`\r\nContent-Type: ${type}\r\n`)
    expect(head).toContain(`\r\nContent-Length: ${Buffer.byteLength(body)}\r\n`)
    expect(rest.join('\r\n\r\n')).toBe(body)
  })

  it('sends image bytes with their type', async () => {
    const raw = await request('GET /a.png HTTP/1.1\r\n\r\n')
    expect(raw.subarray(raw.length - 3)).toEqual(Buffer.from([1, 2, 3]))
    expect(raw.toString('latin1')).toContain('Content-Type: image/png\r\n')
  })

  it('closes a blank request without an answer', async () => {
    expect((await request('\r\n')).length).toBe(0)
  })

  it('serves others while a connection stays idle', async () => {
    const idle = net.connect(port, '127.0.0.1')
    await new Promise((r) => idle.on('connect', r))
    const started = Date.now()
    expect(await get('/sub/')).toContain('<p>sub</p>')
    expect(Date.now() - started).toBeLessThan(2000)
    idle.destroy()
  })
})
