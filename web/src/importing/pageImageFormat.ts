// Which file a rendered PDF page is kept as: PNG, or JPEG where the PNG is large and the JPEG comes out
// smaller. One rule wherever a page is encoded (on the page's thread, in the encoder workers, in the render
// workers), so a page's file does not depend on where it was drawn.

export type PageImageExt = 'png' | 'jpg'

export interface PageImageRule {
  /** A PNG larger than this is tried as JPEG too. */
  jpegTryBytes: number
  jpegQuality: number
}

export const PAGE_IMAGE_RULE: PageImageRule = { jpegTryBytes: 600_000, jpegQuality: 0.86 }

/** A canvas's own encoder: the file of the given type, or null where the canvas could not make one. */
export type PageEncoder<B> = (type: 'image/png' | 'image/jpeg', quality?: number) => Promise<B | null>

/** The page's file by the rule, through `encode`; null when not even the PNG could be made. */
export async function encodePageImage<B extends { size: number }>(
  encode: PageEncoder<B>,
  rule: PageImageRule,
): Promise<{ blob: B; ext: PageImageExt } | null> {
  const png = await encode('image/png')
  if (!png) return null
  if (png.size <= rule.jpegTryBytes) return { blob: png, ext: 'png' }
  const jpg = await encode('image/jpeg', rule.jpegQuality)
  return jpg && jpg.size > 0 && jpg.size < png.size ? { blob: jpg, ext: 'jpg' } : { blob: png, ext: 'png' }
}
