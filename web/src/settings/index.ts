// What the frame reads of the settings: the branding and the kiosk state.
export { appBranding } from './appBranding'
export { kioskSettings, isKioskLockActive } from './kiosk'
export { autoFullscreenOnLaunch } from './launchSettings'
export { askKioskPasscode } from './kioskPrompt'
