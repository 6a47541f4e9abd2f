// Opens a web address in the system's browser inside the studio, else in a new tab.
import { shell } from './shellAccess'
import { isDesktopShell } from './environment'

export async function openExternalLink(url: string): Promise<void> {
  if (isDesktopShell()) {
    try {
      await shell().invoke('open_external_url', { url })
      return
    } catch {
      console.warn('调用系统默认浏览器失败，将回退到当前 WebView。')
    }
  }
  window.open(url, '_blank', 'noopener,noreferrer')
}
