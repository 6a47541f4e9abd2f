// The settings menu's edit copies of the view and light settings. Each change
// is normalised through the live settings at once (so the shelf follows while
// a slider is dragged) and the copy takes the stored result back.
import { ref, watch } from 'vue'
import type { ShelfSettings } from './shelfSettings'
import type { LightSettings, ViewSettings } from './viewSettings'
import { SIZE_CONTROLS, shownValue, storedValue, viewFieldsFor, type RangeControl } from './settingsControls'

export type ViewControl = (typeof SIZE_CONTROLS)[number]

export const inputValue = (ev: Event) => (ev.target as HTMLInputElement).value

export function useSettingsEdit(settings: ShelfSettings) {
  const editView = ref<ViewSettings>({ ...settings.view.value })
  const editLight = ref<LightSettings>({ ...settings.light.value })
  // The live settings also change from outside (reset, a background image that finished loading).
  watch(settings.view, (v) => {
    editView.value = { ...v }
  })
  watch(settings.light, (v) => {
    editLight.value = { ...v }
  })

  function changeView(fields: Partial<ViewSettings>) {
    editView.value = { ...editView.value, ...fields }
    settings.setView(editView.value)
    editView.value = { ...settings.view.value }
  }
  function changeLight(fields: Partial<LightSettings>) {
    editLight.value = { ...editLight.value, ...fields }
    settings.setLight(editLight.value)
    editLight.value = { ...settings.light.value }
  }

  function setViewRange(c: ViewControl, ev: Event) {
    changeView(viewFieldsFor(c.key, storedValue(c, inputValue(ev))))
  }
  function setLightRange(c: RangeControl<keyof LightSettings>, ev: Event) {
    changeLight({ [c.key]: storedValue(c, inputValue(ev)) })
  }
  // A number field settles on change (not on every key), so typing is never fought by the clamp;
  // the field is rewritten in case the stored value did not change.
  // A committed slider or number: the value is set, then the field shows the stored one.
  function commitView(c: ViewControl, ev: Event) {
    setViewRange(c, ev)
    settleField(ev, shownValue(c, editView.value))
  }
  function commitLight(c: RangeControl<keyof LightSettings>, ev: Event) {
    setLightRange(c, ev)
    settleField(ev, shownValue(c, editLight.value))
  }
  function settleField(ev: Event, shown: number) {
    ;(ev.target as HTMLInputElement).value = String(shown)
  }

  return { editView, editLight, changeView, changeLight, setViewRange, setLightRange, commitView, commitLight }
}
