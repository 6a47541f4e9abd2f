// A real PDF opened as a 3D flip-book in the studio and switched to the
// document reading mode by the host's live structure message: the runtime
// in the studio's frame becomes one scrolling strip, scrolling down shows
// later pages (their images mounted) and the toolbar follows the page in view.
import { test } from "node:test";
import assert from "node:assert/strict";
import { makeHome, startStudio } from "../lib/studio.mjs";
import { importFirstBook, openAsFlipbook } from "../lib/flipbook.mjs";
import { realPdf } from "../lib/fixtures.mjs";

const FRAME = "iframe.qv-runtime-frame";

// Ready for a shot: nothing animating in the book's page or the studio's, and two frames drawn since in both.
async function settledForShot(session, what) {
  await session.switchToFrame(FRAME);
  try {
    await session.settled(undefined, { what: `${what} (in the book's page)` });
  } finally {
    await session.parentFrame();
  }
  await session.settled(undefined, { what });
}

// What the strip shows: the page in view, the mounted pages and whether their images have pixels.
const stripState = () => {
  const w = document.querySelector("iframe.qv-runtime-frame")?.contentWindow;
  const doc = w?.document;
  const root = doc?.querySelector(".qv-document-root");
  if (!root) return null;
  const drawn = [
    ...doc.querySelectorAll(
      ".qv-document-page :is(.qv-document-image, .qv-document-canvas)",
    ),
  ]
    .filter((n) => (n.naturalWidth || n.width) > 1)
    .map((n) => Number(n.closest(".qv-document-page").dataset.page));
  const sc = doc.querySelector(".qv-document-scroller");
  return {
    vertical: root.classList.contains("is-vertical"),
    wraps: doc.querySelectorAll(".qv-document-page-wrap").length,
    page: w.__qvGetCurrentDisplayPage(),
    drawn,
    top: sc.scrollTop,
    max: sc.scrollHeight - sc.clientHeight,
  };
};

test("a flip-book switched to the document mode scrolls and shows later pages", async () => {
  const home = makeHome("runtime-document");
  let studio;
  try {
    studio = await startStudio(home, { name: "runtime-document" });
    const { session } = studio;
    const id = await importFirstBook(session, realPdf(home.files));
    const first = await openAsFlipbook(studio, id);
    assert.ok(first.total >= 4, `pages: ${first.total}`);

    // The host's live structure change, as the studio sends it for slideshow effects.
    await session.execute((sel) => {
      document.querySelector(sel).contentWindow.postMessage(
        {
          source: "qv-3dbook-host",
          type: "qv-update-preview-structure",
          readingMode: "document",
        },
        window.location.origin,
      );
    }, FRAME);
    const opened = await session.waitFor(
      () => {
        const w = document.querySelector(
          "iframe.qv-runtime-frame",
        )?.contentWindow;
        const doc = w?.document;
        const drawn = doc?.querySelector(
          '.qv-document-page[data-page="1"] :is(.qv-document-image, .qv-document-canvas)',
        );
        return drawn && (drawn.naturalWidth || drawn.width) > 1
          ? {
              wraps: doc.querySelectorAll(".qv-document-page-wrap").length,
              vertical: !!doc.querySelector(".qv-document-root.is-vertical"),
              bookCanvas: !!doc.querySelector(
                ".qv-book-root canvas, canvas.qv-book-canvas",
              ),
            }
          : null;
      },
      { timeout: 60_000, what: "the document strip with page 1 drawn" },
    );
    assert.equal(opened.wraps, first.total);
    assert.equal(opened.vertical, true);
    await settledForShot(session, "page 1 drawn");
    await studio.shot("document-mode-open");

    // Scroll down a viewport at a time, as a wheel would, until page 4 is the page in view.
    let state = null;
    for (let i = 0; i < 40; i += 1) {
      await session.execute((sel) => {
        const sc = document
          .querySelector(sel)
          .contentDocument.querySelector(".qv-document-scroller");
        sc.scrollTop += Math.round(sc.clientHeight * 0.6);
      }, FRAME);
      await new Promise((r) => setTimeout(r, 250));
      state = await session.execute(stripState);
      if (state.page >= 4 || state.top >= state.max - 1) break;
    }
    const later = await session.waitFor(
      () => {
        const w = document.querySelector(
          "iframe.qv-runtime-frame",
        )?.contentWindow;
        const page = w.__qvGetCurrentDisplayPage();
        const img = w.document.querySelector(
          `.qv-document-page[data-page="${page}"] :is(.qv-document-image, .qv-document-canvas)`,
        );
        return page >= 4 && img && (img.naturalWidth || img.width) > 1
          ? { page, label: w.document.title }
          : null;
      },
      { timeout: 30_000, what: "a later page in view and drawn" },
    );
    state = await session.execute(stripState);
    assert.ok(later.page >= 4, `page in view: ${later.page}`);
    assert.ok(
      state.drawn.every((p) => Math.abs(p - later.page) <= 3),
      `drawn pages: ${state.drawn.join(",")}`,
    );
    assert.ok(!state.drawn.includes(1), "page 1 left the screen");
    await session.waitFor(
      (p) =>
        document.querySelector('[data-testid="image-book-reader"]')?.dataset
          .page === String(p),
      { timeout: 10_000, what: "the studio to see the page in view" },
      later.page,
    );
    await settledForShot(session, "the later page drawn");
    await studio.shot("document-mode-scrolled");

    // Print two pages with the dialog stubbed: the portal lives in the reader's page only, and
    // closing the reader before the dialog comes back leaves nothing in the studio's page.
    const LEFT = "qv-preview-print-portal, style[data-qv-print]";
    await session.execute(
      (sel, left) => {
        const w = document.querySelector(sel).contentWindow;
        w.__printSeen = [];
        w.print = () => {
          const portal = w.document.querySelector("qv-preview-print-portal");
          w.__printSeen.push({
            images: portal
              ? [...portal.querySelectorAll("img")].filter(
                  (i) => i.naturalWidth > 0,
                ).length
              : 0,
            sheets: w.document.querySelectorAll("style[data-qv-print]").length,
            studioLeftovers: document.querySelectorAll(left).length,
          });
        };
        void w.__QV_PREVIEW_ENGINE_APP__.printSelection({
          mode: "range",
          range: "1-2",
        });
      },
      FRAME,
      LEFT,
    );
    const printed = await session.waitFor(
      (sel) => document.querySelector(sel).contentWindow.__printSeen[0] ?? null,
      { timeout: 60_000, what: "the print call" },
      FRAME,
    );
    assert.deepEqual(printed, { images: 2, sheets: 4, studioLeftovers: 0 });
    await session.click(
      '[data-testid="image-book-reader"] .reader-header__back',
    );
    await session.waitFor(
      () => !document.querySelector('[data-testid="image-book-reader"]'),
      { what: "the reader to close" },
    );
    await new Promise((r) => setTimeout(r, 500));
    const studioPage = await session.execute(
      (left) => ({
        leftovers: document.querySelectorAll(left).length,
        printImages: document.querySelectorAll('img[alt^="第 "][alt$=" 页"]')
          .length,
      }),
      LEFT,
    );
    assert.deepEqual(studioPage, { leftovers: 0, printImages: 0 });
    await studio.shot("closed-mid-print");
  } finally {
    await studio?.stop();
    if (!process.env.QV_E2E_KEEP) home.dispose();
  }
});
