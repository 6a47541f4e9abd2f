// Small DOM helpers shared by the shell and its panels, menus and dialogs.
import { create as createAppIcon } from '../shared/app-icon-runtime.js'

/** An icon of the icon set at 18 pixels, styled as an interface icon. */
export function createIcon(name) {
  return createAppIcon(name, { size: 18, className: 'qv-engine-icon' })
}

export function el(tag, className, attrs = {}) {
  const node = document.createElement(tag)
  if (className) node.className = className
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, v)
  return node
}

/** Keeps pointer, click and wheel events of a floating control away from the book underneath. */
export function shieldFromBook(node) {
  for (const type of ['pointerdown', 'mousedown', 'touchstart', 'wheel', 'click', 'dblclick'])
    node.addEventListener(type, (e) => e.stopPropagation())
}
