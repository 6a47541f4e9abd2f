// The reader's message box (#preview-message): a full-window overlay that
// stays until replaced, or a small toast that may hide itself.

let hideTimer = 0

function box() {
  return document.getElementById('preview-message')
}

/** options: kind "overlay" (default) or "toast", position "top", tone "success"/"error", autoHideMs. */
export function showMessage(text, options = {}) {
  const el = box()
  if (!el) return
  clearTimeout(hideTimer)
  hideTimer = 0
  const kind = options.kind === 'toast' ? 'toast' : 'overlay'
  el.textContent = String(text ?? '')
  el.className = `preview-message preview-message--${kind}`
  if (kind === 'toast') {
    if (options.position === 'top') el.classList.add('preview-message--top')
    if (options.tone === 'success' || options.tone === 'error') el.classList.add(`preview-message--${options.tone}`)
  }
  el.dataset.kind = kind
  el.hidden = false
  el.setAttribute('role', kind === 'overlay' ? 'alert' : 'status')
  const delay = Number(options.autoHideMs)
  if (kind === 'toast' && Number.isFinite(delay) && delay > 0) hideTimer = setTimeout(hideMessage, delay)
}

export function hideMessage() {
  clearTimeout(hideTimer)
  hideTimer = 0
  const el = box()
  if (!el) return
  el.hidden = true
  el.textContent = ''
}
