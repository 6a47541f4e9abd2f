import { createApp } from 'vue'
import App from './App.vue'
import './shared/formControls.css'
import { applyLanguage, currentLanguage, installPageTranslator, installTranslatedDialogs, loadLanguage } from './i18n'
import { installXmlEntityGuard } from './shared/xmlEntityGuard'

// Book XML parsed anywhere in the studio page goes through the entity guard.
installXmlEntityGuard()
const mountPoint = document.getElementById('app')
if (!mountPoint) throw new Error('Missing application mount element.')
// The chosen language's table first, so the first frame is already in it.
void loadLanguage(currentLanguage.value).then(() => {
  applyLanguage(currentLanguage.value, false)
  installTranslatedDialogs()
  createApp(App).mount(mountPoint)
  installPageTranslator(document.body)
})
