// The studio surfaces whose text the skin contrast checks read, in the order they are opened: `open` is clicked
// (a list: each in turn; or `file` is given to the book file input), `check` lists what is measured, `close` is clicked after.
export const SKIN_SURFACES = [
  { name: "toolbar", check: ['[data-testid="toolbar"]', ".shell-titlebar"] },
  {
    name: "import menu",
    open: '[data-testid="import-menu-button"]',
    check: ['[data-testid="import-menu"]'],
    close: '[data-testid="import-menu-button"]',
  },
  {
    name: "music menu",
    open: '[data-testid="music-button"]',
    check: ['[data-testid="music-menu"]'],
    close: '[data-testid="music-button"]',
  },
  {
    name: "search results",
    open: '[data-testid="search-button"]',
    type: { into: '[data-testid="search-input"]', text: "山水" },
    check: ['[data-testid="search-panel"]'],
    close: '[data-testid="search-button"]',
  },
  {
    name: "search without results",
    open: '[data-testid="search-button"]',
    type: { into: '[data-testid="search-input"]', text: "zzzz" },
    check: ['[data-testid="search-panel"]'],
    close: '[data-testid="search-button"]',
  },
  {
    name: "skin menu",
    open: '[data-testid="theme-button"]',
    check: ['[data-testid="theme-menu"]'],
    close: '[data-testid="theme-button"]',
  },
  {
    name: "app menu",
    open: '[data-testid="app-menu-button"]',
    check: ['[data-testid="app-menu"]'],
    close: '[data-testid="app-menu-button"]',
  },
  {
    name: "settings centre",
    open: '[data-testid="settings-button"]',
    check: ['[data-testid="settings-center"]'],
    close: '[data-testid="settings-center"] .settings-center__close',
  },
  {
    name: "settings panel",
    open: [
      '[data-testid="app-menu-button"]',
      '[data-testid="app-menu"] [data-menu-entry="settings"]',
    ],
    check: ['[data-testid="settings-panel"] .sp-panel'],
    close: '[data-testid="settings-close"]',
  },
  {
    name: "import failed notice",
    file: "broken.pdf",
    check: ['[data-testid="import-error"]'],
    close: '[data-testid="import-error"] button',
  },
];
