// Class names of the reader's overlays that other modules must recognise:
// a touch or key that starts on them belongs to them, not to the book.
// Named once here so that a renamed class cannot silently break the guards.

/** The text-copy layer laid over the pages. */
export const TEXT_SELECTION_LAYER_CLASS = 'qv-engine-text-selection-layer'
/** One clickable link area of a page. */
export const LINK_HIT_CLASS = 'qv-engine-link-hit'

/** Form controls and editable content: keys typed there are not shortcuts. */
export const EDITABLE_SELECTOR = [
  'input',
  'textarea',
  'select',
  'button',
  '[contenteditable=""]',
  '[contenteditable="true"]',
  `.${TEXT_SELECTION_LAYER_CLASS}`,
].join(', ')

/**
 * Where a touch is not a page swipe: controls and links, link areas, the
 * text-copy layer, and the interface's toolbar, dialogs, side panels, edge
 * navigation and floating controls.
 */
export const TOUCH_IGNORED_SELECTOR = [
  'button',
  'input',
  'select',
  'textarea',
  'a',
  '[role="button"]',
  `.${LINK_HIT_CLASS}`,
  `.${TEXT_SELECTION_LAYER_CLASS}`,
  '.qv-engine-toolbar',
  '.qv-engine-dialog-overlay',
  '.qv-engine-sidepanel',
  '.qv-engine-edge-nav',
  '.qv-engine-tilt-slider',
  '.qv-engine-progress-slider',
  '.qv-engine-qr-entry',
].join(', ')
