import { beforeEach, describe, expect, it } from 'vitest'
import {
  LEGACY_PDF_READER_DEFAULT_KEY,
  PDF_READER_CHOICES_KEY,
  PDF_READER_DEFAULT_KEY,
  getDefaultPdfReader,
  getPdfReaderChoice,
  resolvePdfReader,
  setDefaultPdfReader,
  setPdfReaderChoice,
  setPdfReaderChoices,
} from './pdfReaderChoices'

beforeEach(() => localStorage.clear())

describe('PDF reader choices', () => {
  it('keeps the keys the settings read; "ask" is the absence of a value', () => {
    expect(PDF_READER_CHOICES_KEY).toBe('qv-daverazez.pdfReaderChoices.v1')
    expect(PDF_READER_DEFAULT_KEY).toBe('qv-daverazez.pdfReaderDefault.v1')
    setDefaultPdfReader('flip')
    expect(localStorage.getItem(PDF_READER_DEFAULT_KEY)).toBe('flip')
    setDefaultPdfReader('ask')
    expect(localStorage.getItem(PDF_READER_DEFAULT_KEY)).toBeNull()
    expect(getDefaultPdfReader()).toBe('ask')
    localStorage.setItem(PDF_READER_DEFAULT_KEY, 'Slides')
    expect(getDefaultPdfReader()).toBe('ask')
  })

  it('stores per book, drops foreign values and resolves against the default', () => {
    localStorage.setItem(PDF_READER_CHOICES_KEY, JSON.stringify({ a: 'pdf', b: 'ask', c: 'other', d: 3 }))
    expect(['a', 'b', 'c', 'd', 'e'].map(getPdfReaderChoice)).toEqual(['pdf', 'ask', 'ask', 'ask', 'ask'])
    setPdfReaderChoices(['x', '', 'y'], 'slides')
    expect(JSON.parse(localStorage.getItem(PDF_READER_CHOICES_KEY)!)).toEqual({ a: 'pdf', x: 'slides', y: 'slides' })
    setPdfReaderChoice('a', 'ask')
    expect(getPdfReaderChoice('a')).toBe('ask')
    setDefaultPdfReader('flip')
    expect(resolvePdfReader('x')).toBe('slides')
    expect(resolvePdfReader('a')).toBe('flip')
    expect(resolvePdfReader('a', false)).toBe('ask')
    localStorage.setItem(PDF_READER_CHOICES_KEY, '[1]')
    expect(getPdfReaderChoice('x')).toBe('ask')
  })

  it.each([
    ['pdf', null, 'pdf'],
    ['ask', null, 'ask'],
    ['junk', null, 'ask'],
    ['flip', 'slides', 'slides'],
  ])('the earlier default %j (new key %j) becomes %j and its key goes', (old, current, want) => {
    localStorage.setItem(LEGACY_PDF_READER_DEFAULT_KEY, old)
    if (current) localStorage.setItem(PDF_READER_DEFAULT_KEY, current)
    expect(getDefaultPdfReader()).toBe(want)
    expect(localStorage.getItem(LEGACY_PDF_READER_DEFAULT_KEY)).toBeNull()
    expect(localStorage.getItem(PDF_READER_DEFAULT_KEY)).toBe(want === 'ask' ? null : want)
  })
})
