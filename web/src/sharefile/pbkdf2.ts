// PBKDF2-HMAC-SHA256 in script, for the empty access code: some web views
// refuse to import a zero-length PBKDF2 key, yet the share-file format derives
// the key of a code-free file from the empty password.

const K = new Uint32Array([
  0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be,
  0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa,
  0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85,
  0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3,
  0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f,
  0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
])
const IV = [0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19]
const W = new Uint32Array(64)

/** One compression of a 64-byte block given as 16 words into `state`. */
function compress(state: Uint32Array, block: Uint32Array): void {
  for (let i = 0; i < 16; i++) W[i] = block[i]
  for (let i = 16; i < 64; i++) {
    const a = W[i - 15],
      b = W[i - 2]
    const s0 = ((a >>> 7) | (a << 25)) ^ ((a >>> 18) | (a << 14)) ^ (a >>> 3)
    const s1 = ((b >>> 17) | (b << 15)) ^ ((b >>> 19) | (b << 13)) ^ (b >>> 10)
    W[i] = (W[i - 16] + s0 + W[i - 7] + s1) | 0
  }
  let a = state[0],
    b = state[1],
    c = state[2],
    d = state[3],
    e = state[4],
    f = state[5],
    g = state[6],
    h = state[7]
  for (let i = 0; i < 64; i++) {
    const S1 = ((e >>> 6) | (e << 26)) ^ ((e >>> 11) | (e << 21)) ^ ((e >>> 25) | (e << 7))
    const t1 = (h + S1 + ((e & f) ^ (~e & g)) + K[i] + W[i]) | 0
    const S0 = ((a >>> 2) | (a << 30)) ^ ((a >>> 13) | (a << 19)) ^ ((a >>> 22) | (a << 10))
    const t2 = (S0 + ((a & b) ^ (a & c) ^ (b & c))) | 0
    h = g
    g = f
    f = e
    e = (d + t1) | 0
    d = c
    c = b
    b = a
    a = (t1 + t2) | 0
  }
  state[0] += a
  state[1] += b
  state[2] += c
  state[3] += d
  state[4] += e
  state[5] += f
  state[6] += g
  state[7] += h
}

function wordsOf(bytes: Uint8Array): Uint32Array {
  const out = new Uint32Array(bytes.length / 4)
  for (let i = 0; i < out.length; i++) out[i] = (bytes[i * 4] << 24) | (bytes[i * 4 + 1] << 16) | (bytes[i * 4 + 2] << 8) | bytes[i * 4 + 3]
  return out
}

/** SHA-256 of a whole message (used for keys longer than a block and the first HMAC round). */
function sha256(msg: Uint8Array, prefixState?: Uint32Array, prefixLength = 0): Uint32Array {
  const state = prefixState ? prefixState.slice() : Uint32Array.from(IV)
  const total = prefixLength + msg.length
  const padded = new Uint8Array(Math.ceil((msg.length + 9) / 64) * 64)
  padded.set(msg)
  padded[msg.length] = 0x80
  const bits = total * 8
  const view = new DataView(padded.buffer)
  view.setUint32(padded.length - 8, Math.floor(bits / 0x100000000))
  view.setUint32(padded.length - 4, bits >>> 0)
  const words = wordsOf(padded)
  for (let i = 0; i < words.length; i += 16) compress(state, words.subarray(i, i + 16))
  return state
}

function bytesOfWords(words: Uint32Array): Uint8Array {
  const out = new Uint8Array(words.length * 4)
  const view = new DataView(out.buffer)
  words.forEach((w, i) => view.setUint32(i * 4, w))
  return out
}

export function pbkdf2Sha256(password: Uint8Array, salt: Uint8Array, iterations: number, length: number): Uint8Array {
  let key = password
  if (key.length > 64) key = bytesOfWords(sha256(key))
  const block = new Uint8Array(64)
  block.set(key)
  const ipad = block.map((b) => b ^ 0x36)
  const opad = block.map((b) => b ^ 0x5c)
  const inner = Uint32Array.from(IV)
  compress(inner, wordsOf(ipad))
  const outer = Uint32Array.from(IV)
  compress(outer, wordsOf(opad))
  // A 32-byte digest hashed after a 64-byte prefix is one padded block.
  const digestBlock = new Uint32Array(16)
  digestBlock[8] = 0x80000000
  digestBlock[15] = (64 + 32) * 8
  const hmacOfDigest = (digest: Uint32Array): Uint32Array => {
    const s1 = inner.slice()
    digestBlock.set(digest, 0)
    compress(s1, digestBlock)
    const s2 = outer.slice()
    digestBlock.set(s1, 0)
    compress(s2, digestBlock)
    return s2
  }
  const out = new Uint8Array(length)
  for (let blockIndex = 1, offset = 0; offset < length; blockIndex++, offset += 32) {
    const first = new Uint8Array(salt.length + 4)
    first.set(salt)
    new DataView(first.buffer).setUint32(salt.length, blockIndex)
    const u1 = sha256(first, inner, 64)
    let u = sha256(bytesOfWords(u1), outer, 64)
    const t = u.slice()
    for (let i = 1; i < iterations; i++) {
      u = hmacOfDigest(u)
      for (let j = 0; j < 8; j++) t[j] ^= u[j]
    }
    out.set(bytesOfWords(t).subarray(0, Math.min(32, length - offset)), offset)
  }
  return out
}
