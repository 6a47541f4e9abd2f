// Importing from the frame: the import menu's kinds, the hidden file inputs,
// dropped files, the access-code question and the progress the overlay shows.
import { computed, nextTick, reactive, ref, type Ref } from 'vue'
import { createImportEntry } from './importFiles'
import { collectDroppedFiles } from './collectDroppedFiles'
import { hasFolderImporters, importerFor } from './importDispatcher'
import { importHandoffs } from './importHandoffs'
import { withRegisteredEntries } from './importMenuRegistry'
import type { ImportProgress } from './importRecord'
import type { LibraryState } from '../library/libraryState'
import type { Notices } from '../app/notices'
import { errorText } from '../app/notices'

export const DEFAULT_ACCEPT =
  '.vyl,.vylx,.pdf,.epub,.mobi,.azw3,.fb2,.cbz,.txt,.docx,.pptx,.doc,.ppt,application/pdf,application/epub+zip,text/plain,application/vnd.openxmlformats-officedocument.wordprocessingml.document,application/vnd.openxmlformats-officedocument.presentationml.presentation'

export type ImportMenuItem = { kind: string; label: string; hint: string; run: () => void }

export interface ImportInputs {
  book: Ref<HTMLInputElement | null>
  folder: Ref<HTMLInputElement | null>
  htmlZip: Ref<HTMLInputElement | null>
  qr: Ref<HTMLInputElement | null>
}

export interface ImportDeps {
  library: Pick<LibraryState, 'records' | 'reload'>
  notices: Notices
  selectedId: Ref<string>
  activeShelfId: Ref<string>
  readerOnly(): boolean
  inShell: boolean
  closeMenu(): void
  inputs: ImportInputs
}

// Each hidden input is cleared on change so that the same choice can be made again.
function takeInputFiles(ev: Event): File[] {
  const input = ev.target as HTMLInputElement
  const files = Array.from(input.files ?? [])
  input.value = ''
  return files
}

const carriesFiles = (ev: DragEvent) => {
  const dt = ev.dataTransfer
  if (!dt) return false
  return Array.from(dt.types ?? []).includes('Files') || Array.from(dt.items ?? []).some((i) => i.kind === 'file')
}

