window.__QV_BOOK_CONFIG__ = {
  "title": "示例书刊",
  "author": "QV Studio",
  "appIcon": "assets/app-icon.png"
};
