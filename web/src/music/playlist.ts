// Playlist order, shuffle and the pure helpers of the music player.
import type { MusicTrack } from '../library/bookRecord'

export const MUSIC_ORDER_KEY = 'qv-daverazez.musicOrder'
export const MUSIC_VOLUME_KEY = 'qv-daverazez.musicVolume'
export const MUSIC_SHUFFLE_KEY = 'qv-daverazez.musicShuffle'
export const DEFAULT_MUSIC_VOLUME = 0.38
export const UNTITLED_TRACK = '未命名歌曲'

export interface PlaylistTrack extends MusicTrack {
  kind: 'local'
}

export function orderPlaylist(tracks: MusicTrack[], storedOrder: unknown): PlaylistTrack[] {
  const usable = tracks
    .filter((t) => (typeof t.src === 'string' ? t.src.length > 0 : !!t.src))
    .map((t) => ({ ...t, kind: 'local' as const }))
  const ids = Array.isArray(storedOrder) ? storedOrder.filter((v): v is string => typeof v === 'string') : []
  const byId = new Map(usable.map((t) => [t.id, t]))
  const first: PlaylistTrack[] = []
  for (const id of ids) {
    const t = byId.get(id)
    if (t) {
      first.push(t)
      byId.delete(id)
    }
  }
  return [...first, ...usable.filter((t) => byId.has(t.id))]
}

export function nextTrackIndex(current: number, count: number, shuffle: boolean, random: () => number = Math.random): number {
  if (count <= 0) return -1
  if (shuffle && count > 1) {
    const pick = Math.floor(random() * (count - 1))
    return current >= 0 && current < count && pick >= current ? pick + 1 : pick
  }
  return current === -1 ? 0 : (current + 1) % count
}

export function previousTrackIndex(current: number, count: number): number {
  if (count <= 0) return -1
  if (current < 0) return count - 1
  return (current - 1 + count) % count
}

export function isAudioFile(file: { name: string; type: string }): boolean {
  return (file.type || '').startsWith('audio/') || /\.(mp3|wav|ogg|m4a|aac|flac)$/i.test(file.name)
}

export function trackNameFromFile(fileName: string): string {
  const dot = fileName.lastIndexOf('.')
  return (dot > 0 ? fileName.slice(0, dot) : fileName).trim() || UNTITLED_TRACK
}

export function moveItem<T>(list: T[], from: number, to: number): T[] {
  if (from === to || from < 0 || from >= list.length || to < 0 || to >= list.length) return list
  const next = [...list]
  const [item] = next.splice(from, 1)
  next.splice(to, 0, item)
  return next
}

export function formatTrackTime(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds <= 0) return '0:00'
  const s = Math.floor(seconds)
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`
}

export function readVolume(raw: string | null): number {
  if (raw === null || raw.trim() === '') return DEFAULT_MUSIC_VOLUME
  const n = Number(raw)
  return Number.isFinite(n) ? Math.min(1, Math.max(0, n)) : DEFAULT_MUSIC_VOLUME
}
