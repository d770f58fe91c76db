// bench.mjs: the WebAssembly shrink side by side: in Node against the native builds, and in headless Chromium against
// pica and a canvas drawImage, with the memory each takes. Figures are printed only; nothing passes or fails on them.
//
// Run by bench/web/run.sh from a folder that tests/web/browser/prepare.sh made ready. Environment:
// TESSIK32_PACKAGE, the staged npm package; TESSIK32_NATIVE, "name=program" pairs of native_resize builds, comma-separated.
import { spawnSync } from "node:child_process";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

import { launch } from "./chromium.mjs";
import { serve } from "./serve.mjs";

const PACKAGE = process.env.TESSIK32_PACKAGE;
const NATIVE = (process.env.TESSIK32_NATIVE || "").split(",").filter(Boolean).map((pair) => pair.split("="));
const REPETITIONS = Number(process.env.TESSIK32_REPETITIONS || 7);
const CASES = [[4000, 3000, 2000, 1500], [4000, 3000, 200, 150]];

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const milliseconds = (seconds) => (seconds * 1000).toFixed(1);
const name = ([width, height, newWidth, newHeight]) => `${width}x${height} -> ${newWidth}x${newHeight}`;

function noise(length) {
  const bytes = new Uint8ClampedArray(length);
  let state = 1;
  for (let index = 0; index < length; index++) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    bytes[index] = state >>> 24;
  }
  return bytes;
}

// Node: the module in this process, each native build in its own, repetitions interleaved.
async function inNode() {
  const packages = [["wasm", PACKAGE], ["wasm portable", process.env.TESSIK32_PORTABLE_PACKAGE]].filter(([, path]) => path);
  const modules = await Promise.all(packages.map(async ([label, path]) => [label, (await import(pathToFileURL(join(path, "index.js")).href)).Bitmap]));
  const rows = [];
  for (const shrink of CASES) {
    const [width, height, newWidth, newHeight] = shrink;
    const source = noise(width * height * 4);
    const seconds = {};
    for (const [label] of [...modules, ...NATIVE]) seconds[label] = [];
    for (let repetition = 0; repetition < REPETITIONS; repetition++) {
      for (const [label, program] of NATIVE) {
        const run = spawnSync(program, [...shrink.map(String), "1"], { encoding: "utf8" });
        if (run.status !== 0) throw new Error(`${program} failed: ${run.stderr}`);
        seconds[label].push(Number(run.stdout));
      }
      for (const [label, Bitmap] of modules) {
        const bitmap = Bitmap.from(source, width, height);
        const start = performance.now();
        bitmap.resize(newWidth, newHeight);
        seconds[label].push((performance.now() - start) / 1000);
        bitmap.free();
      }
    }
    const row = { case: name(shrink) };
    for (const [label, values] of Object.entries(seconds)) row[label] = median(values);
    rows.push(row);
  }
  return rows;
}

// The page's side of the browser benchmark: each way to shrink, timed once per call.
const PAGE_CODE = async ({ shrink, way, repetitions }) => {
  const [width, height, newWidth, newHeight] = shrink;
  const { Bitmap, resize } = await import("/tessik32/index.js");
  const { default: Pica } = await import("/pica/pica.min.mjs");
  const pica = new Pica();
  const imageData = new ImageData(width, height);
  let state = 1;
  for (let index = 0; index < imageData.data.length; index++) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    imageData.data[index] = index % 4 === 3 ? 255 : state >>> 24;
  }
  const sourceCanvas = document.createElement("canvas");
  [sourceCanvas.width, sourceCanvas.height] = [width, height];
  sourceCanvas.getContext("2d").putImageData(imageData, 0, 0);
  const canvas = (w, h) => Object.assign(document.createElement("canvas"), { width: w, height: h });
  // Each way: prepare() is not timed, run() is; prepare leaves the source as a page would hold it.
  const ways = {
    // The floor of the memory figures: what the page's own bookkeeping raises the peak by.
    "nothing (control)": { prepare: () => null, run: () => {} },
    "tessik32 Bitmap": { prepare: () => Bitmap.from(imageData), run: (bitmap) => bitmap.resize(newWidth, newHeight), done: (bitmap) => bitmap.free() },
    "tessik32 ImageData": { prepare: () => new ImageData(new Uint8ClampedArray(imageData.data), width, height), run: (copy) => resize(copy, newWidth, newHeight) },
    "pica box, canvas (workers)": { prepare: () => canvas(newWidth, newHeight), run: (to) => pica.resize(sourceCanvas, to, { filter: "box" }) },
    "pica box, resizeBuffer": { prepare: () => null, run: () => pica.resizeBuffer({ src: imageData.data, width, height, toWidth: newWidth, toHeight: newHeight, filter: "box" }) },
    // Reading one pixel back makes the drawing finish before the clock stops.
    "canvas drawImage": {
      prepare: () => canvas(newWidth, newHeight).getContext("2d"),
      run: (context) => { context.drawImage(sourceCanvas, 0, 0, newWidth, newHeight); context.getImageData(0, 0, 1, 1); },
    },
    // Smoothing "high" averages every source pixel (through a mipmap); the default "low" samples a few per output.
    "canvas drawImage, high": {
      prepare: () => Object.assign(canvas(newWidth, newHeight).getContext("2d"), { imageSmoothingQuality: "high" }),
      run: (context) => { context.drawImage(sourceCanvas, 0, 0, newWidth, newHeight); context.getImageData(0, 0, 1, 1); },
    },
  };
  const { prepare, run, done = () => {} } = ways[way];
  const seconds = [];
  for (let repetition = 0; repetition <= repetitions; repetition++) {
    const prepared = prepare();
    // The memory run reads the peak of each call alone: the first, which compiles the code, and the second.
    if (window.tessik32Ready) await window.tessik32Ready();
    const start = performance.now();
    await run(prepared);
    seconds.push((performance.now() - start) / 1000);
    if (window.tessik32Done) await window.tessik32Done();
    done(prepared);
  }
  return seconds;
};
const WAYS = ["nothing (control)", "tessik32 Bitmap", "tessik32 ImageData", "pica box, canvas (workers)", "pica box, resizeBuffer", "canvas drawImage",
  "canvas drawImage, high"];

