// The byte body of `zeft_export_write_frames`: one session's batch of files,
// handed to the studio without base64 or JSON. Integers are unsigned 32-bit
// little-endian: "QVW1" | session length | session | file count | per file:
// path length | path | data length | data. Texts are UTF-8.

const MAGIC = [0x51, 0x56, 0x57, 0x31] // "QVW1"

export interface FrameFile {
  path: string
  bytes: Uint8Array
}

/** One buffer holding the session and every file, in order. */
export function encodeWriteFrames(session: string, files: readonly FrameFile[]): ArrayBuffer {
  const utf8 = new TextEncoder()
  const sessionBytes = utf8.encode(session)
  const paths = files.map((f) => utf8.encode(f.path))
  let size = MAGIC.length + 4 + sessionBytes.length + 4
  files.forEach((f, i) => (size += 4 + paths[i].length + 4 + f.bytes.length))
  const buffer = new ArrayBuffer(size)
  const out = new Uint8Array(buffer)
  const view = new DataView(buffer)
  let at = 0
  const put = (bytes: ArrayLike<number>) => {
    out.set(bytes, at)
    at += bytes.length
  }
  const putWithLength = (bytes: Uint8Array) => {
    view.setUint32(at, bytes.length, true)
    at += 4
    put(bytes)
  }
  put(MAGIC)
  putWithLength(sessionBytes)
  view.setUint32(at, files.length, true)
  at += 4
  files.forEach((f, i) => {
    putWithLength(paths[i])
    putWithLength(f.bytes)
  })
  return buffer
}
