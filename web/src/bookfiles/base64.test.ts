import { describe, expect, it } from 'vitest'
import { base64ToBytes, bytesToBase64 } from './base64'

describe('bytesToBase64', () => {
  it.each([0, 1, 2, 3, 32_768, 32_769, 100_000, 3 * 10_923 + 1])('round-trips %i bytes and matches one-shot encoding', (size) => {
    const bytes = new Uint8Array(size)
    for (let i = 0; i < size; i++) bytes[i] = (i * 7919 + 13) & 0xff
    const text = bytesToBase64(bytes)
    expect(text).toBe(Buffer.from(bytes).toString('base64'))
    expect(base64ToBytes(text)).toEqual(bytes)
  })
})
