// The list page of an HTML export in headless Chromium, timed: the page's load until its script is
// ready (rows.js parsed), a search of subject and party, the load of the messages' text (text.js)
// with a search of it, another search of the text, and a sort by subject. Each search is timed
// from the input event to the rows shown, the script's pause for typing (150 ms over 5,000 rows)
// included. Uses the browser tests' support (tests/browser), so their puppeteer-core.
//
//   node bench/html_search.mjs ARCHIVE/BOX/index.html
import fs from "node:fs";
import path from "node:path";

import { launch, openPage, visit } from "../tests/browser/support.mjs";

const list = process.argv[2];
const browser = await launch();
try {
  const { page } = await openPage(browser);
  const start = Date.now();
  await visit(page, list);
  await page.waitForSelector("form.search:not([hidden])");
  const load = Date.now() - start;
  const rows = await page.evaluate(() => window.mbxRows.length);

  // Milliseconds from an input event on `selector` (with `value` for the search box) to the
  // change of `watched` that ends the script's work.
  const timed = (selector, value, watched) =>
    page.evaluate((selector, value, watched) => new Promise((resolve) => {
      const target = document.querySelector(watched);
      const observer = new MutationObserver(() => {
        if (/loading/.test(target.textContent)) return;
        observer.disconnect();
        resolve(performance.now() - begun);
      });
      observer.observe(target, { childList: true, characterData: true, subtree: true });
      const input = document.querySelector(selector);
      let begun = performance.now();
      if (value === null) {
        input.click();
      } else {
        input.value = value;
        begun = performance.now();
        input.dispatchEvent(new Event("input"));
      }
    }), selector, value, watched);

  // A subject's own number (the generator numbers them "#N").
  const search = await timed("input[name=q]", `#${Math.floor(rows / 2)}`, "form.search output");
  const found = await page.evaluate(() => document.querySelector("form.search output").textContent);
  const textLoad = await timed("input[name=text]", null, "form.search output");
  const textSearch = await timed("input[name=q]", "line 39", "form.search output");
  const textFound = await page.evaluate(() => document.querySelector("form.search output").textContent);
  await timed("input[name=q]", "", "form.search output");
  const sort = await timed("th[data-key=subject] button", null, "table.messages");
  const textBytes = fs.statSync(path.join(path.dirname(list), "text.js")).size;
  const rowBytes = fs.statSync(path.join(path.dirname(list), "rows.js")).size;
  const ms = (t) => Math.round(t);
  console.log(`the HTML list in the browser, ${rows} rows: load_ms ${ms(load)}  search_ms ${ms(search)} (${found})  ` +
              `text_load_ms ${ms(textLoad)}  text_search_ms ${ms(textSearch)} (${textFound})  sort_ms ${ms(sort)}  ` +
              `rows.js ${rowBytes} bytes, text.js ${textBytes} bytes`);
} finally {
  await browser.close();
}
