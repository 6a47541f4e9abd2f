// A slideshow book of the built 3D runtime read in WebKitGTK (Debian's
// MiniBrowser driven by WebKitWebDriver): the star-gate steps on the WebGL
// stage, then a live change to the element "push" transition, then the ring
// album (a jump of three pages as one ring step) and the timeline track (a
// step of the next button, settled). Screenshots of steps under way (held
// still while taken) and of pages at rest are kept.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { miniBrowserMissing, startMiniBrowser } from "../lib/minibrowser.mjs";
import { decodePng } from "../lib/png.mjs";
import {
  ENTRY,
  serveRuntime,
  solidPng,
} from "../../../web/tests/browser/runtime-fixtures.mjs";

const PAGES = 12;
const W = 210;
const H = 297;
const skip = miniBrowserMissing() || false;

function bookConfig() {
  const pages = Array.from({ length: PAGES }, (_, i) => ({
    page: i + 1,
    base: `/book/p${i + 1}.png`,
    baseWidth: W,
    baseHeight: H,
  }));
  return {
    title: "Slideshow test",
    readingMode: "slideshow",
    slideshowEffect: "star-gate",
    flipSpeed: 0.5,
    backgroundMode: "static",
    backgroundColor: "#1b2230",
    enableSound: false,
    backgroundMusicUrl: "",
    pdfImageManifest: { pageCount: PAGES, pages },
  };
}

const CONFIG_SCRIPT = `window.__pageErrors = []
window.addEventListener('error', (e) => { if (!e.target || e.target === window) window.__pageErrors.push(String(e.message)) })
window.addEventListener('unhandledrejection', (e) => window.__pageErrors.push('rejection: ' + String(e.reason && e.reason.message || e.reason)))
window.__QV_BOOK_CONFIG__ = ${JSON.stringify(bookConfig())}`;

/** The mean red, green and blue of a rectangle of a screenshot. */
function meanColour(img, { x, y, width, height }) {
  const sum = [0, 0, 0];
  let n = 0;
  for (let j = Math.round(y); j < Math.min(img.height, Math.round(y + height)); j += 1) {
    for (let i = Math.round(x); i < Math.min(img.width, Math.round(x + width)); i += 1) {
      const o = (j * img.width + i) * img.channels;
      for (let c = 0; c < 3; c += 1) sum[c] += img.px[o + c];
      n += 1;
    }
  }
  return sum.map((v) => v / Math.max(1, n));
}

let server;
let mb;
let session;

before(async () => {
  if (skip) return;
  const extra = { "/book/config.js": { body: CONFIG_SCRIPT } };
  for (let i = 1; i <= PAGES; i += 1) {
    extra[`/book/p${i}.png`] = {
      body: solidPng(
        W,
        H,
        [((i * 53) % 200) + 40, ((i * 97) % 200) + 40, ((i * 29) % 200) + 40],
        { band: i },
      ),
    };
  }
  server = await serveRuntime({ extra });
  mb = await startMiniBrowser({
    name: "runtime-webkit-slideshow",
    width: 1280,
    height: 800,
  });
  session = mb.session;
  await session.cmd("POST", "/url", {
    url: `${server.url}${ENTRY}?configFile=${encodeURIComponent("/book/config.js")}`,
  });
  await session.waitFor(
    () =>
      window.__QV_PREVIEW_ENGINE_APP__?.ready === true &&
      window.__QV_INITIAL_LOADING_SHELL_RELEASED__ === true,
    {
      timeout: 60_000,
      what: "the reader to start",
    },
  );
});

after(async () => {
  await mb?.stop();
  await server?.close();
});

const settled = () =>
  session.waitFor(() => !window.__QV_PREVIEW_ENGINE_APP__.isTurnActive(), {
    timeout: 15_000,
    interval: 100,
    what: "the slideshow at rest",
  });
const waitPage = (page) =>
  session.waitFor(
    (p) => window.__qvGetCurrentDisplayPage() === p,
    { timeout: 15_000, interval: 100, what: `display page ${page}` },
    page,
  );
const shownFrame = () =>
  session.waitFor(
    () =>
      window.__QV_PREVIEW_ENGINE_APP__.renderer.getVisiblePageFrames()[0] ??
      null,
    {
      timeout: 5000,
      interval: 100,
      what: "the shown page frame",
    },
  );

