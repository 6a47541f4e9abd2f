// When the frame checks for updates (once, silently, after the first click, key
// press or 5 s; and from the app menu) and how it answers each outcome.
import { openDialog } from '../app/dialogRegistry'
import { showExportNotice } from '../app/exportNotice'
import { appConfig } from '../app/appConfig'
import { translateText } from '../i18n'
import { checkForUpdate, updateState } from './updateCheck'

export const UPDATE_PANEL_DIALOG = 'update-panel'
export const FIRST_CHECK_DELAY_MS = 5000

export function openUpdatePanel(): void {
  updateState.showUpdatePanel = true
  openDialog(UPDATE_PANEL_DIALOG)
}

let checkedOnce = false
let disarm: () => void = () => {}

// Unconfigured builds keep the reserved placeholder host: the silent check has nothing to ask.
const serviceConfigured = () => !new URL(appConfig.service_api_endpoint).hostname.endsWith('.example')

export async function checkForUpdateOnce(): Promise<void> {
  if (checkedOnce || updateState.showUpdatePanel) return
  checkedOnce = true
  disarm()
  if (!serviceConfigured()) return
  const result = await checkForUpdate()
  if (result.hasUpdate) openUpdatePanel()
}

export function armUpdateCheck(target: Document = document, setTimer = setTimeout, clearTimer = clearTimeout): void {
  const run = () => void checkForUpdateOnce()
  const timer = setTimer(run, FIRST_CHECK_DELAY_MS)
  target.addEventListener('click', run, { once: true })
  target.addEventListener('keydown', run, { once: true })
  disarm = () => {
    clearTimer(timer)
    target.removeEventListener('click', run)
    target.removeEventListener('keydown', run)
  }
}

/** For tests: a fresh page life. */
export function resetUpdateCheckOnce(): void {
  checkedOnce = false
  disarm = () => {}
}

export async function checkForUpdateFromMenu(): Promise<void> {
  if (updateState.hasNewVersion) return openUpdatePanel()
  const result = await checkForUpdate()
  const t = (text: string, params?: unknown[]) => translateText(text, params)
  if (result.outcome === 'update') openUpdatePanel()
  else if (result.outcome === 'latest')
    showExportNotice('success', t('当前已是最新版本'), t('当前版本 v{0}，无需更新。', [updateState.currentVersion || appConfig.version]))
  else if (result.outcome === 'insecure')
    showExportNotice('error', t('检查更新失败'), t('更新下载地址不属于官方站点，已忽略本次更新提示。'))
  else showExportNotice('error', t('检查更新失败'), t(result.detail ?? '网络异常或服务器暂时不可用，请稍后重试。'))
}

/** The app-menu label: what the update store knows right now. */
export function updateMenuLabel(): string {
  if (updateState.isChecking) return '检查中...'
  if (updateState.hasNewVersion) return translateText('发现新版本 v{0}', [updateState.latestVersion.replace(/^[vV]/, '')])
  return '检查更新'
}
