// Builds dist/office-cover/index.html: the page that lays out one Office
// document in a sandboxed frame (no studio origin) and answers a picture of
// its first page. Its code is one classic script inside the page, so that the
// frame loads nothing from the studio's origin and the studio's page policy
// admits it by its hash.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { build as viteBuild } from 'vite'

export async function build({ webRoot, dist }) {
  const outDir = mkdtempSync(path.join(tmpdir(), 'qv-office-cover-'))
  try {
    await viteBuild({
      configFile: false,
      root: webRoot,
      logLevel: 'warn',
      publicDir: false,
      // The libraries read the build mode the way Node code does.
      define: { 'process.env.NODE_ENV': '"production"' },
      build: {
        outDir,
        emptyOutDir: true,
        minify: true,
        sourcemap: false,
        copyPublicDir: false,
        reportCompressedSize: false,
        lib: {
          entry: path.join(webRoot, 'src/ebooks/officeCoverFrame.ts'),
          formats: ['iife'],
          name: 'qvOfficeCover',
          fileName: () => 'out.js',
        },
      },
    })
    const produced = readdirSync(outDir).filter((f) => f.endsWith('.js'))
    if (produced.length !== 1) throw new Error(`office cover build: split into ${produced.join(', ')}`)
    // "</script" inside the code would end the element early; "<\/" means the same in strings and patterns.
    const code = readFileSync(path.join(outDir, produced[0]), 'utf8').replace(/<\/(script)/gi, '<\\/$1')
    const page = `<!doctype html>
<html lang="zh-CN">
<head><meta charset="utf-8" /><title>office cover</title></head>
<body style="margin:0;background:#fff">
<script>${code}</script>
</body>
</html>
`
    mkdirSync(path.join(dist, 'office-cover'), { recursive: true })
    writeFileSync(path.join(dist, 'office-cover', 'index.html'), page)
  } finally {
    rmSync(outDir, { recursive: true, force: true })
  }
}
