// The entry page of a PDF reader package: the configuration object written
// before the shell script, the shell's style sheet and module, a minimal
// inline layout so that a missing style sheet never collapses the reader, and
// the start-up diagnostics script.
import diagnosticsScript from './pdfDiagnostics.inline.js?raw'
import type { OutlineEntry } from './pdfShellConfig'

export const PDF_DIAGNOSTICS_SCRIPT: string = diagnosticsScript

export interface PdfEntryConfig {
  title: string
  author: string
  description: string
  pageCount: number
  outline: OutlineEntry[]
  pdf: string
  theme: string
  worker: string
}

export const escapeHtml = (s: string): string =>
  s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')

/** JSON that is safe inside a script element: no "<" or ">" can end it or open a comment. */
export const scriptSafeJson = (value: unknown): string => JSON.stringify(value).replace(/</g, '\\u003c').replace(/>/g, '\\u003e')

/** The classic script that hands the configuration to the shell. */
export const pdfConfigScript = (config: PdfEntryConfig): string => `window.__QV_PDF_READER_CONFIG__ = ${scriptSafeJson(config)};`

const INLINE_LAYOUT =
  'html,body,#app{height:100%;margin:0;padding:0;background:#15120d;overflow:hidden}' +
  '.pdf-reader,.pdf-reader-backdrop,.pdf-reader-shell{position:fixed;inset:0;width:100%;height:100%}'

/**
 * The whole page, beginning with U+FEFF. `readerFolder` is where the shell's
 * files sit ("reader/" in a package); `iconPath` adds an icon link when given.
 */
export function pdfReaderEntryHtml(config: PdfEntryConfig, { readerFolder = 'reader/', iconPath = '' } = {}): string {
  const icon = iconPath ? `\n<link rel="icon" href="${escapeHtml(iconPath)}">` : ''
  return `\ufeff<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(config.title)}</title>${icon}
<style>${INLINE_LAYOUT}</style>
<link rel="stylesheet" href="${escapeHtml(readerFolder)}pdf-reader-shell.css">
</head>
<body data-pdf="${escapeHtml(config.pdf)}">
<div id="app"></div>
<script>${pdfConfigScript(config)}</script>
<script type="module" src="${escapeHtml(readerFolder)}pdf-reader-shell.js"></script>
<script>${PDF_DIAGNOSTICS_SCRIPT}</script>
</body>
</html>
`
}

/** Fills every placeholder of the e-book entry template; a template without {{BOOK_FILE}} is refused. */
export function fillEpubEntryTemplate(
  template: string,
  values: { title: string; author: string; format: string; favicon: string; themeId: string },
): string {
  if (!template.includes('{{BOOK_FILE}}')) throw new Error('电子书落地页模板已损坏（缺少占位符），请重新构建。')
  const map: Record<string, string> = {
    TITLE: escapeHtml(values.title),
    AUTHOR: escapeHtml(values.author),
    BOOK_FILE: `assets/book.${values.format}`,
    FORMAT: values.format,
    FAVICON: values.favicon,
    THEME_ID: escapeHtml(values.themeId),
  }
  return template.replace(/\{\{(TITLE|AUTHOR|BOOK_FILE|FORMAT|FAVICON|THEME_ID)\}\}/g, (_m, key: string) => map[key])
}
