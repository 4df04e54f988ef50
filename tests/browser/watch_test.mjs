// kessa-watch's page in a real browser: Debian's Chromium driven by
// playwright-core. The picture follows a save of the scene, of an included
// file and of a bitmap the scene reads; an error appears and then clears;
// both images of a scene that writes two are shown; and the page is never
// loaded again. Run by watch_test.sh: node watch_test.mjs KESSA_WATCH CHROMIUM
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

const [watchBinary, chromiumPath] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), "kessa-watch-test-"));

// A picture of one colour as a binary PPM, which col_field2d reads.
function ppm(red, green, blue) {
  const header = Buffer.from("P6\n2 2\n255\n");
  return Buffer.concat([header, Buffer.from(Array(4).fill([red, green, blue]).flat())]);
}

// The colour of a ball is its surface's ambient share: ka 1, no diffuse or
// highlight, and no dimming, so the middle pixel is ambient x colour.
function scene(ambient, { broken = false } = {}) {
  return [
    'include "colour.inc"',
    "set_surf plain surf ( 1 , 0 , 0 , 0 , paint , paint , 1 , 1 )",
    'set_surf pictured surf ( 1 , 0 , 0 , 0 , col_field2d ( 0 , 0 , "pic.ppm" ) , paint , 1 , 1 )',
    `set_ambient rgb ( ${ambient} , ${ambient} , ${ambient} )`,
    "set_attenuation 1 1",
    "add_light xyz ( 10 , 10 , -10 ) rgb ( 1 , 1 , 1 )",
    broken ? "set_value oops rad ( 1" : "",
    "render sphere ( 1 , plain ) xyz ( 0 , 0 , -5 ) xyz ( 0 , 0 , 1 ) xyz ( 0 , 1 , 0 )",
    '       rad ( 20 ) rad ( 20 ) 24 24 0 0 "a.png"',
    "render sphere ( 1 , pictured ) xyz ( 0 , 0 , -5 ) xyz ( 0 , 0 , 1 ) xyz ( 0 , 1 , 0 )",
    '       rad ( 20 ) rad ( 20 ) 24 24 0 0 "b.png"',
    "",
  ].join("\n");
}

// As an editor saves: the whole file under another name, then renamed.
function saveByRename(name, text) {
  const temporary = path.join(work, `.${name}.saving`);
  fs.writeFileSync(temporary, text);
  fs.renameSync(temporary, path.join(work, name));
}
// As other editors and programs save: the file rewritten in place.
function saveInPlace(name, bytes) {
  fs.writeFileSync(path.join(work, name), bytes);
}

function paint(red, green, blue) {
  return `set_col paint col ( rgb ( ${red} , ${green} , ${blue} ) )\n`;
}

saveInPlace("colour.inc", paint(1, 0, 0));
saveInPlace("pic.ppm", ppm(0, 0, 255));
saveInPlace("t.scn", scene(1));

const watcher = spawn(watchBinary, ["t.scn", "0"], { cwd: work, stdio: ["ignore", "pipe", "pipe"] });
let watcherOut = "";
let watcherErr = "";
watcher.stdout.on("data", (chunk) => (watcherOut += chunk));
watcher.stderr.on("data", (chunk) => (watcherErr += chunk));
const exited = new Promise((resolve) => watcher.on("exit", (code, signal) => resolve({ code, signal })));

async function until(what, test, seconds = 30) {
  const end = Date.now() + seconds * 1000;
  let last;
  while (Date.now() < end) {
    last = await test();
    if (last.ok) return last;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`${what}: still ${JSON.stringify(last)}\nkessa-watch said:\n${watcherOut}${watcherErr}`);
}

let browser;
let failed = false;
try {
  const { url } = await until("the address on standard output", () => {
    const match = watcherOut.match(/http:\/\/127\.0\.0\.1:\d+\//);
    return { ok: Boolean(match), url: match && match[0] };
  });
  browser = await chromium.launch({
    executablePath: chromiumPath,
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  const page = await browser.newPage();
  let navigations = 0;
  page.on("framenavigated", (frame) => {
    if (frame === page.mainFrame()) navigations += 1;
  });
  await page.goto(url);
  await page.evaluate(() => (window.kessaTestMark = "the same page"));

  // The middle pixel of every image on the page, by name.
  const pixels = () =>
    page.evaluate(() => {
      const out = {};
      for (const figure of document.querySelectorAll("#images figure")) {
        const img = figure.querySelector("img");
        const name = figure.querySelector("figcaption").textContent;
        if (!img.complete || img.naturalWidth === 0) continue;
        const canvas = document.createElement("canvas");
        canvas.width = img.naturalWidth;
        canvas.height = img.naturalHeight;
        const context = canvas.getContext("2d");
        context.drawImage(img, 0, 0);
        const d = context.getImageData(img.naturalWidth >> 1, img.naturalHeight >> 1, 1, 1).data;
        out[name] = [d[0], d[1], d[2]];
      }
      return out;
    });
  const near = (got, want) => got && got.every((v, i) => Math.abs(v - want[i]) <= 2);
  const shows = (what, want) =>
    until(what, async () => {
      const got = await pixels();
      return { ok: Object.keys(want).every((name) => near(got[name], want[name])), got };
    });
  const errorText = () => page.evaluate(() => {
    const e = document.getElementById("error");
    return getComputedStyle(e).display === "none" ? "" : e.textContent;
  });

  await shows("both images of the first render", { "a.png": [255, 0, 0], "b.png": [0, 0, 255] });
  const names = await page.evaluate(() =>
    [...document.querySelectorAll("#images figcaption")].map((c) => c.textContent));
  assert.deepEqual(names, ["a.png", "b.png"]);
  assert.match(await page.textContent("#status"), /^rendered in \d+\.\d\d s$/);

  saveByRename("t.scn", scene(0.5));
  await shows("a save of the scene", { "a.png": [127, 0, 0], "b.png": [0, 0, 127] });

  saveInPlace("colour.inc", paint(0, 1, 0));
  await shows("a save of the included file", { "a.png": [0, 127, 0], "b.png": [0, 0, 127] });

  saveInPlace("pic.ppm", ppm(255, 255, 0));
  await shows("a save of the bitmap", { "a.png": [0, 127, 0], "b.png": [127, 127, 0] });

  saveByRename("t.scn", scene(0.5, { broken: true }));
  await until("the error line", async () => {
    const text = await errorText();
    return { ok: text === "t.scn(8): expected )", text };
  });
  assert.equal(await page.locator("#images img").count(), 2, "the last images stay shown");

  saveByRename("t.scn", scene(1));
  await until("the error cleared", async () => {
    const text = await errorText();
    return { ok: text === "", text };
  });
  await shows("the render after the fix", { "a.png": [0, 255, 0], "b.png": [255, 255, 0] });

  assert.equal(await page.evaluate(() => window.kessaTestMark), "the same page");
  assert.equal(navigations, 1, "the page was loaded once");
  console.log("kessa-watch page: followed 3 saves, an error and its fix, two images, one page load");
} catch (e) {
  failed = true;
  console.error(e.stack || String(e));
} finally {
  if (browser) await browser.close();
  watcher.kill("SIGINT");
  const end = await exited;
  if (!failed && (end.code !== 0 || !watcherOut.includes("kessa-watch: stopped"))) {
    failed = true;
    console.error(`kessa-watch did not stop cleanly on SIGINT: ${JSON.stringify(end)}\n${watcherOut}${watcherErr}`);
  }
  fs.rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
