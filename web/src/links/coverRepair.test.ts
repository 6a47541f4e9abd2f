// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest'
import { needsCoverRepair, repairVyleafCovers, type CoverRepairDeps } from './coverRepair'

const svc = 'vyleaf-url'
describe('covers that need a repair', () => {
  it.each([
    [{ sourceType: svc, coverUrl: 'https://x.example/c.jpg', coverWidth: 0, coverHeight: 300 }, true],
    [{ sourceType: svc, coverUrl: 'https://img.vyleaf.example/cover-1.jpg?imageView2/2/w/100', coverWidth: 100, coverHeight: 140 }, true],
    [{ sourceType: svc, coverUrl: 'https://x.example/c.jpg?w=100', coverWidth: 100, coverHeight: 140 }, true],
    [{ sourceType: svc, coverUrl: 'data:image/png;base64,AA', coverWidth: 220, coverHeight: 220 }, true],
    [{ sourceType: svc, coverUrl: 'data:image/png;base64,AA', coverWidth: 600, coverHeight: 800 }, false],
    [{ sourceType: svc, coverUrl: '', coverWidth: 0, coverHeight: 0 }, false],
    [{ sourceType: 'custom-url', coverUrl: 'https://x.example/c.jpg', coverWidth: 0, coverHeight: 0 }, false],
  ])('%j → %s', (pkg, expected) => {
    expect(needsCoverRepair(pkg)).toBe(expected)
  })
})

describe('the start-up repair', () => {
  it('takes a 220 × 220 cover from the page, localises and measures it, raises the version, reloads once', async () => {
    const pkg = (coverUrl: string, w: number, h: number, version = 1) =>
      JSON.stringify({
        magic: 'qv-link-book',
        version,
        url: 'https://vyleaf.example/c/a',
        sourceType: svc,
        title: 'A',
        coverUrl,
        coverWidth: w,
        coverHeight: h,
      })
    const replaced: [string, string][] = []
    const reload = vi.fn(async () => {})
    const deps: CoverRepairDeps = {
      net: {
        pageFetch: async () =>
          new Response('<meta property="og:image" content="https://img.vyleaf.example/u/cover-big.png?w=220">', {
            headers: { 'content-type': 'text/html' },
          }),
        native: {
          fetchRemoteText: vi.fn(),
          fetchRemoteForm: vi.fn(),
          fetchRemoteBinary: vi.fn(),
          fetchVyleafCover: vi.fn(async (url: string) => ({
            status: 200,
            finalUrl: url,
            contentType: 'image/png',
            dataBase64: url.includes('big') ? 'QklH' : 'U00=',
          })),
        },
        measureImage: async () => ({ width: 600, height: 840 }),
      },
      books: () => [
        { id: 'a', fileName: 'https://vyleaf.example/c/a', packageText: pkg('https://img.vyleaf.example/u/cover-s.png', 220, 220) },
        { id: 'fine', fileName: 'https://vyleaf.example/c/b', packageText: pkg('data:image/png;base64,AA', 600, 800, 2) },
      ],
      loadPackageText: async () => '',
      replacePackageText: async (id, text) => {
        replaced.push([id, text])
      },
      reloadLibrary: reload,
      now: () => 5,
    }
    expect(await repairVyleafCovers(deps)).toBe(1)
    expect(replaced.map(([id]) => id)).toEqual(['a'])
    expect(JSON.parse(replaced[0][1])).toMatchObject({
      version: 2,
      coverUrl: 'data:image/png;base64,QklH',
      coverWidth: 600,
      coverHeight: 840,
    })
    expect(reload).toHaveBeenCalledTimes(1)
  })
})
