// Live view and light settings of the shelf. Every change is normalised and
// takes effect at once; storage is written after a 140 ms quiet period and
// flushed when the page unmounts. The background image itself lives in the
// library database, so the stored settings never carry a large data URL.
import { ref } from 'vue'
import {
  LIGHT_SETTINGS_KEY,
  VIEW_SETTINGS_KEY,
  createQuietWriter,
  defaultLightSettings,
  defaultViewSettings,
  normalizeLightSettings,
  normalizeViewSettings,
  readJsonSetting,
  withBookSizePreset,
  writeLightSettings,
  writeViewSettings,
  type BookSizePreset,
  type LightSettings,
  type ViewSettings,
} from './viewSettings'
import {
  clearBackgroundImage,
  compressBackgroundImage,
  loadBackgroundImage,
  migrateBackgroundDataUrl,
  saveBackgroundImage,
} from './backgroundImage'
import { DEFAULT_THEME_ID } from '../library/bookRecord'

export const THEME_KEY = 'qv-daverazez.theme'
export const LAYOUT_KEY = 'qv-daverazez.layout'

function storage(): Storage | null {
  try {
    return localStorage
  } catch {
    return null
  }
}

export function createShelfSettings() {
  const store = storage()
  const initialView = store ? readJsonSetting(store, VIEW_SETTINGS_KEY, normalizeViewSettings) : defaultViewSettings()
  const legacyImage = initialView.backgroundImageDataUrl
  const view = ref<ViewSettings>({ ...initialView, backgroundImageDataUrl: '' })
  const light = ref<LightSettings>(store ? readJsonSetting(store, LIGHT_SETTINGS_KEY, normalizeLightSettings) : defaultLightSettings())
  const themeId = ref(store?.getItem(THEME_KEY) || DEFAULT_THEME_ID)
  const layout = ref<'single' | 'double'>(store?.getItem(LAYOUT_KEY) === 'single' ? 'single' : 'double')

  // The stored form keeps the field but never the image data (an object URL is page-local).
  const viewWriter = createQuietWriter((v: ViewSettings) => {
    if (store) writeViewSettings(store, { ...v, backgroundImageDataUrl: '' })
  })
  const lightWriter = createQuietWriter((v: LightSettings) => {
    if (store) writeLightSettings(store, v)
  })

  function setView(next: Partial<ViewSettings>) {
    view.value = normalizeViewSettings({ ...view.value, ...next })
    viewWriter.schedule(view.value)
  }
  function setLight(next: Partial<LightSettings>) {
    light.value = normalizeLightSettings({ ...light.value, ...next })
    lightWriter.schedule(light.value)
  }
  // The preset and its row spacing change together.
  function setBookSizePreset(preset: BookSizePreset) {
    setView(withBookSizePreset(view.value, preset))
  }
  function setThemeId(id: string) {
    themeId.value = id
    try {
      store?.setItem(THEME_KEY, id)
    } catch {
      /* storage unavailable */
    }
  }
  function setLayout(next: 'single' | 'double') {
    layout.value = next
    try {
      store?.setItem(LAYOUT_KEY, next)
    } catch {
      /* storage unavailable */
    }
  }

  function showImage(blob: Blob | null) {
    const old = view.value.backgroundImageDataUrl
    if (old.startsWith('blob:')) URL.revokeObjectURL(old)
    view.value = normalizeViewSettings({ ...view.value, backgroundImageDataUrl: blob ? URL.createObjectURL(blob) : '' })
  }

  async function loadBackground() {
    try {
      let blob = await loadBackgroundImage()
      if (!blob && legacyImage) {
        blob = await migrateBackgroundDataUrl(legacyImage)
        viewWriter.schedule(view.value)
      }
      showImage(blob)
    } catch (e) {
      console.warn('背景图读取失败。', e)
    }
  }

  async function chooseBackgroundImage(file: Blob): Promise<boolean> {
    try {
      const blob = await compressBackgroundImage(file)
      await saveBackgroundImage(blob)
      showImage(blob)
      setView({ backgroundMode: 'image' })
      return true
    } catch {
      window.alert('背景图处理失败，请换一张图片重试。')
      return false
    }
  }

  async function removeBackgroundImage() {
    showImage(null)
    viewWriter.schedule(view.value)
    try {
      await clearBackgroundImage()
    } catch (e) {
      console.warn('背景图清除失败。', e)
    }
  }

  function resetViewSettings() {
    showImage(null)
    view.value = defaultViewSettings()
    viewWriter.schedule(view.value)
    setLayout('double')
    void clearBackgroundImage().catch((e) => console.warn('背景图清除失败。', e))
  }
  function resetLightSettings() {
    light.value = defaultLightSettings()
    lightWriter.schedule(light.value)
  }

  function flush() {
    viewWriter.flush()
    lightWriter.flush()
  }

  return {
    view,
    light,
    themeId,
    layout,
    setView,
    setLight,
    setBookSizePreset,
    setThemeId,
    setLayout,
    loadBackground,
    chooseBackgroundImage,
    removeBackgroundImage,
    resetViewSettings,
    resetLightSettings,
    flush,
  }
}

export type ShelfSettings = ReturnType<typeof createShelfSettings>
