// Helpers of the end-to-end fixture pages: calls through the shell's bridge and
// reports to the test's loopback server.
const params = new URLSearchParams(location.search);
export const port = params.get('port');
export const phase = params.get('phase');

export async function report(step, value) {
  await fetch(`http://127.0.0.1:${port}/report`, { method: 'POST', body: JSON.stringify({ step, value }) });
}

async function post(message) {
  const answer = await window.__qvShell.post(message);
  if (answer instanceof ArrayBuffer) return answer;
  const envelope = JSON.parse(answer);
  if (envelope.ok) return envelope.value;
  throw envelope.error;
}

export const invoke = (cmd, args = {}) => post({ kind: 'invoke', cmd, args });
export const op = (name, args = {}) => post({ kind: 'op', op: name, args });

// Settles with { ok, value } or { ok: false, error }.
export async function attempt(promise) {
  try {
    return { ok: true, value: await promise };
  } catch (error) {
    return { ok: false, error: String(error) };
  }
}

export function listen(event, handler) {
  window.addEventListener('qv-shell-event', (e) => {
    if (e.detail.event === event) handler(e.detail.payload);
  });
}

export async function waitFor(check, ms = 15000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const value = check();
    if (value) return value;
    await new Promise((r) => setTimeout(r, 50));
  }
  return null;
}
