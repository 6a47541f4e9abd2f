// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest'
import { releasePointerFocus } from './pointer-focus.js'

describe('pointer focus of reader buttons', () => {
  const setup = (html) => {
    document.body.innerHTML = html
    const button = document.querySelector('button')
    button.focus()
    return button
  }
  it.each([
    ['a pointer click on a toolbar button', '<div class="qv-engine-toolbar"><button>next</button></div>', 1, true],
    ['a pointer click on a button of the shell', '<div class="qv-engine-shell"><button>next</button></div>', 1, true],
    ['a click made with the keyboard', '<div class="qv-engine-toolbar"><button>next</button></div>', 0, false],
    ['a button inside a dialog', '<div class="qv-engine-dialog-overlay"><button>ok</button></div>', 1, false],
  ])('%s', (_name, html, detail, released) => {
    const button = setup(html)
    const event = new MouseEvent('click', { bubbles: true, detail })
    Object.defineProperty(event, 'target', { value: button })
    expect(releasePointerFocus(event)).toBe(released)
    expect(document.activeElement === button).toBe(!released)
    // Inside the shell the shell takes the focus, so the keys stay in the reader's document.
    const shell = document.querySelector('.qv-engine-shell')
    if (shell && released) expect(document.activeElement).toBe(shell)
  })
})
