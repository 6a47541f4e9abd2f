import { describe, expect, it } from 'vitest'
import { readReport } from './officeViewProtocol'

describe('reports from the view frame are taken only when well formed', () => {
  it.each([
    ['a slide', { kind: 'qv-docview-slide', type: 'slide', index: 11, count: 30 }, { type: 'slide', index: 11, count: 30 }],
    ['a slide past the end', { kind: 'qv-docview-slide', type: 'slide', index: 30, count: 30 }, null],
    ['a negative slide', { kind: 'qv-docview-slide', type: 'slide', index: -1, count: 30 }, null],
    ['a scroll with a string', { kind: 'qv-docview-scroll', type: 'scroll', top: '5', height: 10, client: 5 }, null],
    ['a zoom of infinity', { kind: 'qv-docview-zoom', type: 'zoom', zoom: Infinity }, null],
    ['kind and type disagree', { kind: 'qv-docview-ready', type: 'slide', index: 1, count: 3 }, null],
    ['an unknown report', { kind: 'qv-docview-invoke', type: 'invoke', cmd: 'delete_book' }, null],
    ['a long key name', { kind: 'qv-docview-key', type: 'key', key: 'x'.repeat(40), shift: false }, null],
    ['a key', { kind: 'qv-docview-key', type: 'key', key: 'End', shift: 'yes' }, { type: 'key', key: 'End', shift: false }],
    ['not an object', 'qv-docview-ready', null],
  ])('%s', (_n, data, expected) => {
    expect(readReport(data)).toEqual(expected)
  })

  it('cuts a long error text', () => {
    const r = readReport({ kind: 'qv-docview-error', type: 'error', message: '错'.repeat(1000) })
    expect(r?.type === 'error' && r.message.length).toBe(300)
  })
})
