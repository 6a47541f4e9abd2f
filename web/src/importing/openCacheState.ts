// The instant-open cache's one module state (root, generation, running move,
// scheduled builds, browser store) and the small helpers its parts share.
import { shell } from '../app/shellAccess'
import { fallbackStore, type FallbackStore } from './openCacheFallback'
import type { CacheRecord } from './openCacheModel'

export interface ClientState {
  rootPromise: Promise<string> | null
  generation: number
  move: Promise<unknown> | null
  scheduled: Set<string>
  fallback: FallbackStore
}

export const state: ClientState = { rootPromise: null, generation: 0, move: null, scheduled: new Set(), fallback: fallbackStore() }

/** Test seam: a fresh module state, optionally over another fallback store. */
export function resetOpenCacheClient(fallback?: FallbackStore): void {
  state.rootPromise = null
  state.generation = 0
  state.move = null
  state.scheduled.clear()
  state.fallback = fallback ?? fallbackStore()
}

export const currentCacheGeneration = () => state.generation

export const invoke = <T>(cmd: string, args: Record<string, unknown> = {}) => shell().invoke<T>(cmd, args)
export const yieldToLoop = () => new Promise<void>((r) => setTimeout(r, 0))
export const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0)
export const recordId = (record: CacheRecord) => (typeof record.id === 'string' ? record.id : '')
