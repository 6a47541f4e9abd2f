// The 3D book's settings read from the options the core hands the renderer:
// each one checked and held to its range, with the default where it is missing
// or not a number. The run-time setters (book-settings.js) use the same ranges.
import { resolveBindingStyle } from './binding-style.js'
import { clampFlipSpeed } from './flip-motion.js'
import { resolveRestingCap } from './pixel-ratio.js'

export const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))
export const num = (v, fallback) => (Number.isFinite(Number(v)) && v !== null && v !== '' ? Number(v) : fallback)

/** The renderer's fields taken from its options. */
export function readBookOptions(options) {
  const safeGpu = options.mobileGpuSafeMode === true || options.androidFileRuntime === true
  return {
    handlers: options.interactionHandlers ?? {},
    safeGpu,
    pageAspect: num(options.pageAspect, 0) > 0 ? Number(options.pageAspect) : 0.707,
    totalPages: Math.max(1, Math.round(num(options.totalPages, 1))),
    flipSpeed: clampFlipSpeed(options.flipSpeed),
    flexibility: clamp(num(options.flexibility, 8), 0, 20),
    renderTilt: clamp(num(options.renderTilt, 0), -35, 0),
    spineShadow: clamp(num(options.spineShadow, 100), 0, 500),
    pageSharpen: clamp(num(options.pageSharpen, 0.16), 0, 0.42),
    zoomedPageSharpen: clamp(num(options.zoomedPageSharpen, 0), 0, 0.42),
    pageAnisotropy: clamp(Math.round(num(options.pageAnisotropy, 12)), 1, safeGpu ? 4 : 16),
    readingPixelRatioCap: resolveRestingCap(options.readingPixelRatioCap, safeGpu),
    pageSpreadMode: options.pageSpreadMode === 'single' || options.singlePage === true ? 'single' : 'double',
    rtl: options.rtl === true,
    pageFlipAxis: options.pageFlipAxis === 'vertical' ? 'vertical' : 'horizontal',
    rotatePageWithFlipAxis: options.rotatePageWithFlipAxis === true,
    binding: resolveBindingStyle(options.bookBindingStyle),
    showSaddleStaples: options.showSaddleStaples !== false,
    lightingOptions: {
      enabled: options.bookGlobalLightingEnabled !== false,
      lightPosition: options.lightPosition ?? 'right',
      lightX: options.lightX,
      lightY: options.lightY,
      lightZ: options.lightZ,
    },
    texts: {
      loadingText: options.loadingText ?? 'Loading page',
      loadFailedText: options.loadFailedText ?? 'Failed to load page',
      performanceCopyTitle: options.performanceCopyTitle ?? 'Click to copy performance data',
      performanceCopied: options.performanceCopied ?? 'Copied',
    },
  }
}
