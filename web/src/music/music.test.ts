import { describe, expect, it } from 'vitest'
import { cleanAudioTitle, readAudioTitleFromBytes } from './audioTitle'
import { formatTrackTime, isAudioFile, moveItem, nextTrackIndex, orderPlaylist, previousTrackIndex, trackNameFromFile } from './playlist'

const ascii = (s: string) => Array.from(s, (c) => c.charCodeAt(0))
const utf8 = (s: string) => Array.from(new TextEncoder().encode(s))
const be32 = (n: number) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255]
const synch = (n: number) => [(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127]
const utf16 = (s: string, le: boolean) =>
  Array.from(s).flatMap((c) => {
    const n = c.charCodeAt(0)
    return le ? [n & 255, n >> 8] : [n >> 8, n & 255]
  })

function id3(version: number, frames: { id: string; body: number[] }[]): Uint8Array {
  const data = frames.flatMap(({ id, body }) => {
    if (version === 2) return [...ascii(id), (body.length >> 16) & 255, (body.length >> 8) & 255, body.length & 255, ...body]
    return [...ascii(id), ...(version >= 4 ? synch(body.length) : be32(body.length)), 0, 0, ...body]
  })
  return new Uint8Array([...ascii('ID3'), version, 0, 0, ...synch(data.length), ...data, 0xff, 0xfb, 0x90])
}
const box = (type: number[] | string, body: number[]) => [
  ...be32(8 + body.length),
  ...(typeof type === 'string' ? ascii(type) : type),
  ...body,
]

function mp4(title: string, large = false): Uint8Array {
  const nam = box([0xa9, ...ascii('nam')], box('data', [0, 0, 0, 1, 0, 0, 0, 0, ...utf8(title)]))
  const meta = box('meta', [0, 0, 0, 0, ...box('hdlr', [0, 0, 0, 0]), ...box('ilst', nam)])
  const udta = box('udta', meta)
  const moovBody = [...box('mvhd', new Array(20).fill(0)), ...udta]
  const moov = large ? [0, 0, 0, 1, ...ascii('moov'), 0, 0, 0, 0, ...be32(16 + moovBody.length), ...moovBody] : box('moov', moovBody)
  return new Uint8Array([...box('ftyp', ascii('M4A isom')), ...moov])
}

const le32 = (n: number) => [n & 255, (n >>> 8) & 255, (n >>> 16) & 255, (n >>> 24) & 255]
// A Vorbis comment block; `lie` adds to a comment's declared length.
function comments(entries: string[], { lie = 0, count = entries.length } = {}): number[] {
  const vendor = utf8('test vendor')
  return [
    ...le32(vendor.length),
    ...vendor,
    ...le32(count),
    ...entries.flatMap((e, i) => {
      const b = utf8(e)
      return [...le32(b.length + (i === 0 ? lie : 0)), ...b]
    }),
  ]
}
// Ogg pages of one stream; every packet ends in a lacing value below 255.
function ogg(packets: number[][], { serial = 7, perPage = 2 } = {}): Uint8Array {
  const pages: number[] = []
  for (let p = 0; p < packets.length; p += perPage) {
    const lacing: number[] = []
    const body: number[] = []
    for (const packet of packets.slice(p, p + perPage)) {
      let left = packet.length
      while (left >= 255) {
        lacing.push(255)
        left -= 255
      }
      lacing.push(left)
      body.push(...packet)
    }
    pages.push(...ascii('OggS'), 0, 0, ...new Array(8).fill(0), ...le32(serial), ...le32(p), 0, 0, 0, 0, lacing.length, ...lacing, ...body)
  }
  return new Uint8Array(pages)
}
const vorbisId = [1, ...ascii('vorbis'), ...new Array(23).fill(0)]
const vorbisSetup = [5, ...ascii('vorbis'), 1, 5, ...ascii('BCV'), 1, 0, 0]
const vorbisOgg = (entries: string[], options = {}) =>
  ogg([vorbisId, [3, ...ascii('vorbis'), ...comments(entries, options), 1], vorbisSetup])
function flac(blocks: [number, number[]][]): Uint8Array {
  return new Uint8Array([
    ...ascii('fLaC'),
    ...blocks.flatMap(([type, body], i) => [
      type | (i === blocks.length - 1 ? 0x80 : 0),
      (body.length >> 16) & 255,
      (body.length >> 8) & 255,
      body.length & 255,
      ...body,
    ]),
  ])
}
function id3v1(title: string): Uint8Array {
  const tag = [...ascii('TAG'), ...ascii(title.padEnd(30, '\u0000').slice(0, 30)), ...new Array(95).fill(0)]
  return new Uint8Array([0xff, 0xfb, 0x90, 0, ...tag])
}

describe('audio title readers', () => {
  it.each([
    [
      'ID3 v2.2 TT2 latin-1',
      id3(2, [
        { id: 'TAL', body: [0, ...ascii('Album')] },
        { id: 'TT2', body: [0, 0xe9, ...ascii('t\u00e9')] },
      ]),
      'a.mp3',
      '',
      '\u00e9t\u00e9',
    ],
    ['ID3 v2.3 UTF-16 with BOM', id3(3, [{ id: 'TIT2', body: [1, 0xff, 0xfe, ...utf16('歌名', true)] }]), 'a.mp3', '', '歌名'],
    [
      'ID3 v2.3 UTF-16 without BOM is little-endian',
      id3(3, [{ id: 'TIT2', body: [1, ...utf16('Hi', true)] }]),
      'x.bin',
      'audio/mpeg',
      'Hi',
    ],
    [
      'ID3 v2.4 UTF-16BE after an empty title frame',
      id3(4, [
        { id: 'TPE1', body: [3, ...utf8('Me')] },
        { id: 'TIT2', body: [2, ...utf16('Song', false)] },
      ]),
      'a.mp3',
      '',
      'Song',
    ],
    ['ID3 v2.4 UTF-8', id3(4, [{ id: 'TIT2', body: [3, ...utf8('夜曲\u0000')] }]), 'a.mp3', '', '夜曲'],
    ['ID3 "Unknown" gives no title', id3(3, [{ id: 'TIT2', body: [0, ...ascii('Unknown Title')] }]), 'a.mp3', '', null],
    [
      'ID3 stops at a bad frame id',
      id3(3, [
        { id: 'ab!c', body: [0, 65] },
        { id: 'TIT2', body: [0, 66] },
      ]),
      'a.mp3',
      '',
      null,
    ],
    ['MP4 ilst title', mp4('Ocean 海'), 'a.m4a', '', 'Ocean 海'],
    ['MP4 with a 64-bit box size', mp4('Large'), 'a.mp4', '', 'Large'],
    ['Vorbis comment ends at its declared length', vorbisOgg(['title=Valley tune', 'ARTIST=x']), 'a.ogg', '', 'Valley tune'],
    ['Vorbis title after other comments', vorbisOgg(['ARTIST=x', 'TITLE=Río']), 'a.oga', '', 'Río'],
    [
      'Opus tags',
      ogg([
        [...ascii('OpusHead'), 1, 2],
        [...ascii('OpusTags'), ...comments(['TITLE=Opus Song'])],
      ]),
      'a.opus',
      '',
      'Opus Song',
    ],
    [
      'comment header spanning two pages',
      ogg([vorbisId, [3, ...ascii('vorbis'), ...comments(['COMMENT=' + 'x'.repeat(600), 'TITLE=Long Tail'])], vorbisSetup], { perPage: 1 }),
      'a.ogg',
      '',
      'Long Tail',
    ],
    ['comment length past its block', vorbisOgg(['TITLE=Liar'], { lie: 500 }), 'a.ogg', '', null],
    ['comment count past its block', vorbisOgg(['TITLE=Few'], { count: 9 }), 'a.ogg', '', 'Few'],
    ['no Ogg page at the start', new Uint8Array(utf8('junkTITLE=Fallback\r\n')), 'a.ogg', '', null],
    [
      'FLAC Vorbis comment block',
      flac([
        [0, new Array(34).fill(0)],
        [4, comments(['TITLE=Flac Song'])],
        [6, [1, 2, 3]],
      ]),
      'a.flac',
      '',
      'Flac Song',
    ],
    ['FLAC block longer than the file', flac([[4, comments(['TITLE=Cut'])]]).subarray(0, 20), 'a.flac', '', null],
    ['ID3v1 when there is no ID3v2', id3v1('Old Tag'), 'a.mp3', '', 'Old Tag'],
    ['ID3v1 title of all 30 bytes', id3v1('A'.repeat(30)), 'a.mp3', '', 'A'.repeat(30)],
    [
      'RIFF INAM',
      new Uint8Array([
        ...ascii('RIFF\u0000\u0000\u0000\u0000WAVELIST\u0010\u0000\u0000\u0000INFOINAM\u0008\u0000\u0000\u0000Wave One\u0000data'),
      ]),
      'a.wav',
      '',
      'Wave One',
    ],
    [
      'RIFF INAM without a terminator ends at its size',
      new Uint8Array([...ascii('RIFF\u0000\u0000\u0000\u0000WAVEINAM\u0003\u0000\u0000\u0000Duodata\u0010\u0000')]),
      'a.wav',
      '',
      'Duo',
    ],
    [
      'RIFF INAM whose size runs past the file',
      new Uint8Array([...ascii('WAVEINAM\u0041\u00ff\u0000\u0000Cut short')]),
      'a.wav',
      '',
      'Cut short',
    ],
    ['unknown type tries ID3 then Vorbis', vorbisOgg(['TITLE=Fallback']), 'a.aac', '', 'Fallback'],
    ['truncated ID3 header', new Uint8Array(ascii('ID3\u0003')), 'a.mp3', '', null],
  ])('%s', (_name, bytes, fileName, type, title) => {
    expect(readAudioTitleFromBytes(bytes, fileName, type)).toBe(title)
  })
  it('survives a truncated or lying MP4 and ID3 size', () => {
    const m = mp4('Cut')
    expect(readAudioTitleFromBytes(m.subarray(0, m.length - 5), 'a.m4a', '')).toBeNull()
    const tag = id3(3, [{ id: 'TIT2', body: [0, ...ascii('Whole')] }])
    tag[9] = 127
    expect(readAudioTitleFromBytes(tag, 'a.mp3', '')).toBe('Whole')
    const frame = id3(3, [{ id: 'TIT2', body: [0, ...ascii('Cut')] }])
    frame[17] = 200
    expect(readAudioTitleFromBytes(frame, 'a.mp3', '')).toBe('Cut')
  })
  it.each([
    ['  a\u0000\uFFFD b  ', 'a b'],
    ['tab\tand\u0001control', 'tab and control'],
    ['UNKNOWN', null],
    ['unknown  title', null],
    ['', null],
    ['x'.repeat(200), 'x'.repeat(120)],
  ])('cleans %j', (raw, out) => expect(cleanAudioTitle(raw)).toBe(out))
})

describe('playlist', () => {
  const t = (id: string, src = 'data:audio/wav;base64,AA') => ({ id, name: id, src, createdAt: 0 })
  it('puts stored order first and drops tracks without a source', () => {
    expect(orderPlaylist([t('a'), t('b'), t('c'), t('d', '')], ['c', 'zz', 'a']).map((x) => x.id)).toEqual(['c', 'a', 'b'])
    expect(orderPlaylist([t('a')], 'bad')[0].kind).toBe('local')
  })
  it('next and previous tracks', () => {
    expect(nextTrackIndex(0, 0, false)).toBe(-1)
    expect(nextTrackIndex(-1, 3, false)).toBe(0)
    expect(nextTrackIndex(2, 3, false)).toBe(0)
    for (const r of [0, 0.5, 0.99]) expect(nextTrackIndex(0, 2, true, () => r)).toBe(1)
    expect(nextTrackIndex(0, 1, true)).toBe(0)
    for (const r of [0, 0.4, 0.99]) expect(nextTrackIndex(1, 3, true, () => r)).not.toBe(1)
    expect(previousTrackIndex(-1, 3)).toBe(2)
    expect(previousTrackIndex(0, 3)).toBe(2)
  })
  it.each([
    [{ name: 'a.MP3', type: '' }, true],
    [{ name: 'a', type: 'audio/ogg' }, true],
    [{ name: 'a.txt', type: 'text/plain' }, false],
  ])('accepts %j: %s', (f, ok) => expect(isAudioFile(f)).toBe(ok))
  it('names, moves and times', () => {
    expect(trackNameFromFile(' song.final.mp3')).toBe('song.final')
    expect(trackNameFromFile('.mp3')).toBe('.mp3')
    expect(moveItem(['a', 'b', 'c'], 0, 2)).toEqual(['b', 'c', 'a'])
    expect([0, -1, NaN, 59.9, 61, 600].map(formatTrackTime)).toEqual(['0:00', '0:00', '0:00', '0:59', '1:01', '10:00'])
  })
})

describe('stored tracks', async () => {
  const { dataUrlToBlob, readStoredTrack } = await import('./musicStore')
  it('turns a data-URL track of an older version into a Blob track', async () => {
    const t = readStoredTrack({ id: 'local-1', name: ' ', src: 'data:audio/wav;base64,UklGRg==', createdAt: 3 })!
    expect(t.name).toBe('未命名音乐')
    expect(t.audio!.type).toBe('audio/wav')
    expect(new Uint8Array(await t.audio!.arrayBuffer())).toEqual(new Uint8Array([82, 73, 70, 70]))
    expect(readStoredTrack({ id: 'x', src: '' })).toBeNull()
    expect(readStoredTrack({ id: 'y', audio: new Blob(['a']) })!.audio!.size).toBe(1)
    expect(dataUrlToBlob('not a url')).toBeNull()
  })
  it.each([
    ['Valley tune\u0001\u0005vorbis%BCV\u0001', 'Valley tune'],
    ['\u0003vorbis', '未命名音乐'],
    ['Plain name', 'Plain name'],
    [42, '未命名音乐'],
  ])('mends the stored name %j', (name, out) => {
    expect(readStoredTrack({ id: 'z', name, audio: new Blob(['a']) })!.name).toBe(out)
  })
})
