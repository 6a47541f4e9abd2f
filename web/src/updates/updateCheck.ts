// The update check: asks the maker's service for the latest version, decides
// whether it is newer and whether its download address may be used, and keeps
// the one update state that the frame and the update panel read.
import { reactive } from 'vue'
import { appConfig } from '../app/appConfig'
import { isDesktopShell } from '../app/environment'
import { inStudioShell, shell } from '../app/shellAccess'

export interface UpdateManifest {
  version: string
  url: string
  sha256: string
}

export type UpdateOutcome = 'update' | 'latest' | 'insecure' | 'error'

export interface UpdateCheckResult {
  hasUpdate: boolean
  isForceUpdate: boolean
  isAutoUpdate: boolean
  outcome: UpdateOutcome
  // Why the check failed, when the frame should say more than "try again later".
  detail?: string
}

export const updateState = reactive({
  isChecking: false,
  hasNewVersion: false,
  latestVersion: '',
  downloadUrl: '',
  releaseNotes: '',
  isForceUpdate: false,
  isAutoUpdate: false,
  currentVersion: '',
  showUpdatePanel: false,
  updateManifest: null as UpdateManifest | null,
})

export const UPDATE_URL_LIMIT = 2048
export const UNKNOWN_VERSION_TEXT = '无法读取当前版本，暂不提供更新。'

/** The download address in normalised form when it is https, without user information, on an allowed domain; else ''. */
export function safeUpdateAddress(text: unknown, allowed: readonly string[] = appConfig.allowed_update_hosts): string {
  const s = String(text ?? '').trim()
  if (!s || s.length > UPDATE_URL_LIMIT) return ''
  let u: URL
  try {
    u = new URL(s)
  } catch {
    return ''
  }
  if (u.protocol !== 'https:' || u.username || u.password) return ''
  const host = u.hostname.toLowerCase().replace(/\.$/, '')
  if (!/^[a-z0-9.-]+$/.test(host)) return ''
  const ok = allowed.some((d) => {
    const domain = d.trim().toLowerCase()
    return !!domain && (host === domain || host.endsWith(`.${domain}`))
  })
  return ok ? u.toString() : ''
}

export function normalizeHexDigest(value: unknown, length: number): string {
  const hexText = String(value ?? '')
    .toLowerCase()
    .replace(/[^0-9a-f]/g, '')
  return hexText.length === length ? hexText : ''
}

export const BAD_VERSION_TEXT = '更新版本号无效。'
// The white space the native side trims (the same set, so both sides agree on every reply).
const EDGE_SPACE =
  /^[\t-\r \u0085\u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000]+|[\t-\r \u0085\u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000]+$/g

/**
 * The offered version without edge space and leading v's, or null when the native
 * side would refuse it: only digits and at most three dots, at most 32 characters.
 * "2.0.0-beta", "1e9" or "0x10" are no versions the installer step would take.
 */
export function normalizeUpdateVersion(text: unknown): string | null {
  if (typeof text !== 'string') return null
  const v = text.replace(EDGE_SPACE, '').replace(/^[vV]+/, '')
  if (!v || v.length > 32 || !/^[0-9.]+$/.test(v)) return null
  let dots = 0
  for (const c of v) if (c === '.') dots++
  return dots > 3 ? null : v
}

export function compareVersions(a: string, b: string): number {
  const pieces = (v: string) =>
    v
      .replace(/^[vV]/, '')
      .split('.')
      .map((p) => {
        const n = Number(p)
        return Number.isFinite(n) && p.trim() !== '' ? n : 0
      })
  const x = pieces(a)
  const y = pieces(b)
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0)
    if (d !== 0) return d > 0 ? 1 : -1
  }
  return 0
}

function failure(): UpdateCheckResult {
  return { hasUpdate: false, isForceUpdate: false, isAutoUpdate: false, outcome: 'error' }
}

interface Reply {
  code?: unknown
  message?: unknown
  data?: Record<string, unknown>
}

interface Answer {
  ok: boolean
  text: string
}

