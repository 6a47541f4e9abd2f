// Loading and decoding one page image, with the work-arounds web views need:
// a completion poll for a missing load event, a 1 × 1 draw when decode()
// hangs, a time-out, and one retry.

export const DECODE_TIMEOUT_MS = 12000
export const DECODE_RETRY_DELAY_MS = 260
const DECODE_HANG_MS = 96
const COMPLETE_POLL_MS = 120

function needsCrossOrigin(src, pageOrigin) {
  let url
  try {
    url = new URL(src, typeof document !== 'undefined' ? document.baseURI : undefined)
  } catch {
    return false
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return false
  if (!pageOrigin || pageOrigin === 'null') return false
  return url.origin !== pageOrigin
}

function imageError(src, reason, attempt, cause) {
  const error = new Error(`image ${reason}: ${src}`)
  error.code = 'pageImageAssetLoadFailed'
  error.src = src
  error.reason = reason
  error.attempt = attempt
  if (cause) error.cause = cause
  return error
}

/** One attempt; answers the decoded image element. */
export function decodeImageOnce(src, { attempt = 1, createImage = () => new Image(), pageOrigin = globalThis.location?.origin } = {}) {
  return new Promise((resolve, reject) => {
    const img = createImage()
    let settled = false
    let poll = 0
    let hang = 0
    let decodeStarted = false
    const timers = []
    const finish = (ok, reason, cause) => {
      if (settled) return
      settled = true
      clearInterval(poll)
      clearTimeout(hang)
      for (const t of timers) clearTimeout(t)
      img.onload = null
      img.onerror = null
      if (ok) resolve(img)
      else {
        if (reason === 'timeout') img.src = ''
        reject(imageError(src, reason, attempt, cause))
      }
    }
    const complete = () => img.complete && img.naturalWidth > 0 && img.naturalHeight > 0
    const forceDecode = () => {
      try {
        const canvas = document.createElement('canvas')
        canvas.width = 1
        canvas.height = 1
        canvas.getContext('2d')?.drawImage(img, 0, 0, 1, 1)
      } catch {
        /* a tainted or odd image still counts as decoded */
      }
      finish(true)
    }
    const check = () => {
      if (settled || decodeStarted || !complete()) return
      decodeStarted = true
      hang = setTimeout(() => forceDecode(), DECODE_HANG_MS)
      if (typeof img.decode !== 'function') {
        forceDecode()
        return
      }
      img.decode().then(
        () => finish(true),
        (cause) => (complete() ? forceDecode() : finish(false, 'decode', cause)),
      )
    }
    if (needsCrossOrigin(src, pageOrigin)) img.crossOrigin = 'anonymous'
    img.decoding = 'async'
    img.onload = check
    img.onerror = (cause) => finish(false, 'network', cause)
    img.src = src
    check()
    poll = setInterval(check, COMPLETE_POLL_MS)
    timers.push(setTimeout(() => (complete() ? forceDecode() : finish(false, 'timeout')), DECODE_TIMEOUT_MS))
  })
}

/** One attempt and, after a failure, one more 260 ms later. */
export async function decodeImage(src, options = {}) {
  try {
    return await decodeImageOnce(src, { ...options, attempt: 1 })
  } catch (first) {
    await new Promise((r) => setTimeout(r, DECODE_RETRY_DELAY_MS))
    try {
      return await decodeImageOnce(src, { ...options, attempt: 2 })
    } catch (second) {
      second.firstAttemptError = first
      throw second
    }
  }
}
