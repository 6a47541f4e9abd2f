// The script pushed into an online book's web view: it watches the page's
// audio and video elements and Web Audio sources and reports, through the
// shell's event, whether the page plays sound. Pushed again every 400 ms; once
// installed a push only refreshes.
export function buildMediaBridgeScript(label: string, eventName: string): string {
  return `(function () {
  var existing = window.__QV_READER_MEDIA_BRIDGE__;
  if (existing) { (existing.refresh || existing.scan)(); return; }
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qv;
  if (!handler) return;
  var LABEL = ${JSON.stringify(label)}, EVENT = ${JSON.stringify(eventName)};
  var elements = new Set(), sources = new Set(), last = null, queued = false;
  var plays = function (m) { return !m.paused && !m.ended && !m.muted && m.volume > 0; };
  function publish() {
    if (queued) return; queued = true;
    var run = function () {
      queued = false;
      var now = false;
      elements.forEach(function (m) { if (!m.isConnected || !plays(m)) elements.delete(m); else now = true; });
      sources.forEach(function (s) { if (s.__qvCtx && s.__qvCtx.state === 'running') now = true; });
      if (now === last) return; last = now;
      try { handler.postMessage({ kind: 'op', op: 'event.emit', args: { event: EVENT, payload: { webviewLabel: LABEL, playing: now } } }); } catch (e) {}
    };
    if (window.requestAnimationFrame) requestAnimationFrame(run); else setTimeout(run, 0);
  }
  function track(m) { if (!m) return; if (plays(m)) elements.add(m); else elements.delete(m); publish(); }
  var EVENTS = ['play', 'playing', 'pause', 'ended', 'emptied', 'abort', 'volumechange'];
  function register(m) {
    if (!m || m.__qvReaderMediaRegistered) return;
    m.__qvReaderMediaRegistered = true;
    EVENTS.concat(['loadedmetadata']).forEach(function (e) { m.addEventListener(e, function () { track(m); }); });
    track(m);
  }
  EVENTS.forEach(function (e) { document.addEventListener(e, function (ev) { var t = ev.target; if (t && (t.tagName === 'AUDIO' || t.tagName === 'VIDEO')) { register(t); track(t); } }, true); });
  function patch() {
    var MP = window.HTMLMediaElement && HTMLMediaElement.prototype;
    if (MP && !MP.__qvReaderMediaPatched) {
      MP.__qvReaderMediaPatched = true;
      var play = MP.play, pause = MP.pause;
      MP.play = function () { register(this); var m = this, r = play.apply(this, arguments); if (r && r.then) r.then(function () { track(m); }, function () { track(m); }); return r; };
      MP.pause = function () { register(this); var r = pause.apply(this, arguments); elements.delete(this); publish(); return r; };
    }
    var AC = window.AudioContext || window.webkitAudioContext;
    var CP = AC && AC.prototype;
    if (CP && !CP.__qvReaderContextPatched) {
      CP.__qvReaderContextPatched = true;
      ['resume', 'suspend', 'close'].forEach(function (n) { var f = CP[n]; if (f) CP[n] = function () { var r = f.apply(this, arguments); if (r && r.then) r.then(publish, publish); return r; }; });
      ['createBufferSource', 'createOscillator'].forEach(function (n) {
        var f = CP[n]; if (!f) return;
        CP[n] = function () {
          var ctx = this, s = f.apply(this, arguments); s.__qvCtx = ctx;
          if (!ctx.__qvWatched) { ctx.__qvWatched = true; ctx.addEventListener('statechange', publish); }
          var SP = Object.getPrototypeOf(s);
          if (!SP.__qvReaderSourcePatched) {
            SP.__qvReaderSourcePatched = true;
            ['start', 'noteOn'].forEach(function (k) { var g = SP[k]; if (g) SP[k] = function () { var src = this; sources.add(src); src.addEventListener && src.addEventListener('ended', function () { sources.delete(src); publish(); }); publish(); return g.apply(this, arguments); }; });
            ['stop', 'noteOff'].forEach(function (k) { var g = SP[k]; if (g) SP[k] = function () { sources.delete(this); publish(); return g.apply(this, arguments); }; });
          }
          return s;
        };
      });
    }
    var A = window.Audio;
    if (A && !A.__qvWrapped) {
      var W = function () { var a = new (Function.prototype.bind.apply(A, [null].concat([].slice.call(arguments))))(); register(a); return a; };
      W.prototype = A.prototype; W.__qvWrapped = true; window.Audio = W;
    }
  }
  function scan() { document.querySelectorAll('audio, video').forEach(register); elements.forEach(function (m) { if (!plays(m)) elements.delete(m); }); publish(); }
  new MutationObserver(scan).observe(document, { childList: true, subtree: true });
  window.__QV_READER_MEDIA_BRIDGE__ = { scan: scan, refresh: function () { patch(); scan(); } };
  window.__QV_READER_MEDIA_BRIDGE__.refresh();
})();`
}
