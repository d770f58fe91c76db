// operations.test.mjs: crop and resize of the installed package held against the literal models, whole buffers compared.
import assert from "node:assert/strict";
import test from "node:test";

import { Bitmap, crop, resize } from "tessik32";

import { generator, letterboxed, modelAnswers, modelShrinks, noise, picture } from "./cases.mjs";

const words = (data) => new Uint32Array(data.buffer, data.byteOffset, data.byteLength / 4);

test("resize rewrites the whole buffer as the model does, and returns the corner at the old stride", () => {
  modelShrinks(generator(15), 400).forEach(({ words: source, width, height, newWidth, newHeight, answer, name }) => {
    const image = picture(source, width, height);

    const view = resize(image, newWidth, newHeight);

    assert.deepEqual(words(image.data), answer, name);
    assert.equal(view.data, image.data, name);
    assert.deepEqual([view.width, view.height, view.stride], [newWidth, newHeight, width * 4], name);
  });
});

test("a Bitmap shrinks where it lies to the model's corner, and packs it on request", () => {
  modelShrinks(generator(21), 100).forEach(({ words: source, width, height, newWidth, newHeight, answer, name }) => {
    const bitmap = Bitmap.from(new Uint8Array(source.buffer), width, height);
    const before = bitmap.data.byteOffset;

    assert.equal(resize(bitmap, newWidth, newHeight), bitmap, name);

    const corner = (rows, stride) => Array.from({ length: newHeight }, (_, y) => Array.from(rows.subarray(y * stride, y * stride + newWidth)));
    assert.equal(bitmap.stride, width * 4, name);
    assert.equal(bitmap.data.byteOffset, before, `${name}: the pixels moved`);
    assert.deepEqual(corner(words(bitmap.data), width), corner(answer, width), name);
    const packed = bitmap.toImageData();
    assert.deepEqual(corner(words(packed.data), newWidth), corner(answer, width), name);
    bitmap.pack();
    assert.equal(bitmap.stride, newWidth * 4, name);
    assert.deepEqual(corner(words(bitmap.data), newWidth), corner(answer, width), name);
    bitmap.free();
  });
});

test("crop reports the model's rectangle and changes no byte", () => {
  const rng = generator(16);
  const cases = Array.from({ length: 600 }, () => {
    const [width, height] = [rng.integer(1, 40), rng.integer(1, 40)];
    const source = rng.random() < 0.9 ? letterboxed(rng, width, height) : noise(rng, width, height);
    return { operation: "crop", words: source, width, height };
  });
  const answers = modelAnswers(cases);
  cases.forEach(({ words: source, width, height }, index) => {
    const image = picture(source, width, height);
    assert.deepEqual(crop(image), answers[index], `${width}x${height}`);
    assert.deepEqual(words(image.data), source, `${width}x${height}: the pixels changed`);
    const bitmap = Bitmap.from(image);
    assert.deepEqual(crop(bitmap), answers[index], `${width}x${height}, as a Bitmap`);
    bitmap.free();
  });
});

test("a Bitmap shrunk twice, trimmed and shrunk again follows the model's steps", () => {
  const rng = generator(22);
  const [width, height] = [61, 47];
  const source = letterboxed(rng, width, height);
  const bitmap = Bitmap.from(picture(source, width, height));

  bitmap.resize(50, 40).resize(33, 21);
  const [first] = modelAnswers([{ operation: "resize", words: source, width, height, newWidth: 50, newHeight: 40 }]);
  const packed = (answer, stride, w, h) => Uint32Array.from({ length: w * h }, (_, i) => answer[Math.floor(i / w) * stride + (i % w)]);
  const [second] = modelAnswers([{ operation: "resize", words: packed(first, width, 50, 40), width: 50, height: 40, newWidth: 33, newHeight: 21 }]);
  assert.deepEqual(words(bitmap.toImageData().data), packed(second, 50, 33, 21));

  const expectedCorner = packed(second, 50, 33, 21);
  const [rectangle] = modelAnswers([{ operation: "crop", words: expectedCorner, width: 33, height: 21 }]);
  assert.deepEqual(bitmap.crop(), rectangle);
  bitmap.keep(rectangle);
  const kept = Uint32Array.from({ length: rectangle.width * rectangle.height },
    (_, i) => expectedCorner[(rectangle.top + Math.floor(i / rectangle.width)) * 33 + rectangle.left + (i % rectangle.width)]);
  assert.deepEqual([bitmap.width, bitmap.height, bitmap.stride], [rectangle.width, rectangle.height, rectangle.width * 4]);
  assert.deepEqual(words(bitmap.data), kept);
  bitmap.free();
});

test("a row of four shrunk to two averages the first pair, truncated, and keeps every byte 3", () => {
  // Step 768: a b c d becomes avg(a, b) c d d, each pixel keeping its own byte 3.
  const data = Uint8ClampedArray.of(10, 20, 31, 1, 13, 25, 30, 2, 100, 101, 102, 3, 200, 201, 202, 4);
  resize({ data, width: 4, height: 1 }, 2, 1);
  assert.deepEqual(Array.from(data), [11, 22, 30, 1, 100, 101, 102, 2, 200, 201, 202, 3, 200, 201, 202, 4]);
});
