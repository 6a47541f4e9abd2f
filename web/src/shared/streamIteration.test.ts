// @vitest-environment node
import { afterEach, describe, expect, it } from 'vitest'
import { ensureStreamIteration } from './streamIteration'
import { makePdf } from '../../tests/browser/fixtures/pdf-fixtures.mjs'

const proto = ReadableStream.prototype as unknown as Record<PropertyKey, unknown>
const saved = { values: proto.values, iter: proto[Symbol.asyncIterator] }
// The stream prototype as WebKitGTK 2.50 has it: no async iteration.
function withoutIteration() {
  delete proto.values
  delete proto[Symbol.asyncIterator]
}
afterEach(() => {
  Object.defineProperty(proto, 'values', { value: saved.values, writable: true, configurable: true })
  Object.defineProperty(proto, Symbol.asyncIterator, { value: saved.iter, writable: true, configurable: true })
})

describe('pdf.js page text in an engine without stream iteration', () => {
  it('getTextContent fails without it and reads the text once it is added', async () => {
    const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs')
    const bytes = makePdf({ pages: [{ width: 595, height: 842, content: 'BT /F1 18 Tf 72 760 Td (a needle here) Tj ET\n' }] })
    const doc = await pdfjs.getDocument({ data: new Uint8Array(bytes), isEvalSupported: false, verbosity: 0 }).promise
    try {
      const page = await doc.getPage(1)
      withoutIteration()
      await expect(page.getTextContent()).rejects.toThrow(TypeError)
      expect(ensureStreamIteration()).toBe(true)
      const text = await page.getTextContent()
      expect(text.items.map((i) => ('str' in i ? i.str : '')).join('')).toBe('a needle here')
    } finally {
      await doc.destroy()
    }
  })
})

describe('stream iteration added where it is missing', () => {
  const source = (chunks: number[], log: string[], failAt = -1) =>
    new ReadableStream<number>({
      pull(c) {
        const next = chunks.shift()
        if (next === undefined) c.close()
        else if (next === failAt) c.error(new Error(`chunk ${next} broke`))
        else c.enqueue(next)
      },
      cancel(reason) {
        log.push(`cancel:${String(reason)}`)
      },
    })

  it('leaves an engine that has it alone', () => {
    expect(ensureStreamIteration()).toBe(false)
    expect(proto[Symbol.asyncIterator]).toBe(saved.iter)
    expect(ensureStreamIteration(undefined)).toBe(false)
  })

  it.each([
    // [what, chunks, stop after, preventCancel, values read, log, locked after]
    ['reads every chunk and releases the stream', [1, 2, 3], 0, false, [1, 2, 3], [], false],
    ['a break cancels the stream', [1, 2, 3], 2, false, [1, 2], ['cancel:undefined'], false],
    ['a break with preventCancel leaves it open', [1, 2, 3], 1, true, [1], [], false],
  ] as const)('%s', async (_what, chunks, stopAfter, preventCancel, want, wantLog, locked) => {
    withoutIteration()
    ensureStreamIteration()
    const log: string[] = []
    const stream = source([...chunks], log)
    const got: number[] = []
    const iterable = stream as unknown as AsyncIterable<number> & { values(o: object): AsyncIterable<number> }
    const it = preventCancel ? iterable.values({ preventCancel }) : iterable
    for await (const v of it) {
      got.push(v)
      if (got.length === stopAfter) break
    }
    expect(got).toEqual(want)
    expect(log).toEqual(wantLog)
    expect(stream.locked).toBe(locked)
  })

  it('an error of the stream reaches the loop and frees the reader', async () => {
    withoutIteration()
    ensureStreamIteration()
    const stream = source([1, 2, 3], [], 2)
    const got: number[] = []
    await expect(
      (async () => {
        for await (const v of stream as unknown as AsyncIterable<number>) got.push(v)
      })(),
    ).rejects.toThrow('chunk 2 broke')
    expect(got).toEqual([1])
    expect(stream.locked).toBe(false)
  })
})
