// page.test.mjs: the thumbnail page in headless Chromium: three photos in, thumbnails out, held against the models' shrink.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { pathToFileURL } from "node:url";

import { modelAnswers } from "./cases.mjs";
import { launch } from "./chromium.mjs";
import { serve } from "./serve.mjs";

const PAGE = process.env.TESSIK32_PAGE;
const PICTURES = process.env.TESSIK32_PICTURES;
const SCREENSHOT = process.env.TESSIK32_SCREENSHOT;
const NAMES = ["turned.jpg", "transparent.png", "letterboxed.png"];
const BOX = 100;

let browser;
let server;
before(async () => {
  browser = await launch();
  server = await serve({ "/": PAGE });
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// The page's thumbnails once all `count` are done, pixels as plain arrays.
async function thumbnailsOf(page, count) {
  await page.waitForFunction((expected) => window.tessik32Thumbnails.length === expected, count, { timeout: 60000 });
  return page.evaluate(() => window.tessik32Thumbnails.map(({ name, imageData, source, trimmed }) =>
    ({ name, width: imageData.width, height: imageData.height, data: Array.from(imageData.data), source, trimmed })));
}

// The picture as this browser decodes it, upright: the thumbnail's source, read in the page's own thread.
function decodedIn(page, name) {
  const bytes = readFileSync(join(PICTURES, name)).toString("base64");
  return page.evaluate(async (encoded) => {
    const blob = new Blob([Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0))]);
    const decoded = await createImageBitmap(blob, { imageOrientation: "from-image" });
    const canvas = new OffscreenCanvas(decoded.width, decoded.height);
    canvas.getContext("2d").drawImage(decoded, 0, 0);
    const { data, width, height } = canvas.getContext("2d").getImageData(0, 0, decoded.width, decoded.height);
    return { data: Array.from(data), width, height };
  }, bytes);
}

const asWords = (bytes) => new Uint32Array(Uint8Array.from(bytes).buffer);
const asBytes = (words) => Array.from(new Uint8Array(words.buffer, words.byteOffset, words.byteLength));

// The thumbnail as the command makes it, every crop and shrink the model's:
// trimmed as crop() finds it, fitted in the box (halves up), and, with
// transparency, alpha shrunk on its own and colour weighted by it.
function expectedThumbnail({ data, width, height }, trim) {
  let words = asWords(data);
  let rectangle = null;
  if (trim) {
    [rectangle] = modelAnswers([{ operation: "crop", words, width, height }]);
    const { left, top } = rectangle;
    words = Uint32Array.from({ length: rectangle.width * rectangle.height },
      (_, i) => words[(top + Math.floor(i / rectangle.width)) * width + left + (i % rectangle.width)]);
    ({ width, height } = rectangle);
  }
  const scale = Math.min(BOX / width, BOX / height, 1);
  const fitted = scale === 1 ? [width, height] : width >= height
    ? [BOX, Math.max(1, Math.round(height * BOX / width))] : [Math.max(1, Math.round(width * BOX / height)), BOX];
  const shrink = (pixels) => {
    const [whole] = modelAnswers([{ operation: "resize", words: pixels, width, height, newWidth: fitted[0], newHeight: fitted[1] }]);
    return asBytes(Uint32Array.from({ length: fitted[0] * fitted[1] }, (_, i) => whole[Math.floor(i / fitted[0]) * width + (i % fitted[0])]));
  };
  const bytes = asBytes(words);
  if (bytes.every((value, index) => index % 4 !== 3 || value === 255)) return { rectangle, fitted, data: shrink(words) };
  const premultiplied = bytes.map((value, index) => (index % 4 === 3 ? value : Math.floor((value * bytes[index - (index % 4) + 3] + 127) / 255)));
  const alphas = bytes.map((value, index) => (index % 4 === 0 ? bytes[index + 3] : 0));
  const colour = shrink(asWords(premultiplied));
  const alpha = shrink(asWords(alphas));
  const result = colour.map((value, index) => {
    const a = alpha[index - (index % 4)];
    if (index % 4 === 3) return a;
    return a === 0 ? 0 : Math.floor((2 * value * 255 + a) / (2 * a));
  });
  return { rectangle, fitted, data: result };
}

