// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest'
import { fetchPageMeta, readPageMeta, type LinkNet } from './pageMeta'

const page = 'https://site.example/books/one.html'
const head = (inner: string) => `<!doctype html><html><head>${inner}</head><body></body></html>`

describe('page metadata from HTML heads', () => {
  it.each([
    [
      'Open Graph wins over other tags',
      head(`<title>Plain</title><meta property="og:title" content=" OG title "><meta name="twitter:title" content="TW">
        <meta property="og:description" content="OG desc"><meta name="description" content="Meta desc">
        <meta name="author" content="Ann"><meta property="article:author" content="Bob">
        <meta property="og:image" content="/img/cover.png"><link rel="icon" href="/favicon.ico">`),
      { title: 'OG title', description: 'OG desc', author: 'Ann', coverUrl: 'https://site.example/img/cover.png' },
    ],
    [
      'twitter and plain fallbacks',
      head(`<title> Plain title </title><meta name="twitter:description" content="TW desc">
        <meta name="twitter:creator" content="@cat"><meta name="twitter:image" content="cover.jpg">`),
      { title: 'Plain title', description: 'TW desc', author: '@cat', coverUrl: 'https://site.example/books/cover.jpg' },
    ],
    [
      'article author, meta description, touch icon',
      head(`<meta name="twitter:title" content="TW title"><meta name="description" content="D">
        <meta property="article:author" content="Bob"><link rel="apple-touch-icon" href="//cdn.example/t.png"><link rel="icon" href="/f.ico">`),
      { title: 'TW title', description: 'D', author: 'Bob', coverUrl: 'https://cdn.example/t.png' },
    ],
    [
      'icon as the last cover',
      head(`<link rel="icon" href="../f.ico">`),
      { title: '', description: '', author: '', coverUrl: 'https://site.example/f.ico' },
    ],
    ['nothing at all', '<p>no head', { title: '', description: '', author: '', coverUrl: '' }],
  ])('%s', (_name, html, expected) => {
    expect(readPageMeta(html, page)).toEqual(expected)
  })
})

function net(over: Partial<LinkNet> & { text?: LinkNet['native']['fetchRemoteText'] }): LinkNet {
  return {
    pageFetch: over.pageFetch ?? (() => Promise.reject(new TypeError('blocked'))),
    native: {
      fetchRemoteText: over.text ?? vi.fn(),
      fetchRemoteForm: vi.fn(),
      fetchRemoteBinary: vi.fn(),
      fetchVyleafCover: vi.fn(),
    },
    measureImage: () => Promise.resolve(null),
  }
}

describe('fetching page metadata', () => {
  it('reads the page through its own fetch against the final address', async () => {
    const res = new Response(head('<title>T</title><meta property="og:image" content="c.png">'), {
      headers: { 'content-type': 'text/html; charset=utf-8' },
    })
    Object.defineProperty(res, 'url', { value: 'https://site.example/moved/' })
    const meta = await fetchPageMeta(net({ pageFetch: () => Promise.resolve(res) }), page)
    expect(meta).toMatchObject({ title: 'T', coverUrl: 'https://site.example/moved/c.png' })
  })

  it('falls back to the native fetch when the page fetch fails', async () => {
    const text = vi
      .fn()
      .mockResolvedValue({ status: 200, finalUrl: page, contentType: 'text/plain', body: '<!DOCTYPE html><html><title>N</title>' })
    expect((await fetchPageMeta(net({ text }), page)).title).toBe('N')
    expect(text).toHaveBeenCalledWith(page)
  })

  it('gives empty metadata for a body that is not HTML', async () => {
    const text = vi.fn().mockResolvedValue({ status: 200, finalUrl: page, contentType: 'application/json', body: '{"title":"x"}' })
    expect(await fetchPageMeta(net({ text }), page)).toEqual({ title: '', author: '', description: '', coverUrl: '' })
  })

  it('re-raises the first failure when the native answer is not 2xx', async () => {
    const pageFetch = () => Promise.resolve(new Response('gone', { status: 404 }))
    const text = vi.fn().mockResolvedValue({ status: 404, finalUrl: page, contentType: 'text/html', body: '' })
    await expect(fetchPageMeta(net({ pageFetch, text }), page)).rejects.toThrow('无法访问链接：HTTP 404')
  })
})
