// Keyed caches of GPU resources (textures, geometries, materials). Entries
// stay across layouts and are released by `prune` once nothing uses them.
export interface Disposable {
  dispose(): void
}

export class ResourceCache<T extends Disposable> {
  private readonly entries = new Map<string, T>()

  get(key: string, make: () => T): T {
    let v = this.entries.get(key)
    if (!v) {
      v = make()
      this.entries.set(key, v)
    }
    return v
  }

  peek(key: string): T | undefined {
    return this.entries.get(key)
  }

  set(key: string, value: T): void {
    const old = this.entries.get(key)
    if (old && old !== value) old.dispose()
    this.entries.set(key, value)
  }

  /** Releases the entries `keep` rejects; answers how many went. */
  prune(keep: (key: string, value: T) => boolean): number {
    let n = 0
    for (const [k, v] of [...this.entries]) {
      if (keep(k, v)) continue
      this.entries.delete(k)
      v.dispose()
      n++
    }
    return n
  }

  get size(): number {
    return this.entries.size
  }

  values(): IterableIterator<T> {
    return this.entries.values()
  }

  dispose(): void {
    for (const v of this.entries.values()) v.dispose()
    this.entries.clear()
  }
}
