// Finding entity declarations in XML while it is inflated, before any text is
// decoded: for parts that a library parses with a reader of its own, which the
// page's guarded XML parser never sees. Looks for a document type declaration
// followed anywhere by an entity declaration (ASCII, either case), across chunk
// boundaries, in linear time.
const DOCTYPE = '<!doctype'
const ENTITY = '<!entity'

export class EntityScan {
  private want = DOCTYPE
  private matched = 0
  private found = false

  get declaresEntities(): boolean {
    return this.found
  }

  push(chunk: Uint8Array): void {
    for (let i = 0; i < chunk.length && !this.found; i++) {
      let c = chunk[i]
      if (c >= 0x41 && c <= 0x5a) c += 0x20
      // Neither word repeats its first letter, so a mismatch restarts at this byte.
      if (c === this.want.charCodeAt(this.matched)) this.matched += 1
      else this.matched = c === 0x3c ? 1 : 0
      if (this.matched === this.want.length) {
        this.matched = 0
        if (this.want === ENTITY) this.found = true
        else this.want = ENTITY
      }
    }
  }
}
