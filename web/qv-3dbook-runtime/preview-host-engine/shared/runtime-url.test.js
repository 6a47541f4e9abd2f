import { describe, expect, it } from 'vitest'
import {
  adjustLegacyAssetPath,
  cssUrl,
  isSafeDownloadUrl,
  isSafeLinkUrl,
  isSameOriginScriptPath,
  normalizeExternalUrl,
} from './runtime-url.js'
import { fitLoadingIcon, loadingTone } from './loading-appearance.js'

describe('addresses from a configuration', () => {
  it.each([
    ['https://x.test/a.pdf', true],
    ['http://x.test', true],
    ['blob:http://x/1', true],
    ['../assets/a.pdf', true],
    ['a/b.zip', true],
    ['data:application/pdf;base64,AA', true],
    ['data:image/png;base64,AA', true],
    ['data:text/html,<p>', false],
    ['data:,hi', false],
    ['data:image/svg+xml,<svg>', false],
    ['javascript:alert(1)', false],
    [' JavaScript:alert(1)', false],
    ['java\tscript:x', false],
    ['file:///etc/passwd', false],
    ['vbscript:x', false],
    ['mailto:a@b.c', false],
    ['', false],
  ])('download %j → %s', (url, ok) => {
    expect(isSafeDownloadUrl(url)).toBe(ok)
  })

  it('links also allow mailto', () => {
    expect(isSafeLinkUrl('mailto:a@b.c')).toBe(true)
    expect(isSafeLinkUrl('javascript:x')).toBe(false)
  })

  it.each([
    ['//x.test/a', 'https://x.test/a'],
    ['x.test/a', 'https://x.test/a'],
    ['./b.html', 'http://h.test/r/b.html'],
    ['mailto:a@b.c', 'mailto:a@b.c'],
    ['javascript:alert(1)', ''],
    ['ftp://x', ''],
    ['', ''],
  ])('external %j → %j', (url, expected) => {
    expect(normalizeExternalUrl(url, 'http://h.test/r/index.html')).toBe(expected)
  })

  it.each([
    ['../assets/book-config.js', 'http://h.test/rt/preview-host/index.html', true],
    ['assets/c.js', 'http://h.test/index.html', true],
    ['/c.js', 'http://h.test/x/', true],
    ['//evil.test/x.js', 'http://h.test/x/', false],
    ['/\\evil.test/x.js', 'http://h.test/x/', false],
    ['https://evil.test/x.js', 'http://h.test/x/', false],
    ['c.js', 'http://h.test/x/', false],
    ['../assets/book-config.js', 'file:///book/preview-host/index.html', true],
    ['./a\\b.js', 'http://h.test/', false],
  ])('configuration script %j on %j → %s', (path, page, ok) => {
    expect(isSameOriginScriptPath(path, page)).toBe(ok)
  })

  it('legacy asset paths and CSS urls', () => {
    expect(adjustLegacyAssetPath('assets/a.png', '/book/preview-host/index.html')).toBe('../assets/a.png')
    expect(adjustLegacyAssetPath('./assets/a.png', '/book/preview-host/index.html')).toBe('../assets/a.png')
    expect(adjustLegacyAssetPath('assets/a.png', '/book/index.html')).toBe('assets/a.png')
    expect(cssUrl('a"b\n.png')).toBe('url("a%22b.png")')
  })
})

describe('loading screen rules', () => {
  it.each([
    ['#ffffff', false, 'light'],
    ['#000', false, 'dark'],
    ['#aaa', false, 'light'],
    ['#888888', false, 'dark'],
    ['#ffffff', true, 'dark'],
    ['nope', false, 'dark'],
  ])('tone of %s (media %s) is %s', (color, media, tone) => {
    expect(loadingTone(color, media)).toBe(tone)
  })

  it.each([
    [400, 100, 1280, 800, { width: 150, height: 38 }],
    [100, 400, 1280, 800, { width: 48, height: 132 }],
    [300, 300, 1280, 400, { width: 74, height: 74 }],
    [50, 50, 100, 100, { width: 67, height: 67 }],
  ])('icon %sx%s in %sx%s', (w, h, vw, vh, expected) => {
    expect(fitLoadingIcon(w, h, vw, vh)).toEqual(expected)
  })
})
