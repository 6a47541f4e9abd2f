// Test page: the PDF reader on its own, and the instant-open cache over a fake
// studio whose native cache commands keep files in memory and count reads.
import { createApp, h, ref, shallowRef } from 'vue'
import PdfReaderModal from '../../../src/pdfreader/PdfReaderModal.vue'
import { setReadingProgressEnabled } from '../../../src/shared/readingProgress'
import { setShellClient, type ShellClient } from '../../../src/app/shellAccess'
import * as cacheClient from '../../../src/importing/openCacheClient'
import * as bookOpening from '../../../src/app/bookOpening'
import * as pdfImport from '../../../src/importing/pdfImport'
import * as base64 from '../../../src/bookfiles/base64'
import * as openBook from '../../../src/bookfiles/openBook'
import { buildBookCard } from '../../../src/bookfiles/bookCard'
import { themeById } from '../../../src/shelves/themes'

type Book = Record<string, unknown> | null
const book = shallowRef<Book>(null)
const standalone = ref(false)
const events: { name: string; at: number; args: unknown[] }[] = []
const reader = ref<{ cache: { peakPixels: number; totalPixels: number; size: number } } | null>(null)

createApp({
  render: () =>
    h(PdfReaderModal, {
      ref: reader,
      book: book.value,
      theme: themeById('walnut'),
      standalone: standalone.value,
      onClose: () => events.push({ name: 'close', at: performance.now(), args: [] }),
      onMediaState: (p: boolean) => events.push({ name: 'media-state', at: performance.now(), args: [p] }),
    }),
}).mount('#app')

// The fake studio: cache files by "root/rel", with every call recorded.
const files = new Map<string, Uint8Array>()
const calls: { cmd: string; args: Record<string, unknown> }[] = []
const ROOT = '/fake/open-cache'
const fake: ShellClient = {
  inStudioShell: () => true,
  invoke: async <T>(cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({
      cmd,
      args: { ...args, dataBase64: typeof args.dataBase64 === 'string' ? `${(args.dataBase64 as string).length}` : undefined },
    })
    const key = (rel: unknown) => `${String(args.root)}/${String(rel).replace(/\\/g, '/')}`
    if (cmd === 'get_open_cache_root' || cmd === 'get_open_cache_default_root') return ROOT as T
    if (cmd === 'write_open_cache_chunk') {
      const bytes = base64.base64ToBytes(String(args.dataBase64))
      const prev = args.append ? (files.get(key(args.rel)) ?? new Uint8Array(0)) : new Uint8Array(0)
      const next = new Uint8Array(prev.length + bytes.length)
      next.set(prev)
      next.set(bytes, prev.length)
      files.set(key(args.rel), next)
      return null as T
    }
    if (cmd === 'read_open_cache_file') {
      const f = files.get(key(args.rel))
      if (!f) throw new Error('读取缓存文件失败：No such file or directory')
      return f.slice().buffer as T
    }
    if (cmd === 'delete_open_cache_entry_dir') {
      for (const k of [...files.keys()]) if (k.startsWith(key(args.name) + '/')) files.delete(k)
      return null as T
    }
    throw new Error(`unexpected ${cmd}`)
  },
  listen: async () => () => {},
  saveDialog: async () => null,
  convertFileSrc: (p) => p,
}

const lab = {
  open(b: Book, opts: { standalone?: boolean } = {}) {
    standalone.value = !!opts.standalone
    book.value = b
  },
  openBytes(data: string, rest: Record<string, unknown> = {}) {
    book.value = { kind: 'pdf', sourceBytes: base64.base64ToBytes(data), ...rest }
  },
  close() {
    book.value = null
  },
  events,
  canvasStats: () => ({
    ...reader.value?.cache,
    peakPixels: reader.value?.cache.peakPixels,
    totalPixels: reader.value?.cache.totalPixels,
    size: reader.value?.cache.size,
  }),
  setProgressEnabled: setReadingProgressEnabled,
  useFakeStudio() {
    setShellClient(fake)
    cacheClient.resetOpenCacheClient()
  },
  cacheFiles: () => [...files.keys()],
  cacheCalls: calls,
  cacheClient,
  bookOpening,
  pdfImport,
  buildBookCard,
  base64,
  openBook,
}
;(window as unknown as { __pdfLab: typeof lab }).__pdfLab = lab
document.title = 'lab-ready'
