// The fields of MOBI records as the checks and the bounded decoders read them, and the refusals both give.
import { formatMessage } from '../bookfiles/packageText'
import { ARCHIVE_DAMAGED, BookRefusedError, ENTRY_TOO_LARGE, type ArchiveLimits } from '../shared/archiveBudget'

export const MiB = 1024 * 1024
export const TEXT = 'TEXT'

/** The whole text of a MOBI book is its markup: one budget for all its records. */
export const textLimit = (limits: ArchiveLimits) => limits.perKind.markup

export const tooLarge = (name: string, limit: number) => new BookRefusedError(formatMessage(ENTRY_TOO_LARGE, name, Math.round(limit / MiB)))
export const damaged = () => new BookRefusedError(formatMessage(ARCHIVE_DAMAGED, TEXT))

export const be16 = (b: Uint8Array, o: number) => (o + 2 <= b.length ? (b[o] << 8) | b[o + 1] : 0)
export const be32 = (b: Uint8Array, o: number) =>
  o + 4 <= b.length ? ((b[o] << 24) | (b[o + 1] << 16) | (b[o + 2] << 8) | b[o + 3]) >>> 0 : 0
export const ascii = (b: Uint8Array, o: number, n: number) => String.fromCharCode(...b.subarray(o, o + n))

export const countBitsSet = (x: number) => {
  let count = 0
  for (; x > 0; x = x >> 1) if ((x & 1) === 1) count++
  return count
}
