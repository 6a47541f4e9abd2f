// The native cache root and its files: sliced writes that stop when the root
// moves, whole reads, and several reads at once.
import { bytesToBase64, base64ToBytes } from '../bookfiles/base64'
import { isObj } from '../bookfiles/packageText'
import { CACHE_READS_IN_FLIGHT, CACHE_SLICE_BYTES, CacheRootChangedError } from './openCacheModel'
import { invoke, state, yieldToLoop } from './openCacheState'

export function openCacheRoot(): Promise<string> {
  if (!state.rootPromise) {
    const p = invoke<string>('get_open_cache_root').then((r) => String(r))
    state.rootPromise = p
    p.catch(() => {
      if (state.rootPromise === p) state.rootPromise = null
    })
  }
  return state.rootPromise
}

export async function writeCacheFile(root: string, rel: string, data: Uint8Array | Blob, generation: number): Promise<void> {
  const bytes = data instanceof Uint8Array ? data : new Uint8Array(await data.arrayBuffer())
  const n = bytes.length
  let offset = 0
  do {
    if (state.generation !== generation) throw new CacheRootChangedError()
    const end = Math.min(n, offset + CACHE_SLICE_BYTES)
    await invoke('write_open_cache_chunk', { root, rel, dataBase64: bytesToBase64(bytes.subarray(offset, end)), append: offset > 0 })
    offset = end
    if (offset < n) await yieldToLoop()
  } while (offset < n)
}

export async function readCacheFile(root: string, rel: string): Promise<ArrayBuffer> {
  const answer: unknown = await invoke('read_open_cache_file', { root, rel })
  if (answer instanceof ArrayBuffer) return answer
  if (ArrayBuffer.isView(answer)) return new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength).slice().buffer
  if (Array.isArray(answer)) return Uint8Array.from(answer as number[]).buffer
  if (isObj(answer) && typeof answer.data === 'string') return base64ToBytes(answer.data).slice().buffer
  throw new Error('缓存文件读取结果格式不受支持')
}

export async function readCacheFiles(root: string, rels: string[]): Promise<ArrayBuffer[]> {
  const out: ArrayBuffer[] = new Array(rels.length)
  let next = 0
  const worker = async () => {
    while (next < rels.length) {
      const i = next++
      out[i] = await readCacheFile(root, rels[i])
    }
  }
  await Promise.all(Array.from({ length: Math.min(CACHE_READS_IN_FLIGHT, rels.length) }, worker))
  return out
}
