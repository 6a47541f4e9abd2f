import { attempt, invoke, listen, op, port, report, waitFor } from './e2e-lib.js';

const mediaStates = [];
const openedPaths = [];
listen('qv-reader-media-state', (p) => mediaStates.push(p));
listen('qv-open-file-paths', (p) => openedPaths.push(p));

async function run() {
  await report('version', await attempt(invoke('get_app_version', { ignored: true })));
  await report('startup-initial', await attempt(invoke('get_launch_at_startup')));
  await report('startup-on', await attempt(invoke('set_launch_at_startup', { enabled: true })));
  await report('startup-read', await attempt(invoke('get_launch_at_startup')));
  await report('startup-off', await attempt(invoke('set_launch_at_startup', { enabled: false })));
  await report('link', await attempt(invoke('open_external_url', { url: '  HTTPS://Example.com/Path?q=1 ' })));
  await report('invalid', [
    await attempt(invoke('Get_App_Version')),
    await attempt(invoke('get_app_version ')),
    await attempt(invoke('set_launch_at_startup', { enabled: 'true' })),
    await attempt(invoke('open_external_url', {})),
    await attempt(op('window.setSize', { width: 10, height: 10 })),
  ]);
  const notice = `http://127.0.0.1:${port}/notice.html`;
  await report('notice', [
    await attempt(invoke('open_ad_notification', { url: notice + '?n=1' })),
    await attempt(invoke('open_ad_notification', { url: notice + '?n=2' })),
  ]);
  await report('create-reader', await attempt(op('webview.create', {
    label: 'online-reader-1', url: `http://127.0.0.1:${port}/reader.html?port=${port}`, x: 10, y: 10, width: 300, height: 200,
    focus: true, dragDropEnabled: false, devtools: false, backgroundColor: '#07090d',
  })));
  await report('create-refused', [
    await attempt(op('webview.create', { label: 'online-reader-dnd', url: `http://127.0.0.1:${port}/reader.html`, dragDropEnabled: true })),
    await attempt(op('webview.create', { label: 'online-reader-bg', url: `http://127.0.0.1:${port}/reader.html`, backgroundColor: 'dark' })),
  ]);
  const state = await waitFor(() => mediaStates[0]);
  await report('media-state', state);
  // The reader page asked for the forbidden event too; give it time to arrive.
  await new Promise((r) => setTimeout(r, 300));
  await report('media-count', mediaStates.length);
  await report('eval', await attempt(invoke('eval_webview_script', { label: ' online-reader-1 ', script: 'window.__evaluated = 1' })));
  await report('ready-for-handoff', true);
  const paths = await waitFor(() => openedPaths[0]);
  await report('handoff-event', paths);
  await report('pending-1', await attempt(invoke('take_pending_open_files')));
  await report('pending-2', await attempt(invoke('take_pending_open_files')));
  await new Promise((r) => setTimeout(r, 300));
  await report('events-seen', openedPaths.length);
  await report('done', true);
}
run().catch((e) => report('error', String(e)));
