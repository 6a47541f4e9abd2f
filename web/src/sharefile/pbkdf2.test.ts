import { describe, expect, it } from 'vitest'
import { pbkdf2Sync } from 'node:crypto'
import { pbkdf2Sha256 } from './pbkdf2'

describe('pbkdf2Sha256', () => {
  it.each([
    ['', 'salt', 1, 32],
    ['', '0123456789abcdef', 210_000, 32],
    ['password', 'salt', 2, 32],
    ['x'.repeat(100), 's', 3, 40],
    ['密码', 'NaCl', 1000, 32],
  ])('matches node:crypto for %j / %j / %i', (pw, salt, iterations, length) => {
    const ours = pbkdf2Sha256(new TextEncoder().encode(pw), new TextEncoder().encode(salt), iterations, length)
    expect(Buffer.from(ours).toString('hex')).toBe(pbkdf2Sync(pw, salt, iterations, length, 'sha256').toString('hex'))
  })
})
