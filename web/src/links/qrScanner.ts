// The camera QR scanner's work, without its dialog: the camera stream, timed
// frame scans (a native detector first, else jsQR on one reused canvas of at
// most 1280 px) and the import of what it reads.
import { reactive } from 'vue'
import { decodeQrPixels } from './qrDecode'
import { isVyleafBookAddress, normalizeWebAddress, type LinkKind } from './linkAddress'

const SCAN_INTERVAL_MS = 140
const MAX_FRAME_SIDE = 1280

export interface ScannerDeps {
  importing(): boolean
  runImport(text: string, kind: LinkKind): Promise<void>
  onImported(): void
}

export function createQrScanner(deps: ScannerDeps) {
  const state = reactive({ open: false, starting: false, active: false, importing: false, error: '' })
  let video: HTMLVideoElement | null = null
  let stream: MediaStream | null = null
  let timer: ReturnType<typeof setTimeout> | null = null
  let canvas: HTMLCanvasElement | null = null
  let decoding = false

  function schedule() {
    if (!state.open || !state.active || state.importing || timer || deps.importing()) return
    timer = setTimeout(() => {
      timer = null
      void scan()
    }, SCAN_INTERVAL_MS)
  }

  async function decodeFrame(): Promise<string> {
    if (!video || video.readyState < 2 || !video.videoWidth || !video.videoHeight) return ''
    const Detector = (
      globalThis as {
        BarcodeDetector?: new (o: { formats: string[] }) => { detect(s: CanvasImageSource): Promise<{ rawValue?: string }[]> }
      }
    ).BarcodeDetector
    if (Detector) {
      try {
        const found = await new Detector({ formats: ['qr_code'] }).detect(video)
        const text = String(found[0]?.rawValue ?? '').trim()
        if (text) return text
      } catch {
        /* the canvas path follows */
      }
    }
    const scale = Math.min(1, MAX_FRAME_SIDE / Math.max(video.videoWidth, video.videoHeight))
    const w = Math.max(1, Math.round(video.videoWidth * scale))
    const h = Math.max(1, Math.round(video.videoHeight * scale))
    canvas ??= document.createElement('canvas')
    if (canvas.width !== w) canvas.width = w
    if (canvas.height !== h) canvas.height = h
    const ctx = canvas.getContext('2d', { willReadFrequently: true })
    if (!ctx) return ''
    ctx.drawImage(video, 0, 0, w, h)
    return decodeQrPixels(ctx.getImageData(0, 0, w, h).data, w, h)
  }

  async function importText(text: string) {
    const address = normalizeWebAddress(text)
    if (!address) throw new Error('二维码内容不是有效的网址。')
    state.importing = true
    try {
      await deps.runImport(address, isVyleafBookAddress(address) ? 'vyleaf-url' : 'qr')
      close()
      deps.onImported()
    } catch (e) {
      state.importing = false
      throw e
    }
  }

  async function scan() {
    if (!state.open || !state.active || state.importing || decoding || deps.importing()) {
      schedule()
      return
    }
    decoding = true
    try {
      const text = await decodeFrame()
      if (text) await importText(text)
    } catch (e) {
      state.error = e instanceof Error && e.message ? e.message : '二维码导入失败。'
    } finally {
      decoding = false
      schedule()
    }
  }

  async function start(el: HTMLVideoElement) {
    video = el
    stopStream()
    state.error = ''
    if (!navigator.mediaDevices?.getUserMedia) {
      state.error = '当前环境不支持摄像头扫码，请选择二维码图片。'
      return
    }
    state.starting = true
    try {
      stream = await navigator.mediaDevices.getUserMedia({
        video: { facingMode: { ideal: 'environment' }, width: { ideal: 1280 }, height: { ideal: 720 } },
        audio: false,
      })
      el.muted = true
      el.playsInline = true
      el.srcObject = stream
      await el.play()
      state.active = true
      schedule()
    } catch (e) {
      state.error =
        (e as { name?: string })?.name === 'NotAllowedError'
          ? '摄像头权限被拒绝，请在系统设置中允许摄像头访问。'
          : '无法启动摄像头，请选择二维码图片。'
    } finally {
      state.starting = false
    }
  }

  /** "重新识别": the current frame at once. */
  async function rescan() {
    if (state.importing || !state.active) return
    try {
      const text = await decodeFrame()
      if (!text) {
        state.error = '没有识别到二维码，请调整距离和角度后重试。'
        return
      }
      await importText(text)
    } catch (e) {
      state.error = e instanceof Error && e.message ? e.message : '二维码识别失败。'
    }
  }

  function stopStream() {
    if (timer) clearTimeout(timer)
    timer = null
    if (video) {
      video.pause()
      video.srcObject = null
    }
    stream?.getTracks().forEach((t) => t.stop())
    stream = null
    canvas = null
    state.active = false
  }

  function open() {
    Object.assign(state, { open: true, error: '', importing: false })
  }

  function close() {
    stopStream()
    video = null
    Object.assign(state, { open: false, starting: false, active: false, importing: false, error: '' })
  }

  return { state, open, start, rescan, close }
}
