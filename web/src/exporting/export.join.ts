// The export dialog and the book menu's export entries join the frame here.
import { defineAsyncComponent } from 'vue'
import { registerDialog } from '../app/dialogRegistry'
import { registerBookMenuEntry, registerBookMenuFlyoutTag } from '../app/menuRegistry'
import { EXPORT_DIALOG_ID } from './exportDialog'
import { exportMenuState } from './exportMenu'
import { SOURCE_TYPE_TAGS } from './exportOptions'
import ExportMenuItems from './ExportMenuItems.vue'

registerDialog(
  EXPORT_DIALOG_ID,
  defineAsyncComponent(() => import('./ExportDialog.vue')),
)
registerBookMenuEntry({
  id: 'export-kinds',
  label: '导出',
  place: 'export',
  order: 10,
  component: ExportMenuItems,
  visible: (ctx) => !ctx.readerOnly,
  run: () => {},
})
registerBookMenuFlyoutTag('export', (ctx) =>
  exportMenuState.capability && exportMenuState.bookId === ctx.book.id ? SOURCE_TYPE_TAGS[exportMenuState.capability.sourceType] : '',
)
