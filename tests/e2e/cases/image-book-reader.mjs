// A real PDF opened as a 3D flip-book: the runtime runs in a frame of the
// studio's page, turns to page 5, and after closing the book reopens there.
// A slide-show book's effect choice in the reader's header is readable.
import { test } from "node:test";
import assert from "node:assert/strict";
import { makeHome, startStudio } from "../lib/studio.mjs";
import { importFirstBook, openAsFlipbook } from "../lib/flipbook.mjs";
import { realPdf } from "../lib/fixtures.mjs";
import { decodePng, meanBrightness } from "../lib/png.mjs";
import { packageText } from "../../../web/tests/browser/fixtures/vyl-fixtures.mjs";
import { writeFileSync } from "node:fs";
import path from "node:path";

const FRAME = "iframe.qv-runtime-frame";

// The page the runtime shows and its total, read through the runtime's own functions.

// The displayed page whose spread holds page 5, once the runtime shows it.
const spreadOf5 = () => {
  const w = document.querySelector("iframe.qv-runtime-frame")?.contentWindow;
  const app = w?.__QV_PREVIEW_ENGINE_APP__;
  const s = app?.currentSpread;
  if (!s || typeof w.__qvGetCurrentDisplayPage !== "function") return null;
  return s.leftLogicalPage === 5 || s.rightLogicalPage === 5
    ? {
        page: w.__qvGetCurrentDisplayPage(),
        spread: [s.leftLogicalPage, s.rightLogicalPage],
      }
    : null;
};

