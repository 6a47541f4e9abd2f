// The PDF entry page's start-up diagnostics: when each timer reports, what
// the panel says and the ASCII window title.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { PDF_DIAGNOSTICS_SCRIPT } from './pdfEntryPage'

type Win = Window & { __QV_PDF_SHELL__?: Record<string, unknown>; __QV_PDF_READER_CONFIG__?: unknown }
const win = window as Win

// `tags` adds the shell's style sheet and module tags (the test DOM then logs that it loads neither).
function page({ step, shellHeight, canvas, tags }: { step?: string; shellHeight?: number; canvas?: boolean; tags?: boolean }) {
  document.head.innerHTML = tags ? '<link rel="stylesheet" href="reader/pdf-reader-shell.css">' : ''
  document.body.innerHTML = '<div id="app"></div>' + (tags ? '<script type="module" src="reader/pdf-reader-shell.js"></script>' : '')
  document.body.dataset.pdf = 'assets/book.pdf'
  win.__QV_PDF_READER_CONFIG__ = { pdf: 'assets/book.pdf', worker: 'reader/pdf-worker-impl.js' }
  if (step) win.__QV_PDF_SHELL__ = { step, bookFile: 'assets/book.pdf' }
  if (shellHeight !== undefined) {
    const shell = document.createElement('div')
    shell.className = 'pdf-reader-shell'
    shell.getBoundingClientRect = () => ({ height: shellHeight }) as DOMRect
    if (canvas) shell.append(document.createElement('canvas'))
    document.body.append(shell)
  }
  new Function(PDF_DIAGNOSTICS_SCRIPT)()
}

const panel = () => document.querySelector('.qv-pdf-diag')?.textContent ?? null

beforeEach(() => {
  vi.useFakeTimers()
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string) =>
      String(url).includes('worker') ? new Response('', { status: 404 }) : new Response('abcd', { status: 200 }),
    ),
  )
})
afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  delete win.__QV_PDF_SHELL__
  document.title = ''
})

describe('when the diagnostics report', () => {
  test.each([
    [
      'a page stuck at pdf-fetch stays quiet until 75 s, then times out',
      { step: 'pdf-fetch' },
      74_000,
      '原因：读取超时，最后阶段：pdf-fetch',
    ],
    ['a page whose shell never ran reports at 18 s', {}, 17_000, '原因：启动卡在 （壳脚本没执行），壳没挂到页面上'],
    ['a failed start reports at 18 s', { step: 'failed' }, 17_000, '原因：启动卡在 failed，壳没挂到页面上'],
    ['a mounted reader 0 px high reports at 25 s', { step: 'mounted', shellHeight: 0 }, 24_000, '原因：壳体高度只有 0（样式或布局没生效）'],
    [
      'a mounted reader without a page reports at 25 s',
      { step: 'mounted', shellHeight: 800 },
      24_000,
      '原因：界面已挂上但 25 秒内没渲染出页面',
    ],
  ])('%s', async (_name, setup, quietUntil, reason) => {
    page(setup)
    await vi.advanceTimersByTimeAsync(quietUntil)
    expect(panel()).toBeNull()
    await vi.advanceTimersByTimeAsync(80_000 - quietUntil)
    expect(panel()?.split('\n')[1]).toBe(reason)
  })

  test('a reader that came up with a page never reports', async () => {
    page({ step: 'mounted', shellHeight: 800, canvas: true })
    await vi.advanceTimersByTimeAsync(100_000)
    expect(panel()).toBeNull()
  })
})

test('the panel lists the state and the four probes; the title sums it up in ASCII', async () => {
  page({ tags: true })
  window.dispatchEvent(new ErrorEvent('error', { message: '模块加载失败 boom' }))
  await vi.advanceTimersByTimeAsync(18_000)
  const lines = panel()!.split('\n')
  expect(lines[0]).toBe('PDF 阅读器未能启动 · 现场诊断')
  expect(lines[3]).toBe('阶段：壳脚本没执行（模块图未加载）')
  expect(lines[4]).toMatch(/^壳体高度：-1 · canvas：无 · 样式表：\d+$/)
  expect(lines[5]).toMatch(
    /^ES 模块：(支持|不支持) · 资源探测：pdf-reader-shell\.js 200\/4 \| pdf-reader-shell\.css 200\/4 \| pdf-worker-impl\.js 404\/0 \| book\.pdf 200\/4$/,
  )
  expect(lines[6]).toBe('脚本错误：模块加载失败 boom')
  expect(lines[7]).toBe('请把这一屏截图反馈给作者。')
  expect(document.title).toMatch(/^DIAG no-shell js=200\/4 css=200\/4 worker=404\/0 pdf=200\/4 H-1 S\d+ E\?+ boom$/)
  expect(document.querySelector('.qv-pdf-diag')?.getAttribute('role')).toBe('alert')
})