test("the page makes each photo's thumbnail upright, trimmed and shrunk as the models do, fetching nothing", async () => {
  const page = await browser.context.newPage();
  const requests = [];
  page.on("request", (request) => requests.push(request.url()));
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(`${server.origin}/index.html`);
  await page.fill("#box", String(BOX));
  await page.check("#trim");
  await page.setInputFiles("#files", NAMES.map((name) => join(PICTURES, name)));

  const thumbnails = await thumbnailsOf(page, NAMES.length);

  for (const name of NAMES) {
    const made = thumbnails.find((thumbnail) => thumbnail.name === name);
    const decoded = await decodedIn(page, name);
    const expected = expectedThumbnail(decoded, true);
    assert.deepEqual(made.source, { width: decoded.width, height: decoded.height }, name);
    assert.deepEqual(made.trimmed, expected.rectangle, name);
    assert.deepEqual([made.width, made.height], expected.fitted, name);
    assert.deepEqual(made.data, expected.data, `${name}: the thumbnail's pixels`);
  }
  // Stored 300x200, tagged to be turned a quarter clockwise: the red block of
  // its top-left corner stands at the top-right.
  const turned = thumbnails.find((thumbnail) => thumbnail.name === "turned.jpg");
  assert.deepEqual(turned.source, { width: 200, height: 300 });
  const topRight = turned.data.slice((turned.width - 3) * 4, (turned.width - 2) * 4);
  assert.ok(topRight[0] > 180 && topRight[1] < 80 && topRight[2] < 80, `top-right pixel ${topRight}`);
  // Bands trimmed to their innermost line around the 200x250 picture.
  assert.deepEqual(thumbnails.find((thumbnail) => thumbnail.name === "letterboxed.png").trimmed, { left: 99, top: 24, width: 202, height: 252 });
  const transparent = thumbnails.find((thumbnail) => thumbnail.name === "transparent.png");
  assert.equal(transparent.data[3], 0, "a transparent corner stays transparent");

  // Each download link hands over a PNG of the thumbnail's size.
  const downloads = [];
  for (const link of await page.$$("figure[data-state=done] a[download]")) {
    const [download] = await Promise.all([page.waitForEvent("download"), link.click()]);
    const png = readFileSync(await download.path());
    downloads.push({ name: download.suggestedFilename(), signature: png.toString("latin1", 1, 4), size: [png.readUInt32BE(16), png.readUInt32BE(20)] });
  }
  assert.deepEqual(downloads.map(({ name }) => name).sort(), ["letterboxed-thumbnail.png", "transparent-thumbnail.png", "turned-thumbnail.png"]);
  for (const { name, signature, size } of downloads) {
    const made = thumbnails.find((thumbnail) => `${thumbnail.name.replace(/\.[^.]*$/, "")}-thumbnail.png` === name);
    assert.deepEqual([signature, ...size], ["PNG", made.width, made.height], name);
  }

  assert.deepEqual(errors, []);
  const foreign = requests.filter((url) => !url.startsWith(`${server.origin}/`) && !url.startsWith("blob:"));
  assert.deepEqual(foreign, [], "requests beyond the page's own files");
  assert.deepEqual([...new Set(requests.filter((url) => url.startsWith(server.origin)).map((url) => new URL(url).pathname))].sort(),
    ["/index.html", "/page.js", "/thumbnailer-bundle.js"]);
  if (SCREENSHOT) await page.screenshot({ path: SCREENSHOT, fullPage: true });
  await page.close();
});

test("the page works from file:// as from the server, untrimmed too", async () => {
  const results = [];
  for (const address of [`${server.origin}/index.html`, pathToFileURL(join(PAGE, "index.html")).href]) {
    const page = await browser.context.newPage();
    await page.goto(address);
    await page.fill("#box", "64");
    await page.setInputFiles("#files", [join(PICTURES, "letterboxed.png")]);
    const [made] = await thumbnailsOf(page, 1);
    results.push(made);
    await page.close();
  }
  assert.equal(results[0].trimmed, null);
  assert.deepEqual([results[0].width, results[0].height], [64, 48]);
  assert.deepEqual(results[1], results[0]);
});
