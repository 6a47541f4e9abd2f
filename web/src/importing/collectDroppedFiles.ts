// Turns a drop's data transfer into file groups: loose files first, then one
// group per dropped folder (its files carrying their relative paths).

export interface DroppedGroup {
  files: File[]
  directory: boolean
}

function withRelativePath(file: File, path: string): File {
  const rel = path.replace(/\\/g, '/').replace(/^\/+/, '')
  try {
    Object.defineProperty(file, 'webkitRelativePath', { value: rel, configurable: true })
    if (file.webkitRelativePath === rel) return file
  } catch {
    /* read-only on this engine: copy below */
  }
  const copy = new File([file], file.name, { type: file.type, lastModified: file.lastModified })
  Object.defineProperty(copy, 'webkitRelativePath', { value: rel, configurable: true })
  return copy
}

function readFileEntry(entry: FileSystemFileEntry, path: string): Promise<File> {
  return new Promise((resolve, reject) => {
    entry.file(
      (f) => resolve(withRelativePath(f, path)),
      () => reject(new Error(`无法读取拖入的文件“${entry.name}”。`)),
    )
  })
}

async function readDirectory(entry: FileSystemDirectoryEntry, path: string): Promise<File[]> {
  const reader = entry.createReader()
  const out: File[] = []
  for (;;) {
    const batch = await new Promise<FileSystemEntry[]>((resolve, reject) => {
      reader.readEntries(resolve, () => reject(new Error(`无法读取拖入的文件夹“${entry.name}”。`)))
    })
    if (batch.length === 0) break
    for (const child of batch) out.push(...(await readEntry(child, `${path}/${child.name}`)))
  }
  return out
}

async function readEntry(entry: FileSystemEntry, path: string): Promise<File[]> {
  if (entry.isFile) return [await readFileEntry(entry as FileSystemFileEntry, path)]
  if (entry.isDirectory) return readDirectory(entry as FileSystemDirectoryEntry, path)
  return []
}

const sameFile = (a: File, b: File) => a === b || (a.name === b.name && a.size === b.size && a.lastModified === b.lastModified)

export async function collectDroppedFiles(dt: DataTransfer | null | undefined): Promise<DroppedGroup[]> {
  if (!dt) return []
  const loose: File[] = []
  const folders: DroppedGroup[] = []
  const items = Array.from(dt.items ?? []).filter((i) => i.kind === 'file')
  // Entries must be taken synchronously, before the first await.
  const entries = items.map((i) => ({ entry: typeof i.webkitGetAsEntry === 'function' ? i.webkitGetAsEntry() : null, file: i.getAsFile() }))
  for (const { entry, file } of entries) {
    if (entry?.isDirectory) {
      const files = await readDirectory(entry as FileSystemDirectoryEntry, entry.name)
      if (files.length) folders.push({ files, directory: true })
    } else if (file) {
      loose.push(file)
    }
  }
  if (items.length === 0 || (loose.length === 0 && folders.length === 0)) {
    for (const f of Array.from(dt.files ?? [])) if (!loose.some((l) => sameFile(l, f))) loose.push(f)
  }
  return [...(loose.length ? [{ files: loose, directory: false }] : []), ...folders]
}
