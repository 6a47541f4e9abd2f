// Online links join the frame: the link dialog and its import-menu entries,
// the QR image hand-off of the import dispatcher and the page reader behind
// the shelf refresh.
import { defineAsyncComponent, ref } from 'vue'
import { currentFrame } from '../app/frameContext'
import { openDialog, registerDialog } from '../app/dialogRegistry'
import { registerImportHandoffs } from '../importing/importHandoffs'
import { registerImportMenuEntry } from '../importing/importMenuRegistry'
import { joinLinkMetaReader } from '../shelves/refreshLinkBooks'
import type { LinkKind } from './linkAddress'
import { linkMetaReader, studioNet } from './linkFrame'
import { repairVyleafCovers } from './coverRepair'
import { joinStartupRepair } from '../app/startupSequence'
import { loadPackageText, replacePackageText } from '../library/libraryDb'
import { decodeQrFromImage } from './qrDecode'

export const LINK_DIALOG = 'link-import'

registerDialog(
  LINK_DIALOG,
  defineAsyncComponent(() => import('./LinkDialog.vue')),
)

export function openLinkDialog(kind: LinkKind, text = ''): void {
  if (currentFrame()?.readerOnly()) return
  openDialog(LINK_DIALOG, { kind, text, key: Date.now() })
}

// The camera scanner is offered on narrow (phone-sized) windows only.
export const QR_SCANNER_DIALOG = 'qr-scanner'
registerDialog(
  QR_SCANNER_DIALOG,
  defineAsyncComponent(() => import('./QrScannerDialog.vue')),
)
const windowWidth = ref(typeof window === 'undefined' ? 1024 : window.innerWidth)
if (typeof window !== 'undefined')
  window.addEventListener('resize', () => {
    windowWidth.value = window.innerWidth
  })
registerImportMenuEntry({
  kind: 'scan',
  label: '扫码添加书刊',
  hint: '使用手机摄像头扫描书刊二维码',
  atStart: true,
  visible: () => windowWidth.value <= 760,
  run: () => {
    const frame = currentFrame()
    if (!frame || frame.readerOnly()) return
    frame.notices.error.value = ''
    openDialog(QR_SCANNER_DIALOG)
  },
})

registerImportMenuEntry({
  kind: 'vyleaf-url',
  label: '导入 VYLEAF 在线书刊',
  hint: '导入VYLEAF在线版电子书刊',
  after: 'vyl',
  run: () => openLinkDialog('vyleaf-url'),
})
registerImportMenuEntry({
  kind: 'vyleaf-shelf',
  label: '导入VYLEAF书架',
  hint: '导入VYLEAF在线书架',
  after: 'vyleaf-url',
  run: () => openLinkDialog('vyleaf-shelf'),
})
registerImportMenuEntry({
  kind: 'custom-url',
  label: '导入自定义网址',
  hint: '支持网页、PDF、VYL 或直链',
  run: () => openLinkDialog('custom-url'),
})

// A QR image only fills the dialog: the decoded address is fetched once the user confirms it.
async function importQrImage(file: File): Promise<void> {
  const frame = currentFrame()
  if (!frame) throw new Error('')
  const { imports } = frame
  imports.importing.value = true
  imports.resetFeedback('识别二维码…', file.name)
  let text: string
  try {
    text = await decodeQrFromImage(file)
  } finally {
    imports.importing.value = false
    frame.notices.setNotice('')
  }
  openLinkDialog('qr', text)
}
registerImportHandoffs({ importQrImage })

joinLinkMetaReader(linkMetaReader)

// The service's covers are repaired once the library is up (not awaited by the start-up).
joinStartupRepair(async () => {
  const frame = currentFrame()
  if (!frame) return
  await repairVyleafCovers({
    net: studioNet,
    books: () => frame.library.records.value,
    loadPackageText,
    replacePackageText,
    reloadLibrary: frame.library.reload,
  })
})
