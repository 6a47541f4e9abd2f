// Async iteration of ReadableStream (`for await (const chunk of stream)` and
// `stream.values()`), which pdf.js uses to collect a page's text. WebKitGTK 2.50
// has streams but not their iteration, so without this every `getTextContent`
// rejects with a TypeError there.

interface IterableStreamPrototype<T = unknown> {
  getReader(): ReadableStreamDefaultReader<T>
  cancel(reason?: unknown): Promise<void>
  values?: (options?: { preventCancel?: boolean }) => AsyncIterableIterator<T>
  [Symbol.asyncIterator]?: (options?: { preventCancel?: boolean }) => AsyncIterableIterator<T>
}

function streamIterator<T>(this: IterableStreamPrototype<T>, options?: { preventCancel?: boolean }): AsyncIterableIterator<T> {
  const reader = this.getReader()
  const preventCancel = !!options?.preventCancel
  let finished = false
  const finish = () => {
    finished = true
    reader.releaseLock()
  }
  const iterator: AsyncIterableIterator<T> = {
    async next(): Promise<IteratorResult<T>> {
      if (finished) return { done: true, value: undefined }
      let result: ReadableStreamReadResult<T>
      try {
        result = await reader.read()
      } catch (e) {
        finish()
        throw e
      }
      if (result.done) {
        finish()
        return { done: true, value: undefined }
      }
      return { done: false, value: result.value }
    },
    // Leaving the loop early (break, throw) cancels the stream unless asked not to, as the standard does.
    async return(value?: unknown): Promise<IteratorResult<T>> {
      if (!finished) {
        finished = true
        const cancelled = preventCancel ? undefined : reader.cancel(value)
        reader.releaseLock()
        await cancelled
      }
      return { done: true, value: value as T }
    },
    [Symbol.asyncIterator]() {
      return iterator
    },
  }
  return iterator
}

/**
 * Adds `values()` and `[Symbol.asyncIterator]` to a stream prototype that lacks them
 * (the global ReadableStream's by default). Answers whether anything was added.
 */
export function ensureStreamIteration(proto: IterableStreamPrototype | undefined = globalThis.ReadableStream?.prototype): boolean {
  if (!proto || typeof proto[Symbol.asyncIterator] === 'function') return false
  const define = (key: 'values' | typeof Symbol.asyncIterator) =>
    Object.defineProperty(proto, key, { value: streamIterator, writable: true, configurable: true })
  if (typeof proto.values !== 'function') define('values')
  define(Symbol.asyncIterator)
  return true
}
