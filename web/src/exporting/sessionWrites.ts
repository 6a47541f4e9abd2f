// Staging files into an export session. Every bridge call costs a round trip
// through the shell whatever it carries, so small files travel together (a
// few hundred files or a few MiB per call) and a large file goes on its own.
import { bytesToBase64 } from '../bookfiles/base64'
import { shell } from '../app/shellAccess'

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

/** The files cut into consecutive batches, order kept; a large file is a batch of its own. */
export function planWriteBatches<T extends StagedFile>(files: readonly T[], limits: WriteBatchLimits = WRITE_BATCH_LIMITS): T[][] {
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

/** Writes one batch: a single file through the one-file command, more through the batch command. */
export async function writeSessionBatch(session: string, batch: readonly StagedFile[]): Promise<void> {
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
