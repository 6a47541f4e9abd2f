// Staging files into an export session. Every bridge call costs a round trip
// through the shell whatever it carries, so small files travel together (a
// few hundred files or a few MiB per call) and a large file goes on its own.
// In the studio the files go as one raw byte body per batch: base64 inside
// JSON messages moved only a few MiB/s through the shell.
import { bytesToBase64 } from '../bookfiles/base64'
import { shell } from '../app/shellAccess'
import { encodeWriteFrames } from './writeFrames'

export interface StagedFile {
  path: string
  bytes: Uint8Array
}

export interface WriteBatchLimits {
  /** Bytes of one batch (the files' own sizes, before base64). */
  maxBytes: number
  maxFiles: number
  /** A file at least this big is written alone. */
  aloneFrom: number
}

// Well inside what the native side takes in one call (1024 files, 64 MiB).
export const WRITE_BATCH_LIMITS: WriteBatchLimits = {
  maxBytes: 4 * 1024 * 1024,
  maxFiles: 256,
  aloneFrom: 1024 * 1024,
}

// Byte bodies: one batch may carry more; the native side takes at most 1024 files and 64 MiB in one body.
export const FRAME_BATCH_LIMITS: WriteBatchLimits = {
  maxBytes: 16 * 1024 * 1024,
  maxFiles: 1024,
  aloneFrom: 16 * 1024 * 1024,
}
const FRAME_BODY_MAX_BYTES = 64 * 1024 * 1024

/** The batch limits for the shell in use: larger where files go as byte bodies. */
export function currentWriteBatchLimits(): WriteBatchLimits {
  return shell().invokeBytes ? FRAME_BATCH_LIMITS : WRITE_BATCH_LIMITS
}

/** The files cut into consecutive batches, order kept; a large file is a batch of its own. */
export function planWriteBatches<T extends StagedFile>(files: readonly T[], limits: WriteBatchLimits = currentWriteBatchLimits()): T[][] {
  const batches: T[][] = []
  let current: T[] = []
  let bytes = 0
  const flush = () => {
    if (current.length) batches.push(current)
    current = []
    bytes = 0
  }
  for (const file of files) {
    const size = file.bytes.length
    if (size >= limits.aloneFrom) {
      flush()
      batches.push([file])
      continue
    }
    if (current.length >= limits.maxFiles || (current.length && bytes + size > limits.maxBytes)) flush()
    current.push(file)
    bytes += size
  }
  flush()
  return batches
}

/**
 * Writes one batch: as one byte body where the shell takes bytes; else a single file through the one-file
 * command, more through the batch command.
 */
export async function writeSessionBatch(session: string, batch: readonly StagedFile[]): Promise<void> {
  const client = shell()
  const bytes = batch.reduce((n, f) => n + f.bytes.length, 0)
  if (client.invokeBytes && bytes <= FRAME_BODY_MAX_BYTES) {
    await client.invokeBytes('zeft_export_write_frames', encodeWriteFrames(session, batch))
    return
  }
  if (batch.length === 1) {
    const [file] = batch
    await shell().invoke('zeft_export_write', { session, path: file.path, dataBase64: bytesToBase64(file.bytes) })
    return
  }
  await shell().invoke('zeft_export_write_batch', {
    session,
    paths: batch.map((f) => f.path),
    dataBase64: batch.map((f) => bytesToBase64(f.bytes)),
  })
}
