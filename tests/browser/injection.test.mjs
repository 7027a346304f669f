// No mail text is ever read as markup: a body, a subject, a party or a mail file's name that holds
// tags, entities or a URL shows as the very text, makes no element and no link, runs no script and
// opens no dialog, on the static pages and on the rows the script draws.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, test } from "node:test";

import { entry, exportHtml, launch, openPage, tableRows, visit } from "./support.mjs";

let browser, archive;
const quiet = [];

const BODY = [
  "<script>alert('body')</script>",
  "<img src=x onerror=alert('img')>",
  "</pre><b>bold</b><pre>",
  "&amp; &lt; &#x3C; &#0; & &nbsp;",
  "<!-- a comment --> ]]> <![CDATA[ x ]]>",
  "<a href=\"javascript:alert('a')\">click</a>",
  "{1b}[31mred{7f}",
];
const SUBJECT = "<script>alert('subject')</script>";
const PARTY = "\"><img src=x onerror=alert('party')>";
const URL_SUBJECT = "http://example.com/<b>x</b>?a=1&b=2";
// The mail file's name too: "<i>&.ML".
const NAME = "<i>&.ML";

before(async () => {
  browser = await launch();
  archive = exportHtml({
    [NAME]: [
      entry({ date: "98/03/17", time: "08:15:00", party: PARTY, subject: SUBJECT, body: BODY }),
      entry({ date: "98/03/18", time: "08:15:00", party: "javascript:alert(1)", subject: URL_SUBJECT, body: ["www.example.com"] }),
    ],
  });
});
after(async () => {
  await browser?.close();
  assert.deepEqual(quiet, [], "a page was not silent");
});

async function open() {
  const { page, events } = await openPage(browser);
  page.on("close", () => quiet.push(...events));
  return page;
}

// The elements of the page's body that the archive's own pages never make from mail text.
const strangers = (page) => page.$$eval("body img, body b, body i, body script, body iframe, article a:not([rel])", (es) => es.map((e) => e.outerHTML));

test("a message's body, subject and party show as the very text they are", async () => {
  const page = await open();
  await visit(page, path.join(archive, "<i>&", "1.html"));
  // (Control characters show as their Control Pictures: ␛ and ␡.)
  const expected = BODY.join("\n").replace("{1b}", "\u241B").replace("{7f}", "\u2421") + "\n";
  assert.equal(await page.$eval("pre.body", (pre) => pre.innerText), expected);
  assert.equal(await page.$eval("h1", (h) => h.innerText), SUBJECT);
  const fields = await page.$$eval("dl.fields dd", (dds) => dds.map((dd) => dd.innerText));
  assert.deepEqual(fields.slice(0, 3), ["1998-03-17 08:15:00", PARTY, SUBJECT]);
  assert.equal(await page.title(), `${SUBJECT} \u2013 ${NAME}`);
  assert.deepEqual(await strangers(page), []);
  // Only the archive's own scripts.
  assert.deepEqual(await page.$$eval("script", (ss) => ss.map((s) => s.getAttribute("src"))), ["../script.js"]);
  await page.close();
});

test("a subject or party that looks like a URL is no link", async () => {
  const page = await open();
  await visit(page, path.join(archive, "<i>&", "2.html"));
  assert.equal(await page.$eval("h1", (h) => h.innerText), URL_SUBJECT);
  const links = await page.$$eval("a", (as) => as.map((a) => a.getAttribute("href")));
  assert.deepEqual(links.filter((href) => !/^(\.\.\/index\.html|index\.html#m2|1\.html)$/.test(href)), []);
  assert.deepEqual(await strangers(page), []);
  await page.close();
});

test("the lists show the same text, the script's rows as well", async () => {
  const page = await open();
  await visit(page, path.join(archive, "index.html"));
  assert.equal(await page.$eval("table.files td a", (a) => a.innerText), NAME);
  await Promise.all([page.waitForNavigation(), page.click("table.files td a")]);
  const expected = [
    ["1", "1998-03-17 08:15:00", "受", PARTY, SUBJECT],
    ["2", "1998-03-18 08:15:00", "受", "javascript:alert(1)", URL_SUBJECT],
  ];
  assert.deepEqual(await tableRows(page), expected);
  assert.equal(await page.$eval("h1", (h) => h.innerText), NAME);
  // The rows drawn by the script, after a sort ("<" before "h", so descending) and a search.
  await page.waitForSelector("th button");
  await page.click("th[data-key=subject] button");
  await page.click("th[data-key=subject] button");
  assert.deepEqual(await tableRows(page), [expected[1], expected[0]]);
  await page.type("input[name=q]", "<img");
  await new Promise((resolve) => setTimeout(resolve, 100));
  assert.deepEqual(await tableRows(page), [expected[0]]);
  await page.click("input[name=text]");
  await page.waitForFunction(() => /^1 of 2/.test(document.querySelector("form.search output").textContent));
  assert.deepEqual(await tableRows(page), [expected[0]]);
  assert.deepEqual(await page.$$eval("table img, table b, table script", (es) => es.length), 0);
  await page.close();
});
