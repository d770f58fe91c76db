// cases.mjs: the bitmaps of the package's tests, from a seeded generator, and the literal models' answers for them.
import { spawnSync } from "node:child_process";

// A small seeded generator (mulberry32), so that every run sees the same cases.
export function generator(seed) {
  let state = seed >>> 0;
  const random = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
  };
  const integer = (low, high) => low + Math.floor(random() * (high - low + 1));
  return { random, integer, word: () => integer(0, 2 ** 32 - 1) };
}

/** Every byte random, byte 3 included: width x height pixels as 32-bit words. */
export function noise(rng, width, height) {
  return Uint32Array.from({ length: width * height }, rng.word);
}

/**
 * A few colours inside bands of one colour at each edge, so that crops have
 * bands to find. The colours sometimes differ in byte 3 only, which the crop
 * must still tell apart, and rows are sometimes repeated, as in a picture
 * stretched vertically.
 */
export function letterboxed(rng, width, height) {
  const palette = Array.from({ length: rng.integer(1, 3) }, rng.word);
  if (rng.random() < 0.3) palette.forEach((colour, index) => { palette[index] = ((colour & 0xff000000) | (palette[0] & 0xffffff)) >>> 0; });
  const pick = () => palette[rng.integer(0, palette.length - 1)];
  const pixels = Uint32Array.from({ length: width * height }, pick);
  if (rng.random() < 0.3) {
    for (let row = height - 1; row >= 0; row--) pixels.copyWithin(row * width, (row >> 1) * width, ((row >> 1) + 1) * width);
  }
  const band = (size) => rng.integer(0, Math.max(1, size >> 1));
  const [left, right, top, bottom] = [band(width), band(width), band(height), band(height)];
  const sides = pick();
  for (let row = 0; row < height; row++) {
    pixels.fill(sides, row * width, row * width + left);
    pixels.fill(sides, (row + 1) * width - right, (row + 1) * width);
  }
  pixels.fill(pick(), 0, top * width);
  pixels.fill(pick(), (height - bottom) * width);
  return pixels;
}

/** The bytes of a bitmap of words, as the package takes them (the machine is little-endian, as wasm is). */
export function picture(words, width, height) {
  return { data: new Uint8ClampedArray(words.slice().buffer), width, height };
}

// Sizes past 1,062 pixels, where a truncated step would give a pass fewer
// outputs than its target, and a step truncated to 0: [width, height, new width, new height].
export const WIDE_AND_TALL = [
  [3000, 2, 1000, 1],
  [1063, 3, 1035, 2],
  [2, 3000, 1, 1000],
  [2049, 2, 1, 1],
  [4097, 1, 3, 1],
];

/** Random shrinks of bitmaps up to 48 pixels a side, then the wide and tall ones. */
export function shrinks(rng, count) {
  const cases = [];
  for (let index = 0; index < count; index++) {
    const [width, height] = [rng.integer(1, 48), rng.integer(1, 48)];
    cases.push([width, height, rng.integer(1, width), rng.integer(1, height)]);
  }
  return cases.concat(WIDE_AND_TALL);
}

/** Resizes of noise over shrinks(rng, count), each with its name and the models' whole buffer after it. */
export function modelShrinks(rng, count) {
  const cases = shrinks(rng, count).map(([width, height, newWidth, newHeight]) =>
    ({ operation: "resize", words: noise(rng, width, height), width, height, newWidth, newHeight }));
  const answers = modelAnswers(cases);
  return cases.map((shrink, index) =>
    ({ ...shrink, answer: answers[index], name: `${shrink.width}x${shrink.height} -> ${shrink.newWidth}x${shrink.newHeight}` }));
}

/**
 * The models' answers, from the filter built from the C tests' models (its
 * path in TESSIK32_MODEL_ANSWERS), for cases {operation: "resize" | "crop",
 * words, width, height, newWidth, newHeight}: the whole buffer after a
 * resize, the rectangle of a crop.
 */
export function modelAnswers(cases) {
  const path = process.env.TESSIK32_MODEL_ANSWERS;
  if (!path) throw new Error("TESSIK32_MODEL_ANSWERS, the path of the models' filter, is not set");
  const words = [];
  for (const { operation, words: pixels, width, height, newWidth = 0, newHeight = 0 } of cases) {
    words.push(Uint32Array.of(operation === "resize" ? 0 : 1, width, height, newWidth, newHeight), pixels);
  }
  const input = Buffer.concat(words.map((part) => Buffer.from(part.buffer, part.byteOffset, part.byteLength)));
  const child = spawnSync(path, { input, maxBuffer: 1 << 30 });
  if (child.status !== 0) throw new Error(`the models' filter failed: ${child.stderr}`);
  const output = new Uint32Array(child.stdout.buffer.slice(child.stdout.byteOffset, child.stdout.byteOffset + child.stdout.length));
  let at = 0;
  return cases.map(({ operation, width, height }) => {
    const result = output[at++] | 0;
    if (result !== 1) throw new Error(`the model returned ${result} for a ${operation} of ${width}x${height}`);
    const length = operation === "resize" ? width * height : 4;
    const answer = output.slice(at, at + length);
    at += length;
    if (operation === "resize") return answer;
    const [left, top, foundWidth, foundHeight] = answer;
    return { left, top, width: foundWidth, height: foundHeight };
  });
}
