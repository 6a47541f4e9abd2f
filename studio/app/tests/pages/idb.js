import { op, phase, report } from './e2e-lib.js';

function open() {
  return new Promise((resolve, reject) => {
    const req = indexedDB.open('qv-e2e', 1);
    req.onupgradeneeded = () => req.result.createObjectStore('kv');
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function tx(db, mode, body) {
  return new Promise((resolve, reject) => {
    const t = db.transaction('kv', mode);
    const result = body(t.objectStore('kv'));
    t.oncomplete = () => resolve(result.result);
    t.onerror = () => reject(t.error);
  });
}

async function run() {
  const db = await open();
  if (phase === 'write') {
    await tx(db, 'readwrite', (s) => s.put('kept across restarts', 'greeting'));
    localStorage.setItem('qv-e2e', 'local');
    const a = await (await fetch('/probe.js')).text();
    const b = await (await fetch('/alias/probe-copy.js?v=1#x')).text();
    const missing = (await fetch('/nope.js')).status;
    await report('assets', { same: a === b && a.length > 0, missing });
    await report('written', true);
    db.close();
    await op('window.close');
  } else {
    const value = await tx(db, 'readonly', (s) => s.get('greeting'));
    await report('read', { value, local: localStorage.getItem('qv-e2e') });
    await op('window.close');
  }
}
run().catch((e) => report('error', String(e)));
