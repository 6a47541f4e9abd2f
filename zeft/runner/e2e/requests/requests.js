// Asks the reader stub to open links (at load, and on the test's click), save
// an attachment and toggle full screen, and reports the full-screen notifications it receives in its title.
(() => {
  const states = [];
  window.addEventListener('qv-native-fullscreenchange', (event) => {
    states.push(event.detail.active + '/' + window.__qvNativeFullscreenActive);
    document.title = 'FS ' + states.join(',');
    if (states.length === 1) window.ipc.postMessage('zeft:set-fullscreen:off');
  });
  // At load no address opens: the stub drops it (no user input came before).
  window.ipc.postMessage(JSON.stringify({ type: 'zeft-open-external', url: 'https://example.com/at-load' }));
  // The test's real click opens the links.
  window.addEventListener('click', () => {
    window.ipc.postMessage(JSON.stringify({ type: 'zeft-open-external', url: '  https://Example.com/a b  ' }));
    window.ipc.postMessage(JSON.stringify({ type: 'zeft-open-external', url: 'file:///etc/passwd' }));
  });
  window.ipc.postMessage(JSON.stringify({
    type: 'zeft-download', url: new URL('assets/downloads/report.txt', location.href).href,
    fileName: 'Report: 2024?.txt', mimeType: 'text/plain',
  }));
  window.ipc.postMessage('zeft:set-fullscreen:on');
})();
