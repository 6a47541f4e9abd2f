import { afterEach, describe, expect, it } from 'vitest'
import { setShellClient } from '../app/shellAccess'
import { base64ToBytes } from '../bookfiles/base64'
import { planWriteBatches, writeSessionBatch, type StagedFile, type WriteBatchLimits } from './sessionWrites'

const file = (path: string, size: number): StagedFile => ({
  path,
  bytes: new Uint8Array(size).map((_, i) => (i * 31 + path.length) & 0xff),
})
const limits: WriteBatchLimits = { maxBytes: 100, maxFiles: 3, aloneFrom: 60 }
const plan = (sizes: number[]) =>
  planWriteBatches(
    sizes.map((n, i) => file(`f${i}`, n)),
    limits,
  ).map((b) => b.map((f) => f.path))

describe('planWriteBatches', () => {
  it.each<[string, number[], string[][]]>([
    ['nothing to write', [], []],
    ['small files fill a batch up to the file count', [1, 1, 1, 1, 1, 1, 1], [['f0', 'f1', 'f2'], ['f3', 'f4', 'f5'], ['f6']]],
    [
      'a file that would pass the byte limit starts the next batch',
      [40, 40, 30, 10],
      [
        ['f0', 'f1'],
        ['f2', 'f3'],
      ],
    ],
    ['exactly the byte limit stays together', [50, 50], [['f0', 'f1']]],
    ['a large file goes alone, between the batches around it', [1, 2, 60, 3], [['f0', 'f1'], ['f2'], ['f3']]],
    ['large files in a row stay one per call', [500, 60], [['f0'], ['f1']]],
    ['empty files count toward the file limit only', [0, 0, 0, 0], [['f0', 'f1', 'f2'], ['f3']]],
  ])('%s', (_name, sizes, batches) => {
    expect(plan(sizes)).toEqual(batches)
  })

  it('keeps every file once, in order, with its own bytes', () => {
    const files = Array.from({ length: 700 }, (_, i) => file(`assets/${i}.bin`, (i * 7919) % 3000))
    const batches = planWriteBatches(files)
    expect(batches.flat()).toEqual(files)
    for (const b of batches) expect(b.length).toBeLessThanOrEqual(256)
  })
})

describe('writeSessionBatch', () => {
  afterEach(() => setShellClient(null))

  it('sends one file through the one-file command and more as one batch, each content its own base64 text', async () => {
    const calls: [string, Record<string, unknown>][] = []
    setShellClient({
      inStudioShell: () => true,
      invoke: async <T>(command: string, args: Record<string, unknown> = {}) => {
        calls.push([command, args])
        return null as T
      },
      listen: async () => () => {},
      saveDialog: async () => null,
      convertFileSrc: (p) => p,
    })
    const one = file('big.jpg', 100_001)
    const many = [file('a/1.js', 5), file('a/2.js', 0), file('b.css', 4)]
    await writeSessionBatch('S', [one])
    await writeSessionBatch('S', many)
    expect(calls.map(([c]) => c)).toEqual(['zeft_export_write', 'zeft_export_write_batch'])
    expect(calls[0][1].session).toBe('S')
    expect(calls[0][1].path).toBe('big.jpg')
    expect(base64ToBytes(String(calls[0][1].dataBase64))).toEqual(one.bytes)
    const batch = calls[1][1] as { session: string; paths: string[]; dataBase64: string[] }
    expect(batch.session).toBe('S')
    expect(batch.paths).toEqual(['a/1.js', 'a/2.js', 'b.css'])
    expect(batch.dataBase64.map((t) => base64ToBytes(t))).toEqual(many.map((f) => f.bytes))
  })
})

describe('writeSessionBatch with a shell that takes byte bodies', () => {
  afterEach(() => setShellClient(null))

  it('sends the batch as one body: magic, session, count, then length-prefixed paths (UTF-8) and bytes', async () => {
    const bodies: [string, Uint8Array][] = []
    setShellClient({
      inStudioShell: () => true,
      invoke: async () => {
        throw new Error('no JSON call expected')
      },
      invokeBytes: async <T>(command: string, bytes: ArrayBuffer) => {
        bodies.push([command, new Uint8Array(bytes)])
        return null as T
      },
      listen: async () => () => {},
      saveDialog: async () => null,
      convertFileSrc: (p) => p,
    })
    await writeSessionBatch('S1', [
      { path: 'a/页.png', bytes: new Uint8Array([0, 255]) },
      { path: 'e', bytes: new Uint8Array(0) },
    ])
    const u32 = (n: number) => [n & 255, (n >> 8) & 255, (n >> 16) & 255, n >>> 24]
    const page = [...new TextEncoder().encode('a/页.png')]
    expect(bodies.map(([c]) => c)).toEqual(['zeft_export_write_frames'])
    expect([...bodies[0][1]]).toEqual([
      ...[0x51, 0x56, 0x57, 0x31],
      ...u32(2),
      ...[0x53, 0x31],
      ...u32(2),
      ...u32(page.length),
      ...page,
      ...u32(2),
      ...[0, 255],
      ...u32(1),
      0x65,
      ...u32(0),
    ])
    // Byte bodies carry larger batches than JSON calls.
    const files = Array.from({ length: 600 }, (_, i) => file(`p/${i}.png`, 10_000))
    expect(planWriteBatches(files)).toHaveLength(1)
  })
})