test(
  "a star-gate book is drawn on the WebGL stage and the next button steps through space",
  { skip },
  async () => {
    const stage = await session.execute(() => ({
      canvases: document.querySelectorAll(
        ".qv-slideshow-webgl-root canvas.qv-slideshow-webgl-canvas",
      ).length,
      webgl: !!window.__QV_PREVIEW_ENGINE_APP__.renderer.renderer?.getContext(),
    }));
    assert.deepEqual(stage, { canvases: 1, webgl: true });
    const first = await shownFrame();
    assert.equal(first.actualPage, 1);
    assert.ok(
      Math.abs(first.rect.width / first.rect.height - W / H) < 0.02,
      JSON.stringify(first.rect),
    );
    await mb.shot("slideshow-stargate-rest");
    await session.click('[data-button-id="next"]');
    const mid = await session.waitFor(
      () =>
        window.__QV_PREVIEW_ENGINE_APP__.renderer.step
          ? window.__QV_PREVIEW_ENGINE_APP__.renderer.stage.children.length
          : 0,
      {
        timeout: 5000,
        interval: 30,
        what: "a step under way",
      },
    );
    assert.equal(mid, 2);
    await mb.shot("slideshow-stargate-step");
    await waitPage(2);
    await settled();
    assert.equal((await shownFrame()).actualPage, 2);
  },
);

test(
  'a live change to "push" shows the element slideshow and steps with it',
  { skip },
  async () => {
    await session.execute(
      () =>
        void window.__QV_PREVIEW_ENGINE_APP__.applyRuntimeStructure({
          slideshowEffect: "push",
        }),
    );
    await session.waitFor(
      () =>
        !!document.querySelector(
          ".qv-slideshow-root:not(.qv-slideshow-webgl-root) .qv-slideshow-slide",
        ),
      {
        timeout: 15_000,
        what: "the element slideshow",
      },
    );
    await settled();
    await session.click('[data-button-id="next"]');
    const slides = await session.waitFor(
      () =>
        document.querySelectorAll(".qv-slideshow-slide").length === 2 || null,
      {
        timeout: 5000,
        interval: 30,
        what: "two slides during the push",
      },
    );
    assert.equal(slides, true);
    // On a loaded machine the transition may start a little late: wait until both slides move.
    const moving = await session.waitFor(
      () => {
        const slides = [
          ...document.querySelectorAll(".qv-slideshow-slide"),
        ].map((n) => {
          const cs = getComputedStyle(n);
          return {
            page: Number(n.dataset.actualPage),
            x: new DOMMatrixReadOnly(
              cs.transform === "none" ? undefined : cs.transform,
            ).m41,
            opacity: Number(cs.opacity),
          };
        });
        return slides.length === 2 && slides[0].x < 0 ? slides : null;
      },
      { timeout: 5000, interval: 30, what: "the push under way" },
    );
    assert.deepEqual(
      moving.map((m) => m.page),
      [2, 3],
    );
    assert.ok(
      moving[0].x < 0 && moving[0].opacity < 1 && moving[1].x > 0,
      JSON.stringify(moving),
    );
    // Held still: the outgoing page must still show its own picture (green), not blank paper.
    const outRect = await session.execute(() => {
      // Held early in the step (however late this machine caught it), while the page is still in view.
      const animations = document.getAnimations();
      const page = document.querySelector('.qv-slideshow-slide[data-actual-page="2"] .qv-slideshow-page');
      let r = null;
      for (const at of [0.12, 0.08, 0.04]) {
        for (const a of animations) {
          a.pause();
          a.currentTime = at * a.effect.getTiming().duration;
        }
        r = page.getBoundingClientRect();
        if (r.right > 120) break;
      }
      const left = Math.max(0, r.left);
      const right = Math.min(window.innerWidth, r.right);
      return { x: left + 8, y: r.top + r.height * 0.3, width: right - left - 16, height: r.height * 0.4 };
    });
    // The screenshot is of the compositor's frame: give it time to draw the held state.
    await new Promise((r) => setTimeout(r, 400));
    const pushShot = decodePng(readFileSync(await mb.shot("slideshow-push-step")));
    await session.execute(() => {
      for (const a of document.getAnimations()) a.play();
    });
    assert.ok(outRect.width > 20, JSON.stringify(outRect));
    const [r, g, b] = meanColour(pushShot, outRect);
    assert.ok(g - r > 30 && g - b > 30, `outgoing page colour ${[r, g, b].map(Math.round)}`);
    await waitPage(3);
    await settled();
    assert.equal((await shownFrame()).actualPage, 3);
    await mb.shot("slideshow-push-rest");
    assert.deepEqual(await session.execute(() => window.__pageErrors), []);
  },
);

