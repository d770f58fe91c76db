// refused.test.mjs: refused inputs raise the Python package's messages before anything is written.
import assert from "node:assert/strict";
import test from "node:test";

import { Bitmap, crop, resize } from "tessik32";

const sample = () => ({ data: Uint8ClampedArray.from({ length: 6 * 5 * 4 }, (_, i) => (i * 37) & 255), width: 6, height: 5 });

// [case, () => the argument, exception, words the message must hold]
const NOT_PICTURES = [
  ["nothing", () => undefined, TypeError, "ImageData"],
  ["null", () => null, TypeError, "not null"],
  ["an array of rows", () => [[1, 2], [3, 4]], TypeError, "not Array"],
  ["floats", () => ({ data: new Float32Array(120), width: 6, height: 5 }), TypeError, "Uint8ClampedArray"],
  ["words", () => ({ data: new Uint32Array(30), width: 6, height: 5 }), TypeError, "Uint8ClampedArray"],
  ["three bytes a pixel", () => ({ data: new Uint8Array(90), width: 6, height: 5 }), RangeError, "120 bytes, not 90"],
  ["a fractional width", () => ({ data: new Uint8Array(120), width: 6.5, height: 5 }), TypeError, "whole numbers"],
  ["a negative height", () => ({ data: new Uint8Array(0), width: 6, height: -5 }), TypeError, "whole numbers"],
  ["a width as text", () => ({ data: new Uint8Array(120), width: "6", height: 5 }), TypeError, "whole numbers"],
];

// Refused for their sizes: no pixels at all.
const EMPTY = [
  ["no rows", () => ({ data: new Uint8Array(0), width: 6, height: 0 }), "6x0"],
  ["no columns", () => ({ data: new Uint8ClampedArray(0), width: 0, height: 5 }), "0x5"],
];

// [case, target width, target height, exception] for a 6 x 5 picture.
const REFUSED_TARGETS = [
  ["zero width", 0, 1, RangeError],
  ["zero height", 1, 0, RangeError],
  ["wider", 7, 5, RangeError],
  ["taller", 6, 6, RangeError],
  ["negative", -1, 1, RangeError],
  ["2^32 + 1, which 32 bits would wrap to 1", 2 ** 32 + 1, 1, RangeError],
  ["a fraction", 2.5, 1, TypeError],
  ["text", "2", 1, TypeError],
  ["NaN", Number.NaN, 1, TypeError],
];

function assertRefused(call, argument, exception, words) {
  const before = argument && argument.data ? Array.from(argument.data) : null;
  assert.throws(() => call(argument), (error) => error instanceof exception && error.message.includes(words),
    `expected ${exception.name} saying "${words}"`);
  if (before) assert.deepEqual(Array.from(argument.data), before);
}

for (const [name, make, exception, words] of NOT_PICTURES) {
  test(`crop and resize refuse ${name}`, () => {
    assertRefused(crop, make(), exception, words);
    assertRefused((image) => resize(image, 1, 1), make(), exception, words);
    if (make() && typeof make() === "object" && !Array.isArray(make())) assertRefused(Bitmap.from, make(), exception, words);
  });
}

for (const [name, make, size] of EMPTY) {
  test(`a picture with ${name} is refused: crop by the module, resize by its sizes`, () => {
    assertRefused(crop, make(), RangeError, `the module refuses to crop a bitmap of ${size} pixels`);
    assertRefused((image) => resize(image, 1, 1), make(), RangeError, `cannot shrink a bitmap of ${size} pixels to 1x1`);
    assertRefused((image) => Bitmap.from(image).resize(1, 1), make(), RangeError, `cannot shrink a bitmap of ${size}`);
  });
}

for (const [name, width, height, exception] of REFUSED_TARGETS) {
  test(`resize refuses a target of ${name}, the pixels as they were`, () => {
    const words = exception === RangeError ? `cannot shrink a bitmap of 6x5 pixels to ${width}x${height}: each side must be at least 1 and at most the bitmap's` : "whole numbers";
    assertRefused((image) => resize(image, width, height), sample(), exception, words);
    const bitmap = Bitmap.from(sample());
    const before = Array.from(bitmap.data);
    assert.throws(() => bitmap.resize(width, height), exception);
    assert.deepEqual([bitmap.width, bitmap.height, Array.from(bitmap.data)], [6, 5, before]);
  });
}

test("a bitmap larger than the module's memory can address is refused, with nothing taken", () => {
  assert.throws(() => new Bitmap(40000, 40000), { name: "RangeError", message: "the module could not take the memory for a bitmap of 40000x40000 pixels" });
  assert.equal(new Bitmap(2, 2).resize(1, 1).width, 1);
});

test("a canvas without a 2D context is refused by Bitmap.from", () => {
  const webglCanvas = { width: 6, height: 5, getContext: () => null };
  assert.throws(() => Bitmap.from(webglCanvas), { name: "TypeError", message: /no 2D context/ });
});

test("a rectangle outside the bitmap is refused by keep, and a freed bitmap by everything", () => {
  const bitmap = Bitmap.from(sample());
  assert.throws(() => bitmap.keep({ left: 1, top: 0, width: 6, height: 5 }), /does not lie inside the bitmap of 6x5 pixels/);
  bitmap.free();
  bitmap.free();
  assert.throws(() => bitmap.crop(), /freed/);
  assert.throws(() => bitmap.data, /freed/);
});
