// The list's script: sorting by each column, the search box over subject and party, the search
// of the messages' text once asked for, and pages of 500 rows over every row of the mail file.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, test } from "node:test";

import { entry, exportHtml, launch, openPage, tableRows, visit } from "./support.mjs";

let browser, archive;
const quiet = [];

// Numbers (1-7), dates, directions, parties and subjects chosen so that each column sorts
// differently; the bodies hold words no subject or party has.
const BOX = [
  { date: "98/03/01", time: "10:00:00", party: "yamada@example", subject: "Budget", body: ["明日の会議は十時からです。"] },
  { date: "97/05/05", time: "09:00:00", party: "suzuki@example", subject: "apple", body: ["zebra"], received: false },
  { date: "98/03/01", time: "09:59:59", party: "佐藤", subject: "会議の件", body: ["plain"] },
  { date: "99/01/01", time: "00:00:00", party: "abe@example", subject: "Re: 会議の件", body: ["Zebra crossing"], received: false },
  { date: "96/12/31", time: "23:00:00", party: "Yamada Taro", subject: "cherry", body: ["nothing"] },
  { date: "98/03/01", time: "10:00:00", party: "鈴木", subject: "Banana", body: ["山田です。"] },
  { date: "E5/01/01", time: "00:00:00", party: "zz@example", subject: "no date", body: [""] },
];

// 1,100 entries: the script's view spans three pages.
const MANY = [];
for (let i = 1; i <= 1100; i++) {
  MANY.push(entry({ date: "98/01/01", time: `${String(Math.floor(i / 60) % 24).padStart(2, "0")}:${String(i % 60).padStart(2, "0")}:00`,
                    party: `user${i % 7}@example`, subject: `number ${i}` }));
}

before(async () => {
  browser = await launch();
  archive = exportHtml({ "BOX.ML": BOX.map((e) => entry(e)), "MANY.ML": MANY });
});
after(async () => {
  await browser?.close();
  assert.deepEqual(quiet, [], "the pages were not silent");
});

async function list(folder = "BOX") {
  const { page, events } = await openPage(browser);
  page.on("close", () => quiet.push(...events));
  await visit(page, path.join(archive, folder, "index.html"));
  await page.waitForSelector("form.search:not([hidden])");
  return page;
}

const numbers = async (page) => (await tableRows(page)).map((row) => Number(row[0]));
const status = (page) => page.$eval("form.search output", (o) => o.textContent);

async function sortBy(page, key) {
  await page.click(`th[data-key=${key}] button`);
}

// Types `text` into the search box, as a person does: what was there selected and deleted first.
async function search(page, text) {
  if (await page.$eval("input[name=q]", (input) => input.value !== "")) {
    await page.click("input[name=q]", { clickCount: 3 });
    await page.keyboard.press("Backspace");
  }
  await page.type("input[name=q]", text);
  // (A list of fewer than 5,000 rows is filtered at each keystroke, a larger one a moment after.)
  await new Promise((resolve) => setTimeout(resolve, 250));
}

test("each column sorts, and sorts the other way when clicked again", async () => {
  const page = await list();
  assert.deepEqual(await numbers(page), [1, 2, 3, 4, 5, 6, 7]);
  const cases = [
    // By the moment the sort uses (no date: 1900-01-01), equal moments in file order.
    ["date", [7, 5, 2, 3, 1, 6, 4]],
    // Sent before received, each in file order.
    ["dir", [2, 4, 1, 3, 5, 6, 7]],
    // Without regard to case, character by character ("yamada " before "yamada@").
    ["party", [4, 2, 5, 1, 7, 3, 6]],
    ["subject", [2, 6, 1, 5, 7, 4, 3]],
    ["n", [1, 2, 3, 4, 5, 6, 7]],
  ];
  for (const [key, order] of cases) {
    await sortBy(page, key);
    assert.deepEqual(await numbers(page), order, key);
    assert.equal(await page.$eval(`th[data-key=${key}]`, (th) => th.getAttribute("aria-sort")), "ascending");
    await sortBy(page, key);
    assert.deepEqual(await numbers(page), [...order].reverse(), `${key}, descending`);
    assert.equal(await page.$eval(`th[data-key=${key}]`, (th) => th.getAttribute("aria-sort")), "descending");
  }
  await page.close();
});

test("the search box keeps the rows whose subject or party holds every word typed", async () => {
  const page = await list();
  const cases = [
    ["yamada", [1, 5]],              // either case
    ["会議", [3, 4]],
    ["re: 会議", [4]],
    ["example yamada", [1]],         // every word
    ["zebra", []],                   // only a body holds it
    ["nothing at all", []],
    ["", [1, 2, 3, 4, 5, 6, 7]],
  ];
  for (const [text, rows] of cases) {
    await search(page, text);
    assert.deepEqual(await numbers(page), rows, text);
    assert.equal(await status(page), rows.length === 7 ? "7 messages" : `${rows.length} of 7 messages`, text);
  }
  // Sorting keeps the search; the rows link to their messages.
  await search(page, "yamada");
  await sortBy(page, "subject");
  assert.deepEqual(await numbers(page), [1, 5]);
  await Promise.all([page.waitForNavigation(), page.click("tr#m5 td.subject a")]);
  assert.equal(await page.$eval("h1", (h) => h.innerText), "cherry");
  await page.close();
});

test("the messages' text is searched too once asked for", async () => {
  const page = await list();
  await search(page, "zebra");
  assert.deepEqual(await numbers(page), []);
  await page.click("input[name=text]");
  await page.waitForFunction(() => document.querySelector("form.search output").textContent === "2 of 7 messages");
  assert.deepEqual(await numbers(page), [2, 4]);
  for (const [text, rows] of [["十時", [1]], ["山田", [6]], ["yamada", [1, 5]], ["zebra crossing", [4]]]) {
    await search(page, text);
    assert.deepEqual(await numbers(page), rows, text);
  }
  await page.click("input[name=text]");
  await search(page, "zebra");
  assert.deepEqual(await numbers(page), []);
  await page.close();
});

test("over 500 rows, the script's view has pages of its own, over every row of the mail file", async () => {
  const page = await list("MANY");
  assert.equal((await numbers(page)).length, 500);
  await sortBy(page, "n");
  await sortBy(page, "n");  // descending
  let shown = await numbers(page);
  assert.deepEqual([shown.length, shown[0], shown[499]], [500, 1100, 601]);
  assert.equal(await status(page), "1100 messages, 1\u2013500");
  await page.click("nav.script-pages button");  // Next
  shown = await numbers(page);
  assert.deepEqual([shown.length, shown[0], shown[499]], [500, 600, 101]);
  const buttons = await page.$$eval("nav.script-pages button", (bs) => bs.map((b) => b.textContent));
  assert.deepEqual(buttons, ["\u2190 Previous", "Next \u2192"]);
  // A row of the last static page is found from the first.
  await search(page, "number 1099");
  assert.deepEqual(await numbers(page), [1099]);
  assert.equal(await page.$eval("nav.script-pages", (nav) => nav.hidden), true);
  // The static pager gives way to the script's.
  assert.deepEqual(await page.$$eval("nav.pages:not(.script-pages)", (navs) => navs.map((nav) => nav.hidden)), [true, true]);
  await page.close();
});
