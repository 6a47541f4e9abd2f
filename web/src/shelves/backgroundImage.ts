// The shelf background image is kept as a Blob in the library database; the
// view settings in local storage only keep the mode. A data URL left in the
// settings by an older version is moved into the database on first read.
import { requestToPromise, withLibraryStores } from '../library/libraryDb'
import { dataUrlToBlob } from '../music/musicStore'

const BACKGROUND_ID = 'shelf-background-image'

export async function loadBackgroundImage(): Promise<Blob | null> {
  return withLibraryStores(['media'], 'readonly', async ({ media }) => {
    const v = (await requestToPromise(media.get(BACKGROUND_ID))) as { blob?: unknown } | undefined
    return v && v.blob instanceof Blob ? v.blob : null
  })
}

export async function saveBackgroundImage(blob: Blob): Promise<void> {
  await withLibraryStores(['media'], 'readwrite', ({ media }) => {
    media.put({ id: BACKGROUND_ID, blob })
  })
}

export async function clearBackgroundImage(): Promise<void> {
  await withLibraryStores(['media'], 'readwrite', ({ media }) => {
    media.delete(BACKGROUND_ID)
  })
}

export async function migrateBackgroundDataUrl(dataUrl: string): Promise<Blob | null> {
  if (!dataUrl.startsWith('data:')) return null
  const blob = dataUrlToBlob(dataUrl)
  if (blob) await saveBackgroundImage(blob)
  return blob
}

export const BACKGROUND_LONG_SIDE = 1600
export const BACKGROUND_DATA_LIMIT = 2_800_000

// Scales the picked image to at most 1600 px and encodes it as WebP, lowering
// the quality while the result is larger than the size limit.
export async function compressBackgroundImage(file: Blob): Promise<Blob> {
  let bitmap: ImageBitmap
  try {
    bitmap = await createImageBitmap(file)
  } catch {
    throw new Error('无法加载背景图')
  }
  const scale = Math.min(1, BACKGROUND_LONG_SIDE / Math.max(bitmap.width, bitmap.height))
  const canvas = document.createElement('canvas')
  canvas.width = Math.max(1, Math.round(bitmap.width * scale))
  canvas.height = Math.max(1, Math.round(bitmap.height * scale))
  const ctx = canvas.getContext('2d')
  if (!ctx) throw new Error('无法创建背景图画布')
  ctx.drawImage(bitmap, 0, 0, canvas.width, canvas.height)
  bitmap.close?.()
  const encode = (q: number) => new Promise<Blob | null>((r) => canvas.toBlob(r, 'image/webp', q))
  // The old limit was on base64 text; a Blob of 3/4 of it holds the same image.
  const byteLimit = Math.floor((BACKGROUND_DATA_LIMIT * 3) / 4)
  let quality = 0.88
  let blob = await encode(quality)
  while (blob && blob.size > byteLimit && quality > 0.46) {
    quality = Math.round((quality - 0.08) * 100) / 100
    blob = await encode(quality)
  }
  if (!blob) throw new Error('无法创建背景图画布')
  return blob
}
