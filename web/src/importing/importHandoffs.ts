// Inputs whose work belongs to other importers (HTML folders and archives,
// QR images). They join here when they load; until then the entry points that
// need them stay hidden and a routed file fails with the entry's own message.

export interface ImportHandoffs {
  /** native folder dialog; answers the folder's files with relative paths, or none when cancelled */
  pickHtmlFolder?: () => Promise<File[] | null | undefined>
  /** unpacks an HTML source archive into folder files */
  expandHtmlZip?: (file: File) => Promise<File[]>
  /** decodes a QR image and runs the link import it names */
  importQrImage?: (file: File) => Promise<void>
}

export const importHandoffs: ImportHandoffs = {}

export function registerImportHandoffs(handoffs: ImportHandoffs): void {
  Object.assign(importHandoffs, handoffs)
}
