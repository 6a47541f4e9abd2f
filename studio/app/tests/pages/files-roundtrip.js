// End-to-end check of the open-file cache commands: writes a 7 MiB file in
// 3 MiB base64 slices, reads it back as raw bytes and compares byte by byte.
// The outcome is written to flip-e2e-result/result.json under the cache root,
// where the test picks it up.
const SIZE = 7 * 1024 * 1024
const SLICE = 3 * 1024 * 1024
const REL = 'bytes-e2e/source.bin'

async function invoke(cmd, args = {}) {
  const answer = await window.__qvShell.post({ kind: 'invoke', cmd, args })
  if (answer instanceof ArrayBuffer) return answer
  const envelope = JSON.parse(answer)
  if (envelope.ok) return envelope.value ?? null
  throw new Error(envelope.error)
}

// xorshift32 from 0x12345678; the test regenerates the same bytes.
function pattern(size) {
  const out = new Uint8Array(size)
  let x = 0x12345678
  for (let i = 0; i < size; i++) {
    x ^= x << 13
    x ^= x >>> 17
    x ^= x << 5
    x >>>= 0
    out[i] = x & 0xff
  }
  return out
}

function toBase64(bytes) {
  let text = ''
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000))
  return btoa(text)
}

async function run() {
  const root = await invoke('get_open_cache_root')
  const data = pattern(SIZE)
  let slices = 0
  for (let at = 0; at < SIZE; at += SLICE) {
    await invoke('write_open_cache_chunk', { root, rel: REL, dataBase64: toBase64(data.subarray(at, at + SLICE)), append: at > 0 })
    slices++
  }
  const back = await invoke('read_open_cache_file', { root, rel: REL })
  if (!(back instanceof ArrayBuffer)) throw new Error('read_open_cache_file did not answer an ArrayBuffer')
  const view = new Uint8Array(back)
  let firstDifference = -1
  const length = Math.min(view.length, data.length)
  for (let i = 0; i < length; i++) {
    if (view[i] !== data[i]) {
      firstDifference = i
      break
    }
  }
  const stats = await invoke('open_cache_stats', { root })
  return { ok: view.length === SIZE && firstDifference < 0, slices, length: view.length, firstDifference, stats, statsKeys: Object.keys(stats) }
}

async function report(result) {
  const root = await invoke('get_open_cache_root')
  const text = new TextEncoder().encode(JSON.stringify(result))
  await invoke('write_open_cache_chunk', { root, rel: 'flip-e2e-result/result.json', dataBase64: toBase64(text), append: false })
}

run().then(report, (error) => report({ ok: false, error: String((error && error.message) || error) }))