// Peak resident memory of this process's Chromium renderers, reset on request (Linux's clear_refs).
function renderers() {
  const children = new Map();
  for (const entry of readdirSync("/proc").filter((e) => /^\d+$/.test(e))) {
    try {
      const parent = Number(readFileSync(`/proc/${entry}/stat`, "utf8").replace(/^.*\) /, "").split(" ")[1]);
      children.set(parent, [...(children.get(parent) || []), Number(entry)]);
    } catch { /* gone */ }
  }
  const found = [];
  const walk = (pid) => (children.get(pid) || []).forEach((child) => { found.push(child); walk(child); });
  walk(process.pid);
  return found.filter((pid) => { try { return readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("--type=renderer"); } catch { return false; } });
}
const status = (pid, field) => Number(readFileSync(`/proc/${pid}/status`, "utf8").match(new RegExp(`${field}:\\s+(\\d+)`))[1]) * 1024;

async function inChromium() {
  const server = await serve({ "/tessik32/": PACKAGE, "/pica/": join(process.cwd(), "node_modules/pica/dist") });
  const rows = [];
  try {
    for (const shrink of CASES) {
      const row = { case: name(shrink) };
      for (const way of WAYS) {
        // Time: one browser, the way's repetitions in one page.
        let browser = await launch();
        let page = await browser.context.newPage();
        await page.goto(`${server.origin}/tessik32/package.json`);
        // The first call is a picture's only one in a page that shrinks each photo once; then the rest's median.
        const [first, ...seconds] = await page.evaluate(PAGE_CODE, { shrink, way, repetitions: REPETITIONS });
        await browser.close();
        // Memory: a fresh browser, the rise of the renderer's peak during each of two calls, over what it held
        // once the source was ready for that call.
        browser = await launch();
        page = await browser.context.newPage();
        await page.goto(`${server.origin}/tessik32/package.json`);
        let before = 0;
        const megabytes = [];
        await page.exposeFunction("tessik32Ready", () => {
          before = 0;
          for (const pid of renderers()) { writeFileSync(`/proc/${pid}/clear_refs`, "5"); before += status(pid, "VmRSS"); }
        });
        await page.exposeFunction("tessik32Done", () => {
          megabytes.push((renderers().reduce((sum, pid) => sum + status(pid, "VmHWM"), 0) - before) / 2 ** 20);
        });
        await page.evaluate(PAGE_CODE, { shrink, way, repetitions: 1 });
        await browser.close();
        row[way] = { first, seconds: median(seconds), megabytes };
      }
      rows.push(row);
    }
  } finally {
    await server.close();
  }
  return rows;
}

const node = await inNode();
console.log(`Node ${process.version}, median of ${REPETITIONS}, milliseconds:`);
console.log(["case", ...Object.keys(node[0]).slice(1)].join(" | "));
for (const row of node) console.log([row.case, ...Object.values(row).slice(1).map(milliseconds)].join(" | "));
for (const row of node) for (const [label] of NATIVE) console.log(`${row.case}: wasm (SIMD128) / ${label} = ${(row.wasm / row[label]).toFixed(2)}`);

const chromium = await inChromium();
console.log(`\nheadless Chromium: milliseconds, median of ${REPETITIONS} after the first call / the first call;` +
  " MiB the renderer's peak rose by during the first call / the second, over what it held with the source ready:");
console.log(["way", ...chromium.map((row) => row.case)].join(" | "));
for (const way of WAYS) {
  console.log([way, ...chromium.map((row) => `${milliseconds(row[way].seconds)} / ${milliseconds(row[way].first)} ms; ` +
    `${row[way].megabytes.map((value) => value.toFixed(0)).join(" / ")} MiB`)].join(" | "));
}
