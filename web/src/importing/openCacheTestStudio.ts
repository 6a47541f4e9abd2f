// Test support for the open-cache tests: a studio whose cache commands keep files in memory, the
// book record the entries are made for, and the per-test stubs every such test file installs.
import { afterEach, beforeEach, vi } from 'vitest'
import { setShellClient, type ShellClient } from '../app/shellAccess'
import { base64ToBytes } from '../bookfiles/base64'

// A studio whose cache commands keep files in memory; `hooks` lets a test act between calls.
export function fakeStudio(opts: { root?: string; defaultRoot?: string; sameFolder?: (a: string, b: string) => boolean } = {}) {
  const files = new Map<string, Uint8Array>()
  const calls: { cmd: string; args: Record<string, unknown> }[] = []
  const hooks: { beforeWrite?: (n: number) => void | Promise<void>; failRoot?: boolean; failWriteOf?: string } = {}
  let root = opts.root ?? '/home/u/.local/share/app/open-cache'
  let writes = 0
  const at = (r: unknown, rel: unknown) => `${String(r)}/${String(rel).replace(/\\/g, '/')}`
  const client: ShellClient = {
    inStudioShell: () => true,
    invoke: async <T>(cmd: string, args: Record<string, unknown> = {}) => {
      calls.push({ cmd, args })
      switch (cmd) {
        case 'get_open_cache_root':
          if (hooks.failRoot) throw new Error('无法创建缓存目录：No such device')
          return root as T
        case 'get_open_cache_default_root':
          return (opts.defaultRoot ?? '/home/u/.local/share/app/open-cache') as T
        case 'open_cache_same_folder':
          return (opts.sameFolder ? opts.sameFolder(String(args.from), String(args.to)) : false) as T
        case 'write_open_cache_chunk': {
          await hooks.beforeWrite?.(writes++)
          if (hooks.failWriteOf && String(args.rel).startsWith(hooks.failWriteOf)) throw new Error('写入缓存失败：disk full')
          const bytes = base64ToBytes(String(args.dataBase64))
          const prev = args.append ? (files.get(at(args.root, args.rel)) ?? new Uint8Array(0)) : new Uint8Array(0)
          const next = new Uint8Array(prev.length + bytes.length)
          next.set(prev)
          next.set(bytes, prev.length)
          files.set(at(args.root, args.rel), next)
          return null as T
        }
        case 'read_open_cache_file': {
          const f = files.get(at(args.root, args.rel))
          if (!f) throw new Error('读取缓存文件失败：No such file')
          return f.slice().buffer as T
        }
        case 'delete_open_cache_entry_dir':
          for (const k of [...files.keys()]) if (k.startsWith(at(args.root, args.name) + '/')) files.delete(k)
          return null as T
        case 'open_cache_stats':
          return { entries: 2, bytes: 30 } as T
        case 'clear_open_cache':
          return 30 as T
        case 'migrate_open_cache':
          return 1234 as T
        case 'set_open_cache_root':
          root = String(args.path)
          return root as T
        default:
          throw new Error(`unexpected ${cmd}`)
      }
    },
    listen: async () => () => {},
    saveDialog: async () => null,
    convertFileSrc: (p) => p,
  }
  return { client, files, calls, hooks, rootOf: () => root }
}

export const record = { id: 'bk-1', packageBytes: 3, packageHead: 'abc', title: '', author: '', description: '' }

/** Quiets warnings (console.warn is a spy during each test) and gives fast base64; undoes both and the studio client after it. */
export function useCacheTestGlobals() {
  let warn: ReturnType<typeof vi.spyOn> | undefined
  beforeEach(() => {
    warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    // The test DOM's own base64 functions are too slow for megabytes; Node's give the same text.
    vi.stubGlobal('btoa', (s: string) => Buffer.from(s, 'latin1').toString('base64'))
    vi.stubGlobal('atob', (s: string) => Buffer.from(s, 'base64').toString('latin1'))
  })
  afterEach(() => {
    warn?.mockRestore()
    setShellClient(null)
    vi.useRealTimers()
    vi.unstubAllGlobals()
  })
}
