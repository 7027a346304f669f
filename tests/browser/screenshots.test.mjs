// Screenshots of a list page and of a Japanese message at a phone's and a desktop's width, kept
// for a person to look at (MBX_BROWSER_ARTIFACTS); and what can be checked of them: nothing is
// wider than the screen, and the Japanese text is drawn in a Japanese font of the system's.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { files } from "./fixtures.mjs";
import { artifacts, exportHtml, launch, openPage, visit } from "./support.mjs";

let browser, archive, shots;
const quiet = [];

before(async () => {
  browser = await launch();
  archive = exportHtml(files);
  shots = artifacts();
});
after(async () => {
  await browser?.close();
  assert.deepEqual(quiet, [], "a page was not silent");
});

const WIDTHS = {
  phone: { width: 390, height: 844, mobile: true },
  desktop: { width: 1280, height: 800, mobile: false },
};
const PAGES = { list: "INBOX/index.html", message: "INBOX/1.html" };

// The fonts the browser drew the text of the first element matching `selector` with.
async function fontsOf(page, selector) {
  const session = await page.createCDPSession();
  await session.send("DOM.enable");
  await session.send("CSS.enable");
  const { root } = await session.send("DOM.getDocument");
  const { nodeId } = await session.send("DOM.querySelector", { nodeId: root.nodeId, selector });
  const { fonts } = await session.send("CSS.getPlatformFontsForNode", { nodeId });
  await session.detach();
  return fonts.map((font) => font.familyName);
}

for (const [kind, file] of Object.entries(PAGES)) {
  for (const [screen, size] of Object.entries(WIDTHS)) {
    test(`${kind} page at a ${screen}'s width`, async () => {
      const { page, events } = await openPage(browser, size);
      page.on("close", () => quiet.push(...events));
      await visit(page, path.join(archive, file));
      await page.evaluate(() => document.fonts.ready);
      const shot = path.join(shots, `${kind}-${screen}.png`);
      await page.screenshot({ path: shot, fullPage: true });
      assert.ok(fs.statSync(shot).size > 10000, shot);
      // Nothing wider than the screen: long lines and subjects wrap.
      const scroll = await page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(scroll <= size.width, `${scroll} > ${size.width}`);
      // The Japanese text in a Japanese Gothic (sans-serif) font of the system's (Noto Sans CJK JP
      // or its Mono on the test machine), the usual families of each system named first.
      const selector = kind === "list" ? "tr#m1 td.subject a" : "pre.body";
      const fonts = await fontsOf(page, selector);
      assert.ok(fonts.some((name) => /Sans (Mono )?CJK JP|Sans JP|Gothic|Hiragino|Meiryo/.test(name)), fonts.join(", "));
      const families = await page.$eval(selector, (e) => getComputedStyle(e).fontFamily);
      assert.match(families, /^"(Hiragino Kaku Gothic ProN|MS Gothic)", /);
      await page.close();
    });
  }
}
