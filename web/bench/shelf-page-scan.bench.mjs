// How long reading the configuration of an online shelf page takes at the fetch
// limit (5 MiB), against a plain indexOf pass over the same text as the baseline,
// plus de-duplicating 40,000 book entries against a plain Set of their addresses.
// Run from web/:  node bench/shelf-page-scan.bench.mjs
import { createServer } from 'vite'

const server = await createServer({
  configFile: false,
  root: process.cwd(),
  server: { middlewareMode: true },
  appType: 'custom',
  logLevel: 'error',
})
const { findShelfConfig, uniqueBy } = await server.ssrLoadModule('/src/links/shelfConfigScan.ts')
await server.close()

const MiB = 1024 * 1024
const fill = (unit) => unit.repeat(Math.ceil((5 * MiB) / unit.length)).slice(0, 5 * MiB)
const pages = {
  'openings without an end (worst case of the old pattern)': fill(`$OP=$.extend(JSON.parse('`),
  'quotes without a closing parenthesis': `$OP=$.extend(JSON.parse('` + fill("' "),
  'ordinary page, configuration at the end': fill('<div class="b">$ 12 · text</div>\n') + `$OP = $.extend(JSON.parse('{"id":1}'))`,
}

const best = (fn, runs = 5) => {
  let min = Infinity
  for (let i = 0; i < runs; i++) {
    const t = performance.now()
    fn()
    min = Math.min(min, performance.now() - t)
  }
  return min
}

// Two baselines over the same text: indexOf for a character that is not there
// (the engine's fastest pass) and a loop reading every character code once.
const codeLoop = (html) => {
  let n = 0
  for (let i = 0; i < html.length; i++) if (html.charCodeAt(i) === 39) n++
  return n
}
console.log('shelf page scan, 5 MiB pages (best of 5)')
for (const [name, html] of Object.entries(pages)) {
  const indexOfBase = best(() => html.indexOf('\u0001'))
  const loopBase = best(() => codeLoop(html))
  const scan = best(() => findShelfConfig(html))
  console.log(
    `  ${name}: scan ${scan.toFixed(1)} ms; indexOf ${indexOfBase.toFixed(2)} ms (ratio ${(scan / indexOfBase).toFixed(0)}x); ` +
      `one pass of char codes ${loopBase.toFixed(1)} ms (ratio ${(scan / loopBase).toFixed(2)}x)`,
  )
}
// The pattern it replaces, on the worst case at 1/20 of the size, for scale.
const OLD = /\$OP\s*=\s*\$\.extend\s*\(\s*JSON\.parse\(\s*'([\s\S]*?)'\s*\)/i
const small = pages['openings without an end (worst case of the old pattern)'].slice(0, 256 * 1024)
console.log(
  `  old pattern on 256 KiB of the worst case: ${best(() => OLD.exec(small), 1).toFixed(0)} ms; the scan: ${best(() => findShelfConfig(small)).toFixed(2)} ms`,
)

const books = Array.from({ length: 40_000 }, (_, i) => ({ url: `https://vyleaf.example/c/${i % 30_000}` }))
const setBase = best(() => new Set(books.map((b) => b.url)))
const dedup = best(() => uniqueBy(books, (b) => b.url))
console.log(
  `de-duplicating 40,000 entries: ${dedup.toFixed(1)} ms, plain Set baseline ${setBase.toFixed(1)} ms, ratio ${(dedup / setBase).toFixed(1)}x`,
)