export function createImportState({ library, notices, selectedId, activeShelfId, readerOnly, inShell, closeMenu, inputs }: ImportDeps) {
  const importing = ref(false)
  const progress = reactive<ImportProgress>({ fileName: '', fileIndex: 1, fileCount: 1, phase: '', filePercent: 0, overallPercent: 0 })
  const accessDialog = reactive<{ open: boolean; files: File[]; error: string; busy: boolean }>({
    open: false,
    files: [],
    error: '',
    busy: false,
  })
  const accept = ref(DEFAULT_ACCEPT)
  const dragDepth = ref(0)
  const dropHint = ref(false)

  const entry = createImportEntry({
    books: () => library.records.value.map((r) => ({ id: r.id, shelfId: r.shelfId, title: r.title, order: r.order })),
    selectedBookId: () => selectedId.value,
    selectBook: (id) => {
      selectedId.value = id
    },
    activeShelfId: () => activeShelfId.value,
    readerOnly,
    setImporting: (on) => {
      importing.value = on
    },
    setProgress: (p) => Object.assign(progress, p),
    setNotice: notices.setNotice,
    setError: (t) => {
      notices.error.value = t
    },
    reloadLibrary: library.reload,
    askAccessCode: (files) => {
      closeMenu()
      Object.assign(accessDialog, { open: true, files, error: '' })
    },
  })

  async function importFiles(files: File[]) {
    try {
      await entry.importFiles(files)
    } catch (e) {
      notices.showError(e, '导入失败。')
    }
  }

  async function submitAccessCode(code: string) {
    if (importing.value || accessDialog.busy) return
    accessDialog.busy = true
    try {
      await entry.submitAccessCode(accessDialog.files, code)
      Object.assign(accessDialog, { open: false, files: [], error: '' })
    } catch (e) {
      accessDialog.error = errorText(e, '导入失败。')
    } finally {
      accessDialog.busy = false
    }
  }
  function cancelAccessCode() {
    Object.assign(accessDialog, { open: false, files: [], error: '' })
  }

  function openHiddenInput(input: HTMLInputElement | null) {
    closeMenu()
    input?.click()
  }
  // Inside the studio the native folder dialog reads the folder; a plain browser uses the directory input.
  function openFolderImport() {
    closeMenu()
    if (inShell) void entry.importPickedFolder()
    else inputs.folder.value?.click()
  }
  async function openImportPicker(kindAccept: string) {
    accept.value = kindAccept
    closeMenu()
    await nextTick()
    inputs.book.value?.click()
  }

  const pickerKind = (kind: string, label: string, hint: string, probe: string, kindAccept: string) =>
    importerFor(probe)
      ? [
          {
            kind,
            label,
            hint,
            run: () => {
              void openImportPicker(kindAccept)
            },
          },
        ]
      : []
  // Items whose importer has not joined yet stay hidden.
  const builtinKinds = computed<ImportMenuItem[]>(() => [
    ...pickerKind('pdf', '导入 PDF', '选择本地 PDF 文档', 'a.pdf', '.pdf,application/pdf'),
    ...pickerKind('txt', '导入 TXT 文档', '自动识别编码、章节并生成 EPUB 封面', 'a.txt', '.txt,text/plain'),
    ...pickerKind(
      'docx',
      '导入 Word（DOCX）',
      '保留常见分页、表格、图片和页眉页脚',
      'a.docx',
      '.docx,.doc,application/vnd.openxmlformats-officedocument.wordprocessingml.document,application/msword',
    ),
    ...pickerKind(
      'pptx',
      '导入 PowerPoint（PPTX）',
      '按幻灯片比例预览文本、图片、形状和表格',
      'a.pptx',
      '.pptx,.ppt,application/vnd.openxmlformats-officedocument.presentationml.presentation,application/vnd.ms-powerpoint',
    ),
    ...pickerKind('vyl', '导入 .vyl / .vylx', '', 'a.vyl', '.vyl,.vylx'),
    ...(hasFolderImporters() && (!inShell || importHandoffs.pickHtmlFolder)
      ? [{ kind: 'folder', label: '选择 HTML 源码文件夹', hint: '自动读取文件夹内的 index.html 和全部资源', run: openFolderImport }]
      : []),
    ...pickerKind(
      'epub',
      '导入 EPUB 等电子书',
      '支持 EPUB、MOBI、AZW3、FB2、CBZ',
      'a.epub',
      '.epub,.mobi,.azw3,.fb2,.cbz,application/epub+zip',
    ),
    ...(hasFolderImporters() && importHandoffs.expandHtmlZip
      ? [
          {
            kind: 'zip',
            label: '选择 HTML 源码 ZIP',
            hint: '自动解压并读取 ZIP 内的 index.html',
            run: () => openHiddenInput(inputs.htmlZip.value),
          },
        ]
      : []),
    ...(importHandoffs.importQrImage
      ? [{ kind: 'qr', label: '导入二维码', hint: '选择二维码图片并直接导入', run: () => openHiddenInput(inputs.qr.value) }]
      : []),
  ])
  const importKinds = computed<ImportMenuItem[]>(() =>
    withRegisteredEntries(builtinKinds.value, (e) => ({
      kind: e.kind,
      label: e.label,
      hint: e.hint,
      run: () => {
        closeMenu()
        e.run()
      },
    })),
  )

  const onFolderInputChange = (ev: Event) => importFiles(takeInputFiles(ev))
  const onHtmlSourceZipInputChange = (ev: Event) => entry.importHtmlZip(takeInputFiles(ev)[0])
  const onQrInputChange = (ev: Event) => entry.importQrFile(takeInputFiles(ev)[0])
  async function onBookInputChange(ev: Event) {
    const files = takeInputFiles(ev)
    accept.value = DEFAULT_ACCEPT
    await importFiles(files)
  }

  // --- dropped files ---
  function onDragEnter(ev: DragEvent) {
    if (!carriesFiles(ev)) return
    ev.preventDefault()
    dragDepth.value += 1
    if (!readerOnly()) dropHint.value = true
  }
  function onDragLeave(ev: DragEvent) {
    if (!carriesFiles(ev)) return
    dragDepth.value = Math.max(0, dragDepth.value - 1)
    if (dragDepth.value === 0) dropHint.value = false
  }
  function onDragOver(ev: DragEvent) {
    if (!carriesFiles(ev)) return
    ev.preventDefault()
    if (ev.dataTransfer) ev.dataTransfer.dropEffect = 'copy'
  }
  async function onDrop(ev: DragEvent) {
    if (!carriesFiles(ev)) return
    ev.preventDefault()
    dragDepth.value = 0
    dropHint.value = false
    if (readerOnly()) return
    try {
      const groups = await collectDroppedFiles(ev.dataTransfer)
      if (groups.length === 0) throw new Error('没有读取到拖入的文件，请重试。支持 PDF、VYL、VYLX、二维码图片和 HTML 源码文件夹。')
      for (const g of groups) await entry.importFiles(g.files)
    } catch (e) {
      notices.showError(e, '读取拖入文件失败。')
    }
  }

  return {
    importing,
    progress,
    // for importers that fetch their files themselves (the link import)
    resetFeedback: entry.resetFeedback,
    prepareImportBatch: entry.prepareImportBatch,
    placeImportedBooks: entry.placeImportedBooks,
    openQrPicker: () => openHiddenInput(inputs.qr.value),
    accessDialog,
    accept,
    dropHint,
    importKinds,
    importFiles,
    submitAccessCode,
    cancelAccessCode,
    onBookInputChange,
    onFolderInputChange,
    onHtmlSourceZipInputChange,
    onQrInputChange,
    onDragEnter,
    onDragLeave,
    onDragOver,
    onDrop,
  }
}
export type ImportState = ReturnType<typeof createImportState>
