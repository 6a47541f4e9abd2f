// The frame's single transient notice, shared by exports, the share file and
// the frame's own actions.
import { reactive } from 'vue'

export interface ExportNotice {
  kind: 'success' | 'error'
  title: string
  detail: string
  path: string
}

export const noticeState = reactive<{ current: ExportNotice | null }>({ current: null })
let timer: ReturnType<typeof setTimeout> | null = null

export function showExportNotice(kind: 'success' | 'error', title: string, detail = '', path = ''): void {
  if (timer) clearTimeout(timer)
  noticeState.current = { kind, title, detail, path }
  timer = setTimeout(
    () => {
      noticeState.current = null
      timer = null
    },
    kind === 'error' ? 9000 : 6500,
  )
}

export function closeExportNotice(): void {
  if (timer) clearTimeout(timer)
  timer = null
  noticeState.current = null
}
