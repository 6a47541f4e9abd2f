// The frame's import notice and error line (export notices live in exportNotice.ts).
import { ref } from 'vue'

export function errorText(e: unknown, fallback: string): string {
  return e instanceof Error && e.message ? e.message : fallback
}

export function createNotices() {
  const notice = ref('')
  const error = ref('')
  let timer: ReturnType<typeof setTimeout> | null = null

  // A notice replaces the one before; with a delay it clears itself.
  function setNotice(text: string, clearAfterMs?: number) {
    if (timer) clearTimeout(timer)
    timer = null
    notice.value = text
    if (clearAfterMs)
      timer = setTimeout(() => {
        notice.value = ''
      }, clearAfterMs)
  }
  function showError(e: unknown, fallback: string) {
    error.value = errorText(e, fallback)
  }
  function dispose() {
    if (timer) clearTimeout(timer)
    timer = null
  }
  return { notice, error, setNotice, showError, dispose }
}
export type Notices = ReturnType<typeof createNotices>
