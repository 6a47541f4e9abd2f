import { createApp } from 'vue'
import App from './App.vue'
import './shared/formControls.css'
import { applyLanguage, currentLanguage, installPageTranslator, installTranslatedDialogs } from './i18n'
import { installXmlEntityGuard } from './shared/xmlEntityGuard'

// Book XML parsed anywhere in the studio page goes through the entity guard.
installXmlEntityGuard()
const mountPoint = document.getElementById('app')
if (!mountPoint) throw new Error('Missing application mount element.')
applyLanguage(currentLanguage.value, false)
installTranslatedDialogs()
createApp(App).mount(mountPoint)
installPageTranslator(document.body)
