// A two-page book whose configuration also drives the reader: it opens the
// download dialog and chooses the book file, presses home (which opens nothing
// without the user), then offers the full-screen button to the test's click
// (which also presses home), and reports each step in the title that the
// runner's test log prints.
window.__QV_BOOK_CONFIG__ = {
  title: 'Runtime Book',
  enableSound: false,
  backgroundMusicUrl: '',
  homeUrl: 'https://example.com/home',
  buttonItems: [{ id: 'home', visible: true }],
  downloadItems: [{ label: 'Notes', type: 'url', url: 'assets/downloads/notes.txt', fileName: 'notes.txt', mimeType: 'text/plain' }],
  pdfImageManifest: {
    pageCount: 2,
    pages: [
      { page: 1, base: '../assets/pages/p1.svg', baseWidth: 420, baseHeight: 594 },
      { page: 2, base: '../assets/pages/p2.svg', baseWidth: 420, baseHeight: 594 },
    ],
  },
}
;(() => {
  const report = (text) => (document.title = 'RT ' + text)
  const wait = (test, then) => {
    const tick = () => (test() ? then() : setTimeout(tick, 100))
    tick()
  }
  wait(
    () => window.__QV_PREVIEW_ENGINE_APP__?.ready === true,
    () => {
      const shell = window.__QV_PREVIEW_ENGINE_APP__.shell
      shell.runButtonAction('download')
      const item = document.querySelector('.qv-engine-download-item')
      if (!item) return report('no download item')
      item.click()
      report('download')
      shell.closeDialog()
      // Pressed by the script, home opens nothing; the test's click below presses it again.
      shell.runButtonAction('home')
      report('home')
      window.addEventListener('qv-native-fullscreenchange', () => report('fullscreen ' + window.__qvNativeFullscreenActive))
      document.addEventListener('fullscreenchange', () => report('fullscreen dom ' + !!document.fullscreenElement))
      document.addEventListener('webkitfullscreenchange', () => report('fullscreen dom ' + !!document.webkitFullscreenElement))
      // Full screen needs a real click: the button is stretched over the window for the test's pointer.
      const button = document.querySelector('.qv-engine-toolbar-main [data-button-id="fullscreen"]')
      document.body.appendChild(button)
      button.style.cssText = 'position:fixed;left:0;top:0;width:100vw;height:100vh;z-index:2147483647;opacity:0.3'
      button.addEventListener('click', () => {
        shell.runButtonAction('home')
        setTimeout(() => document.title.startsWith('RT fullscreen') || report('clicked'), 1500)
      })
      report('click-fullscreen')
    },
  )
})()
