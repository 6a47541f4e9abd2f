// Start-up behaviour kept in the page: automatic full screen at launch, and the
// last start-up registration state the native side reported.
import { ref } from 'vue'

export const AUTO_FULLSCREEN_KEY = 'qv-daverazez.autoFullscreenOnLaunch'
export const LAUNCH_AT_STARTUP_KEY = 'qv-daverazez.launchAtStartup'

function readText(key: string): string | null {
  try {
    return localStorage.getItem(key)
  } catch {
    return null
  }
}

export const autoFullscreenOnLaunch = ref(readText(AUTO_FULLSCREEN_KEY) === 'true')

export function setAutoFullscreenOnLaunch(on: boolean): void {
  autoFullscreenOnLaunch.value = on
  try {
    if (on) localStorage.setItem(AUTO_FULLSCREEN_KEY, 'true')
    else localStorage.removeItem(AUTO_FULLSCREEN_KEY)
  } catch {
    console.warn('无法保存自动全屏设置，可能是本地存储空间不足。')
  }
}

/** The start-up switch as last reported, shown until the native answer arrives. */
export function rememberedLaunchAtStartup(): boolean {
  return readText(LAUNCH_AT_STARTUP_KEY) === 'true'
}

export function rememberLaunchAtStartup(on: boolean): void {
  try {
    localStorage.setItem(LAUNCH_AT_STARTUP_KEY, on ? 'true' : 'false')
  } catch {
    /* shown from the native answer all the same */
  }
}
