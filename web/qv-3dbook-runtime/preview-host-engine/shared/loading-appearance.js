// The loading screen's look taken from a book configuration: title, texts,
// colours, background image or video, custom icon. Used by the boot loader
// before the engine runs and by the engine when it starts.
import { adjustLegacyAssetPath, cssUrl, resolveRuntimeUrl } from './runtime-url.js'

const HEX = /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/

export function parseHexColor(value) {
  const text = typeof value === 'string' ? value.trim() : ''
  if (!HEX.test(text)) return null
  const hex = text.slice(1)
  const full =
    hex.length === 3
      ? hex
          .split('')
          .map((c) => c + c)
          .join('')
      : hex
  return [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16))
}

/** "dark" behind an image or video or an invalid colour; else by perceived brightness. */
export function loadingTone(color, hasMedia) {
  if (hasMedia) return 'dark'
  const rgb = parseHexColor(color)
  if (!rgb) return 'dark'
  const [r, g, b] = rgb
  return (299 * r + 587 * g + 114 * b) / 1000 > 168 ? 'light' : 'dark'
}

/** The custom icon's box: its aspect ratio kept inside the allowed box. */
export function fitLoadingIcon(imageWidth, imageHeight, viewportWidth, viewportHeight) {
  const vw = Math.max(320, Number(viewportWidth) || 0)
  const vh = Math.max(240, Number(viewportHeight) || 0)
  let maxW = Math.min(150, Math.max(56, 0.42 * vw))
  let maxH = Math.min(132, Math.max(42, 0.28 * vh))
  if (vh <= 430) {
    maxW = Math.min(maxW, 118)
    maxH = Math.min(maxH, 74)
  }
  const iw = Number(imageWidth) > 0 ? Number(imageWidth) : maxW
  const ih = Number(imageHeight) > 0 ? Number(imageHeight) : maxH
  const scale = Math.min(maxW / iw, maxH / ih)
  const w = iw * scale
  const h = ih * scale
  return {
    width: Math.round(Math.max(48, Math.min(maxW, w))),
    height: Math.round(Math.max(36, Math.min(maxH, h))),
  }
}

function trimmed(value) {
  return typeof value === 'string' ? value.trim() : ''
}

function validHex(value) {
  return parseHexColor(value) ? trimmed(value) : ''
}

function resolveAsset(value, base) {
  const adjusted = adjustLegacyAssetPath(trimmed(value))
  return adjusted ? resolveRuntimeUrl(adjusted, base) : ''
}

function rgbaOf(color, alpha) {
  const rgb = parseHexColor(color)
  return rgb ? `rgba(${rgb[0]}, ${rgb[1]}, ${rgb[2]}, ${alpha})` : color
}

function setMeta(name, content) {
  if (!content) return
  let meta = document.querySelector(`meta[name="${name}"]`)
  if (!meta) {
    meta = document.createElement('meta')
    meta.setAttribute('name', name)
    document.head.appendChild(meta)
  }
  meta.setAttribute('content', content)
}

function setIconLink(href) {
  if (!href) return
  let link = document.querySelector('link[rel~="icon"][data-qv-app-icon]')
  if (!link) {
    link = document.createElement('link')
    link.rel = 'icon'
    link.setAttribute('data-qv-app-icon', '')
    document.head.appendChild(link)
  }
  link.href = href
}

/**
 * Applies the configuration's loading-screen look. `texts` holds the already
 * translated defaultTitle, subtitle and status texts. Every configuration
 * string goes in as text or as an attribute value, never as markup.
 */
export function applyLoadingAppearance(config, texts, { base = document.baseURI } = {}) {
  const c = config && typeof config === 'object' ? config : {}
  const overlay = document.getElementById('qv-preview-loading')
  const title = trimmed(c.title) || texts.defaultTitle
  if (overlay) {
    const heading = overlay.querySelector('.qv-loading-title')
    if (heading) heading.textContent = title
    const subtitle = overlay.querySelector('.qv-loading-subtitle')
    if (subtitle && texts.subtitle) subtitle.textContent = texts.subtitle
    const status = document.getElementById('qv-preview-loading-status')
    if (status && texts.status) status.textContent = texts.status

    const iconImage = resolveAsset(c.loadingIconImageUrl, base)
    const style = ['ring', 'page', 'pulse', 'flip', 'custom'].includes(trimmed(c.loadingIconStyle).toLowerCase())
      ? trimmed(c.loadingIconStyle).toLowerCase()
      : 'book'
    overlay.dataset.loadingIcon = style === 'custom' && !iconImage ? 'book' : style
    const bgColor = validHex(c.loadingBackgroundColor)
    if (bgColor) overlay.style.setProperty('--qv-loading-cover-bg', bgColor)
    const textColor = validHex(c.loadingTextColor)
    if (textColor) {
      overlay.style.setProperty('--qv-loading-text-color', textColor)
      overlay.style.setProperty('--qv-loading-status-color', rgbaOf(textColor, 0.88))
    }
    const image = resolveAsset(c.loadingBackgroundImageUrl, base)
    const video = resolveAsset(c.loadingBackgroundVideoUrl, base)
    overlay.dataset.loadingTone = loadingTone(bgColor || '#000000', !!(image || video))
    overlay.dataset.hasLoadingIconImage = iconImage ? 'true' : 'false'
    overlay.dataset.hasLoadingImage = image ? 'true' : 'false'
    overlay.dataset.hasLoadingVideo = video ? 'true' : 'false'

    const bgImage = document.getElementById('qv-preview-loading-bg-image')
    if (bgImage) bgImage.style.backgroundImage = image ? cssUrl(image) : ''
    const bgVideo = document.getElementById('qv-preview-loading-bg-video')
    if (bgVideo) {
      if (video && bgVideo.getAttribute('src') !== video) {
        bgVideo.muted = true
        bgVideo.src = video
        bgVideo.play?.()?.catch?.(() => {})
      } else if (!video && bgVideo.getAttribute('src')) {
        bgVideo.removeAttribute('src')
      }
    }
    const icon = document.getElementById('qv-preview-loading-icon-image')
    if (icon) {
      if (iconImage) {
        icon.onload = () => {
          const fit = fitLoadingIcon(icon.naturalWidth, icon.naturalHeight, window.innerWidth, window.innerHeight)
          overlay.style.setProperty('--qv-loading-custom-logo-width', `${fit.width}px`)
          overlay.style.setProperty('--qv-loading-custom-logo-height', `${fit.height}px`)
        }
        if (icon.getAttribute('src') !== iconImage) icon.src = iconImage
      } else {
        icon.removeAttribute('src')
      }
    }
  }
  document.title = title
  setMeta('description', trimmed(c.description))
  setMeta('author', trimmed(c.author))
  setIconLink(resolveAsset(c.appIconUrl, base))
  return title
}
