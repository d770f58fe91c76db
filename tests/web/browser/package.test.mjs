// package.test.mjs: the installed package in headless Chromium, unchanged: imported by a page and by a module worker.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { generator, letterboxed, modelAnswers, noise } from "./cases.mjs";
import { launch } from "./chromium.mjs";
import { serve } from "./serve.mjs";

const PACKAGE = process.env.TESSIK32_PACKAGE;
const PICTURES = process.env.TESSIK32_PICTURES;

// The worker recipe of the package's README, with the package's path in
// place of its name, which a bundler would resolve.
function readmeWorker(origin) {
  const readme = readFileSync(join(PACKAGE, "README.md"), "utf8");
  const recipe = readme.match(/```js\n(\/\/ thumbnailer\.js[^]*?)```/);
  assert.ok(recipe, "the README has no worker recipe");
  return recipe[1].replace('from "tessik32"', `from "${origin}/tessik32/index.js"`);
}

let browser;
let server;
let page;
before(async () => {
  browser = await launch();
  server = await serve({ "/tessik32/": PACKAGE, "/pictures/": PICTURES, "/": join(PACKAGE, "..") });
  page = await browser.context.newPage();
  await page.goto(`${server.origin}/tessik32/package.json`);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

test("a page imports the package and both functions answer as the models do", async () => {
  const rng = generator(31);
  const cases = [];
  for (let index = 0; index < 40; index++) {
    const [width, height] = [rng.integer(1, 40), rng.integer(1, 40)];
    cases.push({ operation: "resize", words: noise(rng, width, height), width, height, newWidth: rng.integer(1, width), newHeight: rng.integer(1, height) });
    cases.push({ operation: "crop", words: letterboxed(rng, width, height), width, height });
  }
  const answers = modelAnswers(cases);
  const found = await page.evaluate(async (all) => {
    const { crop, resize } = await import("/tessik32/index.js");
    return all.map(({ operation, bytes, width, height, newWidth, newHeight }) => {
      const image = new ImageData(new Uint8ClampedArray(bytes), width, height);
      if (operation === "crop") return crop(image);
      resize(image, newWidth, newHeight);
      return Array.from(new Uint32Array(image.data.buffer));
    });
  }, cases.map(({ words, ...rest }) => ({ ...rest, bytes: Array.from(new Uint8Array(words.buffer)) })));
  cases.forEach(({ operation, width, height }, index) => {
    const expected = operation === "crop" ? answers[index] : Array.from(answers[index]);
    assert.deepEqual(found[index], expected, `${operation} of ${width}x${height}`);
  });
});

test("the README's worker recipe runs the package in a module worker, with the page's own shrink's result", async () => {
  const [fromWorker, fromPage] = await page.evaluate(async (source) => {
    const file = await (await fetch("/pictures/letterboxed.png")).blob();
    const worker = new Worker(URL.createObjectURL(new Blob([source], { type: "text/javascript" })), { type: "module" });
    const thumbnail = await new Promise((resolve, reject) => {
      worker.onmessage = ({ data }) => resolve(data);
      worker.onerror = (event) => reject(new Error(event.message));
      worker.postMessage({ file, width: 120, height: 90 });
    });
    const { Bitmap } = await import("/tessik32/index.js");
    const decoded = await createImageBitmap(file, { imageOrientation: "from-image" });
    const canvas = new OffscreenCanvas(decoded.width, decoded.height);
    canvas.getContext("2d").drawImage(decoded, 0, 0);
    const own = Bitmap.from(canvas).resize(120, 90).toImageData();
    const plain = ({ data, width, height }) => ({ data: Array.from(data), width, height });
    return [plain(thumbnail), plain(own)];
  }, readmeWorker(server.origin));
  assert.deepEqual([fromWorker.width, fromWorker.height], [120, 90]);
  assert.deepEqual(fromWorker, fromPage);
});
