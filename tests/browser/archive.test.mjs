// The archive as a person reads it in a browser from file://: the top index, a mail file's list,
// each message's fields and exact text, the links between them, the page on paper, and all of it
// without JavaScript.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, test } from "node:test";

import { files, inbox, sent } from "./fixtures.mjs";
import { exportHtml, launch, openPage, tableRows, visit } from "./support.mjs";

let browser, archive;
const quiet = [];  // the events of every page: none may be recorded

before(async () => {
  browser = await launch();
  archive = exportHtml(files);
});
after(async () => {
  await browser?.close();
  assert.deepEqual(quiet, [], "the pages were not silent");
});

async function open(options) {
  const { page, events } = await openPage(browser, options);
  page.on("close", () => quiet.push(...events));
  return page;
}

test("the top index lists every mail file with its count and dates, linked to its list", async () => {
  const page = await open();
  await visit(page, path.join(archive, "index.html"));
  const rows = await page.$$eval("table.files tbody tr", (trs) => trs.map((tr) => Array.from(tr.cells, (td) => td.innerText)));
  assert.deepEqual(rows, [
    ["INBOX.ML", "6", "1997-12-24", "1998-03-17"],
    ["SENT.ML", "2", "1998-01-31", "1998-02-01"],
  ]);
  await Promise.all([page.waitForNavigation(), page.click("table.files a[href='SENT/index.html']")]);
  assert.equal(await page.$eval("h1", (h) => h.innerText), "SENT.ML");
  await page.close();
});

test("a mail file's list has one row per entry, in file order, with its date, direction, party and subject", async () => {
  const page = await open();
  for (const [folder, entries] of [["INBOX", inbox], ["SENT", sent]]) {
    await visit(page, path.join(archive, folder, "index.html"));
    assert.deepEqual(await tableRows(page), entries.map((e) => e.row), folder);
    // Every row links to its message.
    const links = await page.$$eval("table.messages tbody tr", (trs) => trs.map((tr) => tr.querySelector("td.subject a").getAttribute("href")));
    assert.deepEqual(links, entries.map((e, i) => `${i + 1}.html`));
  }
  await page.close();
});

test("a message page shows its fields and its body exactly, long lines wrapped", async () => {
  const page = await open({ width: 800 });
  for (const [folder, entries] of [["INBOX", inbox], ["SENT", sent]]) {
    for (const [i, e] of entries.entries()) {
      await visit(page, path.join(archive, folder, `${i + 1}.html`));
      assert.equal(await page.$eval("pre.body", (pre) => pre.innerText), e.body, `${folder} ${i + 1}`);
      const fields = await page.$$eval("dl.fields dt", (dts) => dts.map((dt) => [dt.innerText, dt.nextElementSibling.innerText]));
      const [, date, , party, subject] = e.row;
      const received = e.row[2] === "受";
      assert.deepEqual(fields.filter(([name]) => name !== "In reply to" && name !== "Header line"), [
        ["Date", date],
        [received ? "From" : "To", party],
        ["Subject", subject === "(no subject)" ? "" : subject],
      ]);
      // The original header line, blanks kept.
      const header = fields.find(([name]) => name === "Header line")[1];
      assert.match(header, new RegExp(`^${received ? "Mail" : "MAIL"} {10}\\(from sender`));
    }
  }
  // The long line is wrapped on the screen: nothing sticks out of the body.
  await visit(page, path.join(archive, "INBOX", "1.html"));
  const box = await page.$eval("pre.body", (pre) => ({ scroll: pre.scrollWidth, client: pre.clientWidth }));
  assert.ok(box.scroll <= box.client, JSON.stringify(box));
  await page.close();
});

test("the links lead to the messages before and after, back to the list, and to the message answered", async () => {
  const page = await open();
  const follow = async (selector) => {
    await Promise.all([page.waitForNavigation(), page.click(selector)]);
    return [path.relative(archive, decodeURIComponent(new URL(page.url()).pathname)), new URL(page.url()).hash];
  };
  await visit(page, path.join(archive, "INBOX", "3.html"));
  assert.deepEqual(await follow("nav.bar a[rel=next]"), ["INBOX/4.html", ""]);
  assert.deepEqual(await follow("nav.bar a[rel=prev]"), ["INBOX/3.html", ""]);
  assert.deepEqual(await follow("nav.bar a[href^='index.html']"), ["INBOX/index.html", "#m3"]);
  // "Re: 会議の件" answers entry 1 of its own file, which shares its moment but comes first.
  await visit(page, path.join(archive, "INBOX", "4.html"));
  assert.deepEqual(await follow("dl.fields a[rel=up]"), ["INBOX/1.html", ""]);
  // "Re: Merry Christmas" in the sent box answers the inbox's entry 2.
  await visit(page, path.join(archive, "SENT", "1.html"));
  assert.equal(await page.$eval("dl.fields a[rel=up]", (a) => a.parentNode.innerText), "Merry Christmas (INBOX.ML, 1997-12-24 19:30:00)");
  assert.deepEqual(await follow("dl.fields a[rel=up]"), ["INBOX/2.html", ""]);
  assert.equal(await page.$eval("h1", (h) => h.innerText), "Merry Christmas");
  // The first and the last message have no link beyond them; only a reply links to another.
  await visit(page, path.join(archive, "INBOX", "1.html"));
  assert.equal(await page.$("nav.bar a[rel=prev]"), null);
  assert.equal(await page.$("dl.fields a[rel=up]"), null);
  await visit(page, path.join(archive, "INBOX", "6.html"));
  assert.equal(await page.$("nav.bar a[rel=next]"), null);
  await page.close();
});

test("on paper a message shows without the navigation", async () => {
  const page = await open();
  await visit(page, path.join(archive, "INBOX", "1.html"));
  await page.emulateMediaType("print");
  const shown = await page.$$eval("nav", (navs) => navs.map((nav) => getComputedStyle(nav).display));
  assert.deepEqual(shown, ["none", "none"]);
  assert.notEqual(await page.$eval("pre.body", (pre) => getComputedStyle(pre).display), "none");
  await page.close();
});

test("without JavaScript the lists, the pages and their links all work; only sorting and search are gone", async () => {
  const page = await open({ javaScript: false });
  await visit(page, path.join(archive, "INBOX", "index.html"));
  assert.deepEqual(await tableRows(page), inbox.map((e) => e.row));
  assert.equal(await page.$eval("form.search", (form) => getComputedStyle(form).display), "none");
  assert.equal(await page.$("th button"), null);
  await Promise.all([page.waitForNavigation(), page.click("tr#m4 td.subject a")]);
  assert.equal(await page.$eval("pre.body", (pre) => pre.innerText), inbox[3].body);
  await page.close();
});
