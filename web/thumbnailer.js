// thumbnailer.js: the page's worker: decodes a photo upright, trims it if asked and shrinks it with tessik32 to fit a box.
//
// It runs after the package's code (Bitmap) in one script, which the page's build puts together.

// The largest size that fits the box with the aspect ratio kept, each side
// rounded to the nearest pixel (halves up) and at least 1; nothing is enlarged.
function fitInBox(width, height, box) {
  if (width <= box.width && height <= box.height) return { width, height };
  if (box.width * height <= box.height * width) {
    return { width: box.width, height: Math.max(1, Math.floor((2 * box.width * height + width) / (2 * width))) };
  }
  return { width: Math.max(1, Math.floor((2 * box.height * width + height) / (2 * height))), height: box.height };
}

function isOpaque(bytes) {
  for (let index = 3; index < bytes.length; index += 4) if (bytes[index] !== 255) return false;
  return true;
}

// The shrink of a picture with transparency: alpha is averaged too, and
// colour weighted by it, so that transparent pixels lend no colour. Colour is
// premultiplied, round(c * a / 255), and shrunk; alpha is shrunk in byte 0 of a
// second bitmap, which tessik32 groups alike; colour is divided back,
// round(p * 255 / a) with halves up, and 0 where alpha is 0.
function shrinkWithAlpha(bitmap, size) {
  const alphas = new Bitmap(bitmap.width, bitmap.height);
  const pixels = bitmap.data;
  const alphaBytes = alphas.data;
  for (let index = 0; index < pixels.length; index += 4) {
    const alpha = pixels[index + 3];
    alphaBytes[index] = alpha;
    for (let channel = 0; channel < 3; channel++) pixels[index + channel] = Math.floor((pixels[index + channel] * alpha + 127) / 255);
  }
  const colour = bitmap.resize(size.width, size.height).toImageData();
  const alpha = alphas.resize(size.width, size.height).toImageData();
  alphas.free();
  const bytes = colour.data;
  for (let index = 0; index < bytes.length; index += 4) {
    const a = alpha.data[index];
    for (let channel = 0; channel < 3; channel++) bytes[index + channel] = a === 0 ? 0 : Math.floor((2 * bytes[index + channel] * 255 + a) / (2 * a));
    bytes[index + 3] = a;
  }
  return colour;
}

async function thumbnail({ file, box, trim }) {
  const started = performance.now();
  const decoded = await createImageBitmap(file, { imageOrientation: "from-image" });
  const canvas = new OffscreenCanvas(decoded.width, decoded.height);
  canvas.getContext("2d", { willReadFrequently: true }).drawImage(decoded, 0, 0);
  decoded.close();
  const bitmap = Bitmap.from(canvas);
  try {
    const source = { width: bitmap.width, height: bitmap.height };
    const trimmed = trim ? bitmap.crop() : null;
    if (trimmed) bitmap.keep(trimmed);
    const size = fitInBox(bitmap.width, bitmap.height, box);
    const result = isOpaque(bitmap.data) ? bitmap.resize(size.width, size.height).toImageData() : shrinkWithAlpha(bitmap, size);
    return { thumbnail: result, source, trimmed, milliseconds: performance.now() - started };
  } finally {
    bitmap.free();
  }
}

self.onmessage = async ({ data }) => {
  try {
    const made = await thumbnail(data);
    self.postMessage({ id: data.id, ...made }, [made.thumbnail.data.buffer]);
  } catch (error) {
    self.postMessage({ id: data.id, error: String(error && error.message ? error.message : error) });
  }
};
