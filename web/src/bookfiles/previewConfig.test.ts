import { describe, expect, it } from 'vitest'
import { buildAssetLookup } from './assetLookup'
import { buildPreviewConfig } from './previewConfig'

const lookup = buildAssetLookup([
  { kind: 'backgroundImage', fileName: 'assets/bg.png', mimeType: 'image/png', data: 'AQID' },
  { kind: 'downloadFile', fileName: 'files/manual.pdf', mimeType: 'application/pdf', data: 'AQID' },
])
const build = (request: Record<string, unknown>) => buildPreviewConfig(lookup, request, [])

describe('buildPreviewConfig', () => {
  it('fills the defaults of an empty request', () => {
    expect(build({})).toMatchObject({
      title: '未命名书刊',
      fileName: '未命名书刊',
      __qvLaunchSource: 'daverazez',
      skin: 'dark',
      readingMode: 'book',
      bookBindingStyle: 'saddle-stitch',
      showSaddleStaples: true,
      slideshowEffect: 'slide',
      uiLayout: 'top',
      skinVariant: 'obsidian',
      toolbarColor: '#101826',
      buttonColor: '#70b0ff',
      buttonStyle: 'soft',
      toolbarSize: 'medium',
      lightPosition: 'right',
      bookGlobalLightingEnabled: false,
      rotatePageWithFlipAxis: false,
      rtl: false,
      pageFlipAxis: 'horizontal',
      singlePage: false,
      pageSpreadMode: 'double',
      singlePageHideLeftPageAfterFlip: true,
      desktopPageMode: 'auto',
      mobilePageMode: 'auto',
      enableSound: true,
      soundToggleMode: 'all',
      flipSoundVolume: 1,
      startPage: 1,
      flipSpeed: 0.9,
      autoplayInterval: 2600,
      autoplayLoop: true,
      flexibility: 8,
      backgroundColor: '#0a0d12',
      backgroundStaticType: 'color',
      backgroundMode: 'dynamic',
      dynamicBackgroundId: 'waves',
      dynamicBackgroundSource: 'library',
      backgroundMusicVolume: 0.42,
      loadingIconStyle: 'book',
      loadingBackgroundColor: '#000000',
      enableThumbPanel: true,
      enableTocPanel: true,
      thumbPanelPosition: 'left',
      tocPanelPosition: 'left',
      contextMenuEnabled: false,
      enableQrCode: false,
      preserveDrawingBuffer: false,
      qrCodePosition: 'bottom-right',
      tiltSliderPosition: 'top-right',
      progressSliderPosition: 'bottom',
      enableAnalyticsCode: false,
    })
  })

  it.each([
    ['flipSpeed', 9, 2.5],
    ['flipSpeed', 0.1, 0.25],
    ['flipSpeed', 'fast', 0.9],
    ['autoplayInterval', 10, 1600],
    ['autoplayInterval', 99999, 60000],
    ['flexibility', 0, 0.1],
    ['flexibility', 50, 40],
    ['flipSoundVolume', -1, 0],
    ['backgroundMusicVolume', 3, 1],
    ['startPage', -4, 1],
    ['slideshowEffect', 'CUBE', 'slide'],
    ['slideshowEffect', 'Star-Gate', 'star-gate'],
    ['loadingIconStyle', 'Ring', 'ring'],
    ['backgroundColor', '#abc', '#abc'],
    ['backgroundColor', 'red', '#0a0d12'],
    ['qrCodePosition', 'bottom-left', 'bottom-left'],
    ['progressSliderPosition', 'middle', 'bottom'],
    ['soundToggleMode', 'music-only', 'music-only'],
    ['backgroundMode', 'STATIC', 'static'],
  ])('%s %s -> %s', (key, value, expected) => {
    expect(build({ [key]: value })[key]).toBe(expected)
  })

  it('derives dependent keys', () => {
    const c = build({
      skin: 'Light',
      singlePage: true,
      bookBindingStyle: 'perfect',
      analyticsCode: 'x',
      desktopBookTextureScale: 2,
      title: ' T ',
    })
    expect(c).toMatchObject({
      skin: 'light',
      backgroundColor: '#ffffff',
      pageSpreadMode: 'single',
      desktopPageMode: 'single',
      mobilePageMode: 'single',
      showSaddleStaples: false,
      enableAnalyticsCode: true,
      pcBookTextureScale: 2,
      title: 'T',
      fileName: 'T',
    })
  })

  it('resolves assets and download items', () => {
    const c = build({
      backgroundImage: 'bg.png',
      appIconUrl: 'https://cdn/x.png',
      flipSound: 'missing.mp3',
      loadingIconImageUrl: '/abs.png',
      downloadItems: [
        { enabled: false, url: 'files/manual.pdf' },
        { type: 'text', text: 'hello' },
        { path: 'files/manual.pdf' },
        { id: 'k', url: 'https://example.org/a.zip' },
        { url: 'relative/none.bin' },
      ],
    })
    expect(c.backgroundImageUrl).toMatch(/^blob:/)
    expect(c.appIconUrl).toBe('https://cdn/x.png')
    expect(c.flipSoundUrl).toBe('')
    expect(c.loadingIconImageUrl).toBe('/abs.png')
    const items = c.downloadItems as Record<string, unknown>[]
    expect(items).toHaveLength(3)
    expect(items[0]).toEqual({ type: 'text', text: 'hello' })
    expect(items[1]).toMatchObject({ id: 'download-3', type: 'url' })
    expect(String(items[1].url)).toMatch(/^blob:/)
    expect(items[2]).toMatchObject({ id: 'k', type: 'url', url: 'https://example.org/a.zip' })
  })

  it('makes data URLs for cacheable configurations', () => {
    const c = buildPreviewConfig(lookup, { backgroundImage: 'assets/bg.png' }, [], { cacheable: true })
    expect(c.backgroundImageUrl).toBe('data:image/png;base64,AQID')
  })

  it('rebuilds manifest pages from the resolved pages', () => {
    const c = buildPreviewConfig(
      lookup,
      { pdfImageManifest: { pageCount: 0, pages: [{ page: 2, basePath: 'b', width: 300, height: 400, extra: 1 }] } },
      [{ page: 2, baseUrl: 'blob:b', detailUrl: '', width: 10, height: 20, basePath: 'b', detailPath: '' }],
    )
    expect(c.pdfImageManifest).toEqual({
      pageCount: 1,
      pages: [
        {
          page: 2,
          base: 'blob:b',
          detail: 'blob:b',
          baseWidth: 300,
          baseHeight: 400,
          detailWidth: 300,
          detailHeight: 400,
          width: 300,
          height: 400,
          extra: 1,
        },
      ],
    })
  })
})
