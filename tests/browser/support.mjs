// What the browser tests share: mail files written in Shift-JIS, the built program's HTML export
// of them, and headless Chromium (the system's own, driven by puppeteer-core) opening the pages
// from file:// with every request that is not a file refused and every console message, page
// error and dialog recorded.
//
// Run by CTest with MBXORDER (the built program), MBX_BROWSER_ARTIFACTS (where screenshots go) and
// CHROMIUM (the browser; else "chromium" on PATH). A test file exits with 77, which CTest counts as
// skipped, when the browser or puppeteer-core is missing.
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

export const SKIPPED = 77;

// The browser's path, or null.
function findChromium() {
  const named = process.env.CHROMIUM;
  if (named && fs.existsSync(named)) return named;
  for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
    const found = spawnSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" });
    if (found.status === 0 && found.stdout.trim()) return found.stdout.trim();
  }
  return null;
}

// puppeteer-core, or null when it is not installed (scripts/install-deps --tests installs it).
async function loadPuppeteer() {
  try {
    return (await import("puppeteer-core")).default;
  } catch {
    return null;
  }
}

// Exits with SKIPPED, saying why, unless the browser and its driver are there.
export async function browserOrSkip() {
  const chromium = findChromium();
  const puppeteer = await loadPuppeteer();
  if (!chromium || !puppeteer) {
    console.log(`skipped: ${!chromium ? "chromium" : "puppeteer-core (tests/browser)"} is missing`);
    process.exit(SKIPPED);
  }
  return { chromium, puppeteer };
}

// --- Mail files ---------------------------------------------------------------------------

// Shift-JIS bytes of the few Japanese words the tests use (written out, so that the tests do not
// rest on a converter of their own), and of ASCII text.
const KANJI = {
  "会議の件": "89ef8b6382cc8c8f",
  "山田": "8e529363",
  "山田です。": "8e52936382c582b78142",
  "明日の会議は十時からです。": "96be93fa82cc89ef8b6382cd8f5c8e9e82a982e782c582b78142",
  "了解しました。": "97b989f082b582dc82b582bd8142",
  "鈴木": "97e996d8",
  "佐藤": "8db293a1",
  "新年のご挨拶": "9056944e82cc82b288a58e41",
  "受信箱": "8ef3904d94a0",
  "日本語": "93fa967b8cea",
  "長い行": "92b782a28d73",
  "お知らせ": "82a8926d82e782b9",
};

// A text as Shift-JIS: ASCII as it is, the words above by their bytes, `{xx}` as the byte xx.
export function sjis(text) {
  const parts = [];
  let rest = text;
  while (rest.length > 0) {
    const byte = /^\{([0-9a-f]{2})\}/.exec(rest);
    if (byte) {
      parts.push(Buffer.from(byte[1], "hex"));
      rest = rest.slice(byte[0].length);
      continue;
    }
    const word = Object.keys(KANJI).filter((w) => rest.startsWith(w)).sort((a, b) => b.length - a.length)[0];
    if (word) {
      parts.push(Buffer.from(KANJI[word], "hex"));
      rest = rest.slice(word.length);
      continue;
    }
    const code = rest.charCodeAt(0);
    if (code > 0x7f) throw new Error(`no Shift-JIS bytes for ${rest[0]}`);
    parts.push(Buffer.from([code]));
    rest = rest.slice(1);
  }
  return Buffer.concat(parts);
}

function fit(text, width) {
  return text.length >= width ? text : text + " ".repeat(width - text.length);
}

// An entry: header line ("Mail" received, "MAIL" sent; date in columns 28-35, time 37-44, party
// from 53), subject line (subject from column 15) and body lines, CR LF. Texts as for sjis().
export function entry({ date, time, party = "", subject = "", body = [], received = true }) {
  let header = fit((received ? "Mail" : "MAIL") + "          (from sender", 27);
  header = fit(header + date, 36) + time;
  const head = Buffer.concat([Buffer.from(party ? fit(header, 52) : header, "latin1"), sjis(party), Buffer.from("\r\n")]);
  const lines = [Buffer.from("Subject:      "), sjis(subject), Buffer.from("\r\n")];
  for (const line of body) lines.push(sjis(line), Buffer.from("\r\n"));
  return Buffer.concat([head, ...lines]);
}

// A fresh directory; removed at exit.
export function tempDir(prefix = "mbxbrowser") {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `${prefix}.`));
  process.on("exit", () => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Writes the mail files ({NAME: [entry buffers]}) into a new directory and exports them as HTML
// into a new folder; returns the folder.
export function exportHtml(files, extraArgs = []) {
  if (!process.env.MBXORDER) throw new Error("MBXORDER names no program to run");
  const mail = tempDir("mbxmail");
  for (const [name, entries] of Object.entries(files)) fs.writeFileSync(path.join(mail, name), Buffer.concat(entries));
  const out = path.join(tempDir("mbxhtml"), "archive");
  execFileSync(process.env.MBXORDER, ["--export=html", "-q", "-o", out, ...extraArgs, ...Object.keys(files).sort()], {
    cwd: mail,
  });
  return out;
}

export function fileUrl(file) {
  return "file://" + file.split("/").map(encodeURIComponent).join("/");
}

// --- The browser --------------------------------------------------------------------------

export async function launch() {
  const { chromium, puppeteer } = await browserOrSkip();
  const args = [
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-gpu",
    "--disable-quic",
    // No network: anything that is not a file goes to a proxy that is not there.
    "--proxy-server=http://127.0.0.1:9",
    "--proxy-bypass-list=<-loopback>",
  ];
  // Chromium will not start as root with its sandbox (CI runs as root); nobody else needs this.
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  return puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args,
    userDataDir: tempDir("mbxchromium"),
  });
}

// A page of `browser` that refuses every request but for a file, and records in `events` each
// console message, page error, dialog (dismissed) and refused request.
export async function openPage(browser, { javaScript = true, width = 1200, height = 900, mobile = false } = {}) {
  const page = await browser.newPage();
  const events = [];
  page.on("console", (message) => events.push(`console ${message.type()}: ${message.text()}`));
  page.on("pageerror", (error) => events.push(`page error: ${error.message}`));
  page.on("dialog", async (dialog) => {
    events.push(`dialog ${dialog.type()}: ${dialog.message()}`);
    await dialog.dismiss();
  });
  await page.setRequestInterception(true);
  page.on("request", (request) => {
    if (request.url().startsWith("file://")) {
      request.continue();
    } else {
      events.push(`request refused: ${request.url()}`);
      request.abort();
    }
  });
  await page.setJavaScriptEnabled(javaScript);
  await page.setViewport({ width, height, isMobile: mobile, hasTouch: mobile, deviceScaleFactor: 1 });
  return { page, events };
}

export async function visit(page, file) {
  await page.goto(fileUrl(file), { waitUntil: "load" });
}

// The text of each cell of each row of the message table, as the browser renders it.
export async function tableRows(page) {
  return page.$$eval("table.messages tbody tr", (rows) =>
    rows.map((row) => Array.from(row.cells).map((cell) => (getComputedStyle(cell).display === "none" ? null : cell.innerText)))
  );
}

// Where the screenshots go (made when missing).
export function artifacts() {
  const dir = process.env.MBX_BROWSER_ARTIFACTS || path.join(tempDir("mbxshots"));
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}
