import { describe, expect, it, vi } from 'vitest'
import { LIVE_UPDATE_FUNCTIONS, LIVE_UPDATES, handleHostMessage, installHostMessageListener } from './live-updates.js'
import { isHostFlipSoundReady, setHostFlipSoundReady } from '../shared/sound.js'

function fakeApp(config = {}) {
  const calls = []
  const spy =
    (name) =>
    (...args) => {
      calls.push([name, ...args])
      return true
    }
  const shell = new Proxy({ openPanels: new Set() }, { get: (t, k) => (k in t ? t[k] : spy(`shell.${String(k)}`)) })
  const renderer = new Proxy({}, { get: (_t, k) => spy(`renderer.${String(k)}`) })
  const app = {
    config: { readingMode: 'book', ...config },
    shell,
    renderer,
    autoplay: { setOptions: spy('autoplay.setOptions') },
    applyRuntimeStructure: spy('applyRuntimeStructure'),
    applySimulatedViewport: spy('applySimulatedViewport'),
    updateUiState: () => {},
    configurePageSourceQualityProfile: spy('quality'),
  }
  return { app, calls }
}

const called = (calls, name) => calls.find((c) => c[0] === name)

describe('each live update reaches the configuration and the reader', () => {
  it.each([
    ['qv-update-preview-structure', { readingMode: 'slideshow' }, {}, 'applyRuntimeStructure'],
    [
      'qv-update-preview-viewport',
      { width: 390, height: 844, device: 'watch' },
      { previewViewport: { width: 390, height: 844, device: 'pc' } },
      'applySimulatedViewport',
    ],
    ['qv-update-preview-screen-margin', { screenMargin: 90 }, { screenMargin: 48 }, 'shell.setScreenMargin'],
    ['qv-update-preview-toolbar-buttons', { homeUrl: ' https://h.test ' }, { homeUrl: 'https://h.test' }, 'shell.setHomeUrl'],
    [
      'qv-update-preview-context-menu',
      { contextMenuEnabled: false, submenusEnabled: true },
      { contextMenuEnabled: false, contextMenuSubmenusEnabled: true },
      'shell.setContextMenuOptions',
    ],
    [
      'qv-update-preview-download-items',
      { items: [{ label: 'A', type: 'url', url: 'javascript:x' }] },
      { downloadItems: [{ label: 'A', url: '' }] },
      'shell.setDownloadItems',
    ],
    [
      'qv-update-preview-share-data',
      { shareUrl: ' https://s.test ', shareEmbedCode: '<i>' },
      { shareUrl: 'https://s.test', shareEmbedCode: '<i>' },
      'shell.setShareData',
    ],
    [
      'qv-update-preview-binding',
      { bookBindingStyle: 'ring', showSaddleStaples: false },
      { bookBindingStyle: 'ring', showSaddleStaples: false },
      'renderer.setBindingOptions',
    ],
    [
      'qv-update-preview-flip-motion',
      { flipSpeed: 9, flexibility: -1, autoplayInterval: 100, autoplayLoop: true },
      { flipSpeed: 3, flexibility: 0, autoplayInterval: 1600, autoplayLoop: true },
      'autoplay.setOptions',
    ],
    [
      'qv-update-preview-sound',
      { flipSoundStyle: 'thud', flipSoundVolume: 4, enableSound: true },
      { flipSoundStyle: 'thick-glossy', flipSoundVolume: 1 },
      null,
    ],
    [
      'qv-update-preview-page-quality',
      { pageSharpen: 1, pageAnisotropy: 40, readingPixelRatioCap: 0 },
      { pageSharpen: 0.42, pageSharpenExplicit: true, pageAnisotropy: 16, readingPixelRatioCap: 1.2 },
      'quality',
    ],
    [
      'qv-update-preview-panel-options',
      { enableThumbPanel: false, tocPanelPosition: 'right' },
      { enableThumbPanel: false, tocPanelPosition: 'right' },
      'shell.setPanelOptions',
    ],
    [
      'qv-update-preview-qr-code',
      { enableQrCode: true, qrCodePosition: 'bottom-left' },
      { enableQrCode: true, qrCodePosition: 'bottom-left' },
      'shell.setQrCodeOptions',
    ],
    [
      'qv-update-preview-tilt-slider',
      { enableTiltSlider: true, tiltSliderPosition: 'top-left' },
      { enableTiltSlider: true, tiltSliderPosition: 'top-left' },
      'shell.setTiltSliderOptions',
    ],
    [
      'qv-update-preview-progress-slider',
      { enableProgressSlider: true, progressSliderPosition: 'left' },
      { enableProgressSlider: true, progressSliderPosition: 'bottom' },
      'shell.setProgressSliderOptions',
    ],
    [
      'qv-update-preview-toc',
      { outlineTree: [{ title: 'A', page: '3', items: [{ title: '', page: 'x' }] }], openPanel: true },
      {},
      'shell.togglePanel',
    ],
  ])('%s', (type, data, expected, effect) => {
    const { app, calls } = fakeApp()
    expect(handleHostMessage(app, { source: 'qv-3dbook-host', type, ...data })).toBe(true)
    expect(app.config).toMatchObject(expected)
    if (effect) expect(called(calls, effect), `${effect} called`).toBeTruthy()
  })

  it('the toc update normalises the outline', () => {
    const { app } = fakeApp()
    LIVE_UPDATES['qv-update-preview-toc'](app, { outlineTree: [{ title: 'A', page: '3', items: [{ title: '', page: 'x' }] }] })
    expect(app.outlineTree).toEqual([{ title: 'A', page: 3, items: [{ title: '', items: [] }] }])
  })

  it.each([
    ['qv-update-preview-slideshow-page-radius', { slideshowPageRadius: 999 }, 'slideshow', { slideshowPageRadius: 450 }],
    ['qv-update-preview-slideshow-page-radius', { slideshowPageRadius: 20 }, 'book', {}],
    ['qv-update-preview-document-page-gap', { documentPageGap: -5 }, 'document', { documentPageGap: 0 }],
  ])('%s only for its renderer (%s in %s mode)', (type, data, mode, expected) => {
    const { app } = fakeApp({ readingMode: mode })
    handleHostMessage(app, { type, ...data })
    expect(app.config).toEqual({ readingMode: mode, ...expected })
  })

  it('ignores unknown types and turns on the host hand-off', () => {
    const { app, calls } = fakeApp()
    expect(handleHostMessage(app, { type: 'qv-preview-close' })).toBe(false)
    expect(calls).toEqual([])
    setHostFlipSoundReady(false)
    handleHostMessage(app, { type: 'qv-host-flip-sound-ready' })
    expect(isHostFlipSoundReady()).toBe(true)
    setHostFlipSoundReady(false)
  })

  it('every message has a window function of the same meaning', () => {
    expect(LIVE_UPDATE_FUNCTIONS.__qvUpdatePreviewViewport).toBe('qv-update-preview-viewport')
    expect(LIVE_UPDATE_FUNCTIONS.__qvUpdatePreviewSlideshowPageRadius).toBe('qv-update-preview-slideshow-page-radius')
    expect(LIVE_UPDATE_FUNCTIONS.__qvUpdatePreviewToc).toBe('qv-update-preview-toc')
    expect(Object.keys(LIVE_UPDATE_FUNCTIONS)).toHaveLength(Object.keys(LIVE_UPDATES).length)
  })
})

describe('the message listener', () => {
  it('applies the parent’s message and ignores a sibling’s', () => {
    const parent = {}
    const listeners = []
    const win = { parent, addEventListener: (_t, fn) => listeners.push(fn), removeEventListener: vi.fn() }
    const { app, calls } = fakeApp()
    installHostMessageListener(app, win)
    const data = { source: 'qv-3dbook-host', type: 'qv-update-preview-structure', readingMode: 'slideshow' }
    listeners[0]({ source: {}, data })
    expect(calls).toEqual([])
    listeners[0]({ source: parent, data })
    expect(calls).toEqual([['applyRuntimeStructure', data]])
  })
})
