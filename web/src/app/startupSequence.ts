// The page's start-up steps, in their fixed order.
import { armUpdateCheck } from '../updates/updateFrame'

export interface StartupSteps {
  inShell: boolean
  desktop: boolean
  subscribeOpenFilePaths(handler: (paths: string[]) => void): Promise<void>
  openShareFileByPath(path: string): Promise<void>
  requestNotificationPopup(): Promise<void>
  loadMusic(): Promise<void>
  upgradeLibraryMetadata(): Promise<unknown>
  reloadLibrary(): Promise<void>
  releaseLibraryGate(): void
  takePendingOpenFiles(): Promise<string[]>
  repairCovers?(): Promise<void>
  migrateFallbackCache?(): Promise<number>
  setupWindow(): Promise<void>
  addGlobalListeners(): void
  // The silent first update check; the frame's own by default.
  armUpdateCheck?(): void
  log?(message: string, error?: unknown): void
  setTimer?(fn: () => void, ms: number): void
}

// Start-up repairs that features join (the online cover repair); run like `repairCovers`.
const joinedRepairs: (() => Promise<void>)[] = []
export function joinStartupRepair(repair: () => Promise<void>): void {
  joinedRepairs.push(repair)
}

const pathsOf = (payload: unknown): string[] => {
  if (Array.isArray(payload)) return payload.filter((p): p is string => typeof p === 'string')
  if (payload && typeof payload === 'object' && Array.isArray((payload as { paths?: unknown }).paths)) {
    return (payload as { paths: unknown[] }).paths.filter((p): p is string => typeof p === 'string')
  }
  return []
}

export async function runStartupSequence(s: StartupSteps): Promise<void> {
  const log = s.log ?? ((m: string, e?: unknown) => console.warn(m, e ?? ''))
  const later =
    s.setTimer ??
    ((fn, ms) => {
      setTimeout(fn, ms)
    })
  if (s.inShell) {
    try {
      await s.subscribeOpenFilePaths((payload) => {
        for (const p of pathsOf(payload)) void s.openShareFileByPath(p)
      })
    } catch (e) {
      log('无法订阅文件打开事件：', e)
    }
  }
  void s.requestNotificationPopup().catch(() => {})
  try {
    await s.loadMusic()
  } catch (e) {
    log('背景音乐加载失败：', e)
  }
  try {
    await s.upgradeLibraryMetadata()
  } catch (e) {
    log('补全书刊元数据快照失败，不影响开架。', e)
  }
  await s.reloadLibrary()
  s.releaseLibraryGate()
  if (s.inShell) {
    void s.takePendingOpenFiles().then(
      (paths) => {
        for (const p of pathsOf(paths)) void s.openShareFileByPath(p)
      },
      () => {},
    )
  }
  if (s.repairCovers) void s.repairCovers().catch(() => {})
  for (const repair of joinedRepairs) void repair().catch(() => {})
  if (s.migrateFallbackCache) {
    const migrate = s.migrateFallbackCache
    later(() => {
      void migrate().then(
        (n) => {
          if (n > 0) console.info(`[open-cache] 已把 ${n} 条旧秒开缓存迁移到文件缓存。`)
        },
        () => {},
      )
    }, 6000)
  }
  if (s.desktop) {
    try {
      await s.setupWindow()
    } catch (e) {
      log('窗口状态初始化失败：', e)
    }
  }
  s.addGlobalListeners()
  ;(s.armUpdateCheck ?? armUpdateCheck)()
}
