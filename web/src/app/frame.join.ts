// The frame's own app-menu entries and the about dialog, joined the same way
// any feature joins.
import AboutDialog from './AboutDialog.vue'
import { appConfig } from './appConfig'
import { openDialog, registerDialog } from './dialogRegistry'
import { openExternalLink } from './externalLinks'
import { registerAppMenuEntry } from './menuRegistry'

export const PRODUCT_NAME = '澄页书架'

registerDialog('about', AboutDialog)
registerAppMenuEntry({ id: 'about', label: '关于', icon: 'info', order: 10, run: () => openDialog('about', { productName: PRODUCT_NAME }) })
registerAppMenuEntry({ id: 'help', label: '帮助', icon: 'help', order: 20, run: () => openExternalLink(appConfig.help_page_url) })
registerAppMenuEntry({
  id: 'more-software',
  label: '更多软件',
  icon: 'grid',
  order: 90,
  separatorBefore: true,
  run: () => openExternalLink(appConfig.more_software_url),
})
