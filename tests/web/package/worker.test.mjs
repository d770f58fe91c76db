// worker.test.mjs: the package imported unchanged in a worker thread shrinks to the same bytes as on the main thread.
import assert from "node:assert/strict";
import test from "node:test";
import { Worker } from "node:worker_threads";

import { Bitmap, resize } from "tessik32";

import { generator, noise } from "./cases.mjs";

test("two workers and the main thread shrink alike", async () => {
  const [width, height, newWidth, newHeight] = [301, 207, 97, 64];
  const source = new Uint8Array(noise(generator(23), width, height).buffer);
  const image = { data: new Uint8ClampedArray(source), width, height };
  const expected = Bitmap.from(image).resize(newWidth, newHeight).toImageData().data;
  resize(image, newWidth, newHeight);

  const results = await Promise.all([0, 1].map(() => new Promise((resolve, reject) => {
    const worker = new Worker(new URL("./shrink_worker.mjs", import.meta.url), {
      workerData: { pixels: source.slice().buffer, width, height, newWidth, newHeight },
    });
    worker.once("message", resolve);
    worker.once("error", reject);
  })));
  for (const result of results) assert.deepEqual(result, expected);
});
