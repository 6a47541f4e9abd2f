// The reader runtimes' manifests list exactly the files a build ships.
import { describe, expect, test } from 'vitest'
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { epubRuntimeManifest, listFiles, pdfRuntimeManifest, shellBuildId } from './readerShells.mjs'

function folderWith(files) {
  const dir = mkdtempSync(path.join(tmpdir(), 'qv-shell-manifest-'))
  for (const [rel, body] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(dir, rel)), { recursive: true })
    writeFileSync(path.join(dir, rel), body)
  }
  return dir
}

describe('e-book runtime manifest', () => {
  test.each([
    [
      'the shell, its chunks and the template',
      ['epub-entry.html', 'shell/reader-shell.js', 'shell/reader-shell.css', 'shell/chunk-epub.js'],
    ],
    [
      'a build that split one chunk more',
      ['epub-entry.html', 'shell/reader-shell.js', 'shell/reader-shell.css', 'shell/chunk-epub.js', 'shell/chunk-new.js'],
    ],
  ])('%s: the manifest equals the shipped file list', (_name, shipped) => {
    const dir = folderWith(Object.fromEntries([...shipped, 'runtime-manifest.json'].map((f) => [f, 'x'])))
    try {
      const m = epubRuntimeManifest(listFiles(dir))
      expect(m).toEqual({ magic: 'qv-epub-runtime', version: 1, count: shipped.length, files: [...shipped].sort(), useShell: true })
      expect(Object.keys(m)).toEqual(['magic', 'version', 'count', 'files', 'useShell'])
    } finally {
      rmSync(dir, { recursive: true, force: true })
    }
  })

  test.each([
    ['no entry template', ['shell/reader-shell.js'], /epub-entry\.html is missing/],
    ['no shell files', ['epub-entry.html'], /no shell files/],
  ])('%s is refused', (_name, files, message) => {
    expect(() => epubRuntimeManifest(files)).toThrow(message)
  })
})

describe('PDF runtime manifest', () => {
  const six = [
    'pdf-worker-impl.js',
    'pdf-reader-shell.js',
    'pdf-reader-shell.css',
    'chunk-pdf.js',
    'chunk-pdf_viewer.js',
    'chunk-pdfjsWorker.js',
  ]
  // pdf.js's data folders, in sub-folders of the shell folder.
  const data = ['cmaps/UniGB-UCS2-H.bcmap', 'cmaps/LICENSE', 'standard_fonts/FoxitSerif.pfb']
  const shipped = [...six, ...data]

  test('lists the shell folder as shipped, data folders included, with the worker and the build id', () => {
    const dir = folderWith(Object.fromEntries(shipped.map((f) => [f, f])))
    try {
      const files = listFiles(dir)
      const id = shellBuildId(dir, files)
      expect(pdfRuntimeManifest(files, id)).toEqual({
        magic: 'qv-pdf-runtime',
        version: 1,
        buildId: id,
        count: shipped.length,
        worker: 'pdf-worker-impl.js',
        files: [...shipped].sort(),
      })
      expect(id).toMatch(/^[0-9a-f]{12}$/)
    } finally {
      rmSync(dir, { recursive: true, force: true })
    }
  })

  test('the build id changes with any shipped byte', () => {
    const a = folderWith(Object.fromEntries(six.map((f) => [f, f])))
    const b = folderWith(Object.fromEntries(six.map((f) => [f, f === 'chunk-pdf.js' ? 'other' : f])))
    try {
      expect(shellBuildId(a, six)).not.toBe(shellBuildId(b, six))
    } finally {
      rmSync(a, { recursive: true, force: true })
      rmSync(b, { recursive: true, force: true })
    }
  })

  test.each([
    ['pdf-reader-shell.js', (f) => f !== 'pdf-reader-shell.js', 'pdf-reader-shell.js'],
    ['pdf-reader-shell.css', (f) => f !== 'pdf-reader-shell.css', 'pdf-reader-shell.css'],
    ['pdf-worker-impl.js', (f) => f !== 'pdf-worker-impl.js', 'pdf-worker-impl.js'],
    ['packed cMaps', (f) => !f.endsWith('.bcmap'), /no packed cMaps/],
    ['standard fonts', (f) => !f.startsWith('standard_fonts/'), /no standard fonts/],
  ])('a shell folder without %s is refused', (_name, keep, message) => {
    expect(() => pdfRuntimeManifest(shipped.filter(keep), 'abcdef012345')).toThrow(message)
  })

  test('a build id that is not 12 lower-case hex digits is refused', () => {
    expect(() => pdfRuntimeManifest(shipped, 'ABCDEF012345')).toThrow(/bad build id/)
  })
})

test('the e-book entry template carries every placeholder, the shell and the no-script text', () => {
  const html = readFileSync(path.join(__dirname, '../epub-runtime/epub-entry.html'), 'utf8')
  for (const part of [
    '<html lang="zh-CN">',
    '<meta charset="utf-8"',
    'href="{{FAVICON}}"',
    'href="shell/reader-shell.css"',
    '<title>{{TITLE}}</title>',
    'class="qv-epub-reader"',
    'data-book="{{BOOK_FILE}}"',
    'data-title="{{TITLE}}"',
    'data-author="{{AUTHOR}}"',
    'data-theme="{{THEME_ID}}"',
    '<div id="app"></div>',
    '<script type="module" src="shell/reader-shell.js"></script>',
    '这个阅读包需要 JavaScript 才能翻页，请在浏览器里允许脚本。',
  ])
    expect(html).toContain(part)
})
