// Test page: the link import's page reading, QR decoding and import paths with
// the page's real fetch; the native commands are fakes that fail loudly.
import { fetchPageMeta, type LinkNet } from '../../../src/links/pageMeta'
import { decodeQrFromImage } from '../../../src/links/qrDecode'
import { linkImport } from '../../../src/links/linkImport'
import type { LinkKind } from '../../../src/links/linkAddress'

const refused = () => Promise.reject(new Error('native fetch not available in the lab'))
const net: LinkNet = {
  pageFetch: (input, init) => fetch(input, init),
  native: { fetchRemoteText: refused, fetchRemoteForm: refused, fetchRemoteBinary: refused, fetchVyleafCover: refused },
  measureImage: () => Promise.resolve(null),
}

async function importAddress(text: string, kind: LinkKind) {
  const files: { name: string; type: string; size: number }[] = []
  const records: Record<string, unknown>[] = []
  try {
    await linkImport(text, kind, {
      net,
      books: () => [],
      activeShelfId: () => 'default-shelf',
      setBusy: () => {},
      resetProgress: () => {},
      progress: () => {},
      importFile: async (f) => {
        files.push({ name: f.name, type: f.type, size: f.size })
      },
      saveLinkBook: async (r) => {
        records.push(r)
      },
    })
    return { files, records }
  } catch (e) {
    return { error: e instanceof Error ? e.message : String(e), files, records }
  }
}

async function decodeBytes(bytes: number[], name: string, type: string) {
  try {
    return { text: await decodeQrFromImage(new File([new Uint8Array(bytes)], name, { type })) }
  } catch (e) {
    return { error: e instanceof Error ? e.message : String(e) }
  }
}

;(window as unknown as { __lab: unknown }).__lab = {
  fetchPageMeta: (url: string) => fetchPageMeta(net, url),
  importAddress,
  decodeBytes,
}
