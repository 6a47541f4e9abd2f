// Fetches a GET, a Range, a HEAD and a missing resource, checks the security
// policy header, plays a short sound from the package, and reports in the title.
(async () => {
  const failures = [];
  const expect = (ok, what) => { if (!ok) failures.push(what); };
  let step = 'get';
  console.log('origin ' + self.origin + ' ' + location.href);
  document.title = 'origin ' + self.origin;
  try {
    const data = await fetch('data.txt');
    expect(data.status === 200, 'get status ' + data.status);
    expect((await data.text()) === '0123456789abcdefghij', 'get body');
    expect((data.headers.get('content-security-policy') || '').startsWith("default-src 'self' data: blob:;"), 'csp');
    expect(data.headers.get('x-content-type-options') === 'nosniff', 'nosniff');

    step = 'range'; document.title = 'step range'; document.title = 'step range';
    const part = await fetch('data.txt', { headers: { Range: 'bytes=5-9' } });
    expect(part.status === 206, 'range status ' + part.status);
    expect((await part.text()) === '56789', 'range body');
    expect(part.headers.get('content-range') === 'bytes 5-9/20', 'content-range ' + part.headers.get('content-range'));

    step = 'head'; document.title = 'step head'; document.title = 'step head';
    const head = await fetch('data.txt', { method: 'HEAD' });
    expect(head.status === 200, 'head status ' + head.status);
    expect(head.headers.get('content-length') === '20', 'head length ' + head.headers.get('content-length'));

    step = 'missing'; document.title = 'step missing'; document.title = 'step missing';
    const missing = await fetch('missing.txt');
    expect(missing.status === 404, 'missing status ' + missing.status);
    expect((await missing.text()) === 'ZEFT resource not found', 'missing body');

    step = 'audio'; document.title = 'step audio'; document.title = 'step audio';
    const audio = new Audio('sound.wav');
    const played = await Promise.race([
      audio.play().then(() => new Promise((resolve) => {
        audio.addEventListener('ended', () => resolve('ended'), { once: true });
        audio.addEventListener('error', () => resolve('error'), { once: true });
      })),
      new Promise((resolve) => setTimeout(() => resolve('timeout'), 8000)),
    ]).catch((e) => 'play failed: ' + e);
    expect(played === 'ended', 'audio ' + played);
  } catch (error) {
    failures.push(step + ': ' + error);
  }
  const result = failures.length === 0 ? 'PASS' : 'FAIL ' + failures.join('; ');
  document.getElementById('status').textContent = result;
  document.title = 'E2E ' + result;
})();