// Inside the studio the request goes through the native form fetch: the pages
// may not connect to remote hosts themselves. A plain browser posts directly.
async function postForm(url: string, body: URLSearchParams): Promise<Answer> {
  if (inStudioShell()) {
    const r = await shell().invoke<{ status?: unknown; body?: unknown }>('fetch_remote_form', { url, formBody: body.toString() })
    const status = Number(r?.status)
    return { ok: status >= 200 && status < 300, text: typeof r?.body === 'string' ? r.body : '' }
  }
  const res = await fetch(url, { method: 'POST', body, headers: { 'content-type': 'application/x-www-form-urlencoded' } })
  return { ok: res.ok, text: res.ok ? await res.text() : '' }
}

async function askService(): Promise<Record<string, unknown>> {
  const id = appConfig.service_product_id
  const body = new URLSearchParams([
    ['w', 'app'],
    ['h', 'update'],
    ['l', 'no'],
    ['soft', id],
    ['softId', id],
    ['origin', 'zidoruvuvir'],
  ])
  let answer: Answer
  try {
    answer = await postForm(appConfig.service_api_endpoint, body)
  } catch (e) {
    console.error('检查更新失败:', e)
    throw new Error('网络请求失败')
  }
  if (!answer.ok) throw new Error('网络请求失败')
  const reply = JSON.parse(answer.text) as Reply
  console.info('检查更新返回值:', reply)
  if (!reply || reply.code !== 1 || !reply.data || typeof reply.data !== 'object') {
    throw new Error(typeof reply?.message === 'string' && reply.message ? reply.message : '获取更新信息失败')
  }
  return reply.data
}

export async function checkForUpdate(): Promise<UpdateCheckResult> {
  if (updateState.isChecking) return failure()
  updateState.isChecking = true
  updateState.hasNewVersion = false
  try {
    const data = await askService()
    if (typeof data.version !== 'string') throw new Error('获取更新信息失败')
    // A version the native side would refuse after the user accepted is refused here, before it is offered.
    const offered = normalizeUpdateVersion(data.version)
    if (offered === null) return { ...failure(), detail: BAD_VERSION_TEXT }
    // Without our own version no reply can be shown to be newer: a guess would offer downgrades.
    let current: string
    try {
      current = String(await shell().invoke<string>('get_app_version'))
    } catch (e) {
      updateState.currentVersion = ''
      console.error('检查更新失败:', e)
      return { ...failure(), detail: UNKNOWN_VERSION_TEXT }
    }
    updateState.currentVersion = current
    if (compareVersions(offered, current) <= 0) return { ...failure(), outcome: 'latest' }
    const url = safeUpdateAddress(typeof data.url === 'string' && data.url ? data.url : data.downurl)
    if (!url) {
      updateState.updateManifest = null
      return { ...failure(), outcome: 'insecure' }
    }
    Object.assign(updateState, {
      hasNewVersion: true,
      latestVersion: data.version,
      downloadUrl: url,
      updateManifest: { version: data.version, url, sha256: normalizeHexDigest(data.sha256, 64) },
      releaseNotes: typeof data.updatelog === 'string' ? data.updatelog : '',
      isAutoUpdate: data.auto === 1,
      isForceUpdate: data.must === 1,
    })
    return { hasUpdate: true, isForceUpdate: data.must === 1, isAutoUpdate: data.auto === 1, outcome: 'update' }
  } catch (e) {
    console.error('检查更新失败:', e)
    return failure()
  } finally {
    updateState.isChecking = false
  }
}

export function takeUpdateManifest(): UpdateManifest {
  const m = updateState.updateManifest
  if (!m || m.url !== updateState.downloadUrl) throw new Error('更新信息缺失，请重新检查更新。')
  const url = safeUpdateAddress(m.url)
  if (!url) throw new Error('更新下载地址不属于官方站点，已拒绝下载。')
  return { ...m, url }
}

export async function openUpdateDownloadPage(): Promise<void> {
  const url = safeUpdateAddress(updateState.downloadUrl)
  if (!url) return
  try {
    if (!isDesktopShell()) throw new Error('not in the studio')
    await shell().invoke('open_external_url', { url })
  } catch {
    window.open(url, '_blank', 'noopener,noreferrer')
  }
}