// A running ring or track step is held at progress p while its screenshot is taken, then let go.
async function shotHeld(name, p) {
  await session.execute((p) => {
    const m = window.__QV_PREVIEW_ENGINE_APP__.renderer.multi;
    const run = m.ring ?? m.track?.run;
    run.realDuration = run.duration;
    run.duration *= 1000;
    run.start = performance.now() - p * run.duration;
  }, p);
  await mb.shot(name);
  await session.execute(() => {
    const m = window.__QV_PREVIEW_ENGINE_APP__.renderer.multi;
    const run = m.ring ?? m.track?.run;
    if (run?.realDuration)
      Object.assign(run, {
        duration: run.realDuration,
        start: performance.now() - run.realDuration / 2,
      });
  });
}

async function switchEffect(effect) {
  await session.execute(
    (effect) =>
      void window.__QV_PREVIEW_ENGINE_APP__.applyRuntimeStructure({
        slideshowEffect: effect,
      }),
    effect,
  );
  await session.waitFor(
    (effect) =>
      window.__QV_PREVIEW_ENGINE_APP__.renderer?.effect === effect &&
      !!window.__QV_PREVIEW_ENGINE_APP__.renderer.multi,
    { timeout: 15_000, what: `the WebGL stage with ${effect}` },
    effect,
  );
  await settled();
}

const atRest = () =>
  session.waitFor(
    () => {
      const r = window.__QV_PREVIEW_ENGINE_APP__.renderer;
      return (
        !window.__QV_PREVIEW_ENGINE_APP__.isTurnActive() &&
        !r.multi.busy &&
        r.getVisiblePageFrames().length === 1
      );
    },
    { timeout: 15_000, interval: 100, what: "the page at rest" },
  );

test(
  "the ring album jumps three pages in one ring turn",
  { skip },
  async () => {
    await switchEffect("ring-focus-album");
    await session.execute(
      () => void window.__QV_PREVIEW_ENGINE_APP__.goToDisplayPage(6),
    );
    const ring = await session.waitFor(
      () => {
        const r = window.__QV_PREVIEW_ENGINE_APP__.renderer.multi.ring;
        return r ? { cards: r.cards.length, slot: r.plan.targetSlot } : null;
      },
      { timeout: 5000, interval: 30, what: "the ring under way" },
    );
    assert.deepEqual(ring, { cards: 7, slot: 3 });
    await shotHeld("slideshow-ring-step", 0.4);
    await waitPage(6);
    await atRest();
    assert.equal((await shownFrame()).actualPage, 6);
    await mb.shot("slideshow-ring-rest");
  },
);

test(
  "the timeline track steps along its rail and settles on the next page",
  { skip },
  async () => {
    await switchEffect("timeline-track");
    await session.click('[data-button-id="next"]');
    const track = await session.waitFor(
      () => {
        const t = window.__QV_PREVIEW_ENGINE_APP__.renderer.multi.track;
        return t?.run ? { kind: t.run.kind, cards: t.cards.length } : null;
      },
      { timeout: 5000, interval: 30, what: "the track under way" },
    );
    assert.equal(track.kind, "first-burst");
    assert.ok(track.cards >= 7, JSON.stringify(track));
    await shotHeld("slideshow-timeline-step", 0.5);
    await waitPage(7);
    await atRest();
    const rest = await shownFrame();
    assert.equal(rest.actualPage, 7);
    const look = await session.execute(() => ({
      highlight: document.querySelectorAll(".qv-slideshow-track-highlight")
        .length,
      cards: window.__QV_PREVIEW_ENGINE_APP__.renderer.stage.children.length,
    }));
    assert.deepEqual(look, { highlight: 0, cards: 1 });
    // The settled page stands at reading size, as tall as the page at rest before the step.
    assert.ok(rest.rect.height > 600, JSON.stringify(rest.rect));
    await new Promise((r) => setTimeout(r, 300));
    await mb.shot("slideshow-timeline-rest");
    assert.deepEqual(await session.execute(() => window.__pageErrors), []);
  },
);
