// Builds one page for a sandboxed frame without same-origin access: the code
// of `entry` becomes one classic script inside dist/<folder>/index.html, so the
// frame loads nothing from the studio's origin and the studio's page policy
// admits the script by its hash. Office covers and the document reader's view
// are built this way.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { build as viteBuild } from 'vite'

export async function buildInlineFramePage({ webRoot, dist, entry, folder, title, bodyStyle }) {
  const outDir = mkdtempSync(path.join(tmpdir(), `qv-${folder}-`))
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
          entry: path.join(webRoot, entry),
          formats: ['iife'],
          name: `qvFrame_${folder.replace(/\W/g, '_')}`,
          fileName: () => 'out.js',
        },
      },
    })
    const produced = readdirSync(outDir).filter((f) => f.endsWith('.js'))
    if (produced.length !== 1) throw new Error(`${folder} build: split into ${produced.join(', ')}`)
    // "</script" inside the code would end the element early; "<\/" means the same in strings and patterns.
    const code = readFileSync(path.join(outDir, produced[0]), 'utf8').replace(/<\/(script)/gi, '<\\/$1')
    const page = `<!doctype html>
<html lang="zh-CN">
<head><meta charset="utf-8" /><title>${title}</title></head>
<body style="${bodyStyle}">
<script>${code}</script>
</body>
</html>
`
    mkdirSync(path.join(dist, folder), { recursive: true })
    writeFileSync(path.join(dist, folder, 'index.html'), page)
  } finally {
    rmSync(outDir, { recursive: true, force: true })
  }
}