test("a PDF opened as a 3D flip-book turns to page 5 and reopens there", async () => {
  const home = makeHome("image-book-reader");
  let studio;
  try {
    studio = await startStudio(home, { name: "image-book-reader" });
    let { session } = studio;
    await session.execute(() => {
      localStorage.setItem("qv-daverazez.readingProgressEnabled", "true");
    });
    const id = await importFirstBook(session, realPdf(home.files));

    // The saving switch is read at start-up.
    await studio.stop();
    studio = await startStudio(home, { name: "image-book-reader" });
    session = studio.session;
    await session.waitFor(
      (bookId) =>
        document
          .getElementById("app")
          ._vnode.component.exposed.shelfState()
          .pages.flat()
          .some((b) => b.id === bookId),
      { what: "the stored book on the shelf" },
      id,
    );

    const first = await openAsFlipbook(studio, id);
    assert.equal(first.page, 1);
    assert.ok(first.total >= 6, `pages: ${first.total}`);
    // The configuration went over by token, and only the open book's token is held.
    const handover = await session.execute((sel) => {
      const token = new URL(document.querySelector(sel).src).searchParams.get(
        "configToken",
      );
      return {
        tokens: Object.keys(window.__QV_PREVIEW_PAYLOADS__ || {}),
        token,
        title: document.querySelector(sel).contentWindow.document.title,
      };
    }, FRAME);
    assert.deepEqual(handover.tokens, [handover.token]);
    await new Promise((r) => setTimeout(r, 1500));
    await studio.shot("opened");

    // The book takes the keyboard when it opens: a real → turns a page without a click first; the runtime's
    // own next button turns the next.
    const pageAfter = (before) => {
      const p = document.querySelector("iframe.qv-runtime-frame").contentWindow.__qvGetCurrentDisplayPage();
      return p > before ? p : null;
    };
    await session.pressKeys("\uE014");
    const afterKey = await session.waitFor(
      pageAfter,
      { timeout: 30_000, what: "a real arrow key to turn the page right after opening" },
      first.page,
    );
    // The book's own next button clicked with the real pointer (a user's click: detail 1), then a real →:
    // the button hands the keyboard back to the book, so the key turns the next page. The key is pressed
    // before the session leaves the frame: WebKitWebDriver's switch back to the studio page moves the focus
    // there, which no user does.
    await session.switchToFrame(FRAME);
    const click = await session.pointerClick(".qv-engine-edge-nav-next");
    assert.equal(click.detail, 1, "a pointer click");
    const inFrame = (before) => {
      const p = window.__qvGetCurrentDisplayPage();
      return p > before && !window.__QV_PREVIEW_ENGINE_APP__.isTurnActive() ? p : null;
    };
    const afterButton = await session.waitFor(inFrame, { timeout: 30_000, what: "the next button to turn the page" }, afterKey);
    const focused = await session.execute(() => ({
      active: document.activeElement?.className,
      button: !!document.activeElement?.closest?.("button"),
      hasFocus: document.hasFocus(),
    }));
    assert.equal(focused.button, false, `the focus left the button: ${JSON.stringify(focused)}`);
    await session.pressKeys("\uE014");
    await session
      .waitFor(inFrame, { timeout: 30_000, what: "a real → to turn the page after a pointer click on the book's next button" }, afterButton)
      .catch((e) => {
        throw new Error(`${e.message}; focus after the click: ${JSON.stringify(focused)}`);
      });
    await session.parentFrame();
    await session.execute((sel) => {
      void document
        .querySelector(sel)
        .contentWindow.__qvGoToBookPage(null, 5, { source: "lane" });
    }, FRAME);
    // Pages 4 and 5 share a spread: the runtime then shows displayed page 4 with page 5 on the right.
    const at5 = await session.waitFor(spreadOf5, {
      timeout: 20_000,
      what: "the spread of page 5",
    });
    await session.waitFor(
      (p) =>
        document.querySelector('[data-testid="image-book-reader"]')?.dataset
          .page === String(p),
      { what: "the reader to see it" },
      at5.page,
    );
    await new Promise((r) => setTimeout(r, 2500));
    await studio.shot("page-5");

    await session.click(
      '[data-testid="image-book-reader"] .reader-header__back',
    );
    await session.waitFor(
      () => !document.querySelector('[data-testid="image-book-reader"]'),
      { what: "the reader to close" },
    );
    const saved = await session.execute(
      (bookId) =>
        JSON.parse(localStorage.getItem("qv-daverazez.readingProgress.v1"))[
          bookId
        ],
      id,
    );
    assert.equal(saved.kind, "flipbook");
    assert.equal(saved.position, String(at5.page));
    assert.match(saved.label, new RegExp(`^第 ${at5.page} 页 / 共 \\d+ 页$`));
    assert.deepEqual(
      await session.execute(() =>
        Object.keys(window.__QV_PREVIEW_PAYLOADS__ || {}),
      ),
      [],
    );

    await openAsFlipbook(studio, id);
    const back = await session.waitFor(spreadOf5, {
      timeout: 30_000,
      what: "the reopened book at page 5",
    });
    assert.deepEqual(back, at5);
    await new Promise((r) => setTimeout(r, 1500));
    await studio.shot("reopened-5");

    // A slide-show book: the header's effect select shows its light text on a
    // dark field (WebKitGTK's own select look is light).
    await session.click(
      '[data-testid="image-book-reader"] .reader-header__back',
    );
    await session.waitFor(
      () => !document.querySelector('[data-testid="image-book-reader"]'),
      { what: "the reader to close" },
    );
    const pkg = JSON.parse(packageText("幻灯片小册", 3));
    pkg.request.readingMode = "slideshow";
    const vyl = path.join(home.files, "幻灯片小册.vyl");
    writeFileSync(vyl, JSON.stringify(pkg));
    await session.click('[data-testid="import-menu-button"]');
    await session.sendKeys('[data-testid="book-file-input"]', vyl);
    const slidesId = await session.waitFor(
      () =>
        document
          .getElementById("app")
          ._vnode.component.exposed.shelfState()
          .pages.flat()
          .find((b) => b.title === "幻灯片小册")?.id ?? null,
      { timeout: 60_000, what: "the slide-show book on the shelf" },
    );
    await openAsFlipbook(studio, slidesId);
    const field = await session.execute(() => {
      const r = document
        .querySelector('[data-testid="slideshow-effect"]')
        .getBoundingClientRect();
      return {
        x: r.left + 3,
        y: r.top + 3,
        width: r.width - 6,
        height: r.height - 6,
      };
    });
    const shot = decodePng(await session.screenshot());
    await studio.shot("slideshow-effect");
    const fieldBrightness = meanBrightness(shot, field);
    assert.ok(
      fieldBrightness < 110,
      `effect select brightness ${fieldBrightness}`,
    );
  } finally {
    await studio?.stop();
    if (!process.env.QV_E2E_KEEP) home.dispose();
  }
});
