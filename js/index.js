// index.js: the tessik32 package: trims uniform borders from, and shrinks in place, RGBA pictures through the module built as WebAssembly.
import { moduleBytes } from "./tessik32-wasm.js";

// Compiled as the package is imported, without a top-level await: a worker
// that imports the package then sets its message handler at once, and misses
// no message sent to it while it starts. Browsers compile modules this small
// synchronously on their main threads too.
const wasm = new WebAssembly.Instance(new WebAssembly.Module(moduleBytes()), {}).exports;

// A picture's bytes in the module's memory must be addressable in 32 bits.
const LARGEST_BLOCK = 2 ** 32 - 1;
const RECTANGLE_BYTES = 16;

function describe(value) {
  if (value === null) return "null";
  if (typeof value !== "object") return typeof value;
  return value.constructor ? value.constructor.name : "object";
}

// Views of the module's memory go stale when it grows, so each use takes a fresh one.
function memoryBytes() {
  return new Uint8Array(wasm.memory.buffer);
}

// malloc's block of `size` bytes; a RangeError when the module has no room.
function allocate(size, what) {
  const address = size <= LARGEST_BLOCK ? wasm.malloc(size) >>> 0 : 0;
  if (address === 0) throw new RangeError(`the module could not take the memory for ${what}`);
  return address;
}

// Checks that `image` is a picture as the package describes it; returns it.
function checkedPicture(image) {
  if (image === null || typeof image !== "object" || !("data" in image)) {
    throw new TypeError(`pixels must be an ImageData, a {data, width, height} object or a Bitmap, not ${describe(image)}`);
  }
  const { data, width, height } = image;
  if (!(data instanceof Uint8ClampedArray || data instanceof Uint8Array)) {
    throw new TypeError(`pixels.data must be a Uint8ClampedArray or a Uint8Array, 4 bytes a pixel, not ${describe(data)}`);
  }
  if (!Number.isInteger(width) || !Number.isInteger(height) || width < 0 || height < 0) {
    throw new TypeError(`pixels.width and pixels.height must be whole numbers of pixels, not ${width} and ${height}`);
  }
  if (data.length !== width * height * 4) {
    throw new RangeError(`pixels.data must hold 4 bytes for each of the ${width}x${height} pixels, ` +
      `${width * height * 4} bytes, not ${data.length}`);
  }
  return image;
}

function checkedTarget(sourceWidth, sourceHeight, width, height) {
  if (!Number.isInteger(width) || !Number.isInteger(height)) {
    throw new TypeError(`the target width and height must be whole numbers of pixels, not ${width} and ${height}`);
  }
  if (!(1 <= width && width <= sourceWidth && 1 <= height && height <= sourceHeight)) {
    throw new RangeError(`cannot shrink a bitmap of ${sourceWidth}x${sourceHeight} pixels to ${width}x${height}: ` +
      "each side must be at least 1 and at most the bitmap's");
  }
}

// The module's crop of the packed picture at `address`; `rectangle` is 16 free bytes of its memory.
function cropAt(address, width, height, rectangle) {
  if (!wasm.cropBitmapData(address, width, height, rectangle, rectangle + 4, rectangle + 8, rectangle + 12)) {
    throw new RangeError(`the module refuses to crop a bitmap of ${width}x${height} pixels`);
  }
  const [left, top, foundWidth, foundHeight] = new Uint32Array(wasm.memory.buffer, rectangle, 4);
  return { left, top, width: foundWidth, height: foundHeight };
}

function resizeAt(address, width, height, sourceWidth, sourceHeight) {
  if (!wasm.resizeBitmapData(address, width, height, sourceWidth, sourceHeight)) {
    throw new RangeError(`the module could not take the scratch memory for shrinking to ${width}x${height} pixels`);
  }
}

const unreleased = new FinalizationRegistry((address) => wasm.free(address));

/**
 * A picture kept in the module's own memory, so that crop and resize work on
 * it where it lies. Rows are `stride` bytes apart: `width` pixels of 4 bytes
 * when packed, and the width before the shrink after a resize.
 */
export class Bitmap {
  #address;
  #width;
  #height;
  #stride;

  /** A new bitmap of `width` x `height` pixels, every byte 0. */
  constructor(width, height) {
    if (!Number.isInteger(width) || !Number.isInteger(height) || width < 0 || height < 0) {
      throw new TypeError(`width and height must be whole numbers of pixels, not ${width} and ${height}`);
    }
    const size = width * height * 4;
    this.#address = allocate(Math.max(size, 4), `a bitmap of ${width}x${height} pixels`);
    memoryBytes().fill(0, this.#address, this.#address + size);
    this.#width = width;
    this.#height = height;
    this.#stride = width * 4;
    unreleased.register(this, this.#address, this);
  }

  /**
   * A new bitmap holding a copy of the pixels of an ImageData, a {data, width,
   * height} object, a canvas (HTMLCanvasElement or OffscreenCanvas, read with
   * getImageData), or of a Uint8Array or Uint8ClampedArray of width x height x 4 bytes.
   */
  static from(source, width, height) {
    if (source instanceof Uint8Array || source instanceof Uint8ClampedArray) {
      source = { data: source, width, height };
    } else if (source !== null && typeof source === "object" && typeof source.getContext === "function") {
      const context = source.getContext("2d");
      if (!context) throw new TypeError("the canvas has no 2D context to read its pixels from (it draws with another kind)");
      source = context.getImageData(0, 0, source.width, source.height);
    }
    const { data } = checkedPicture(source);
    const bitmap = new Bitmap(source.width, source.height);
    memoryBytes().set(data, bitmap.#address);
    return bitmap;
  }

  get width() { return this.#width; }
  get height() { return this.#height; }
  /** Bytes from the start of one row to the start of the next. */
  get stride() { return this.#stride; }

  /**
   * The bitmap's bytes in the module's memory, from its first pixel to its
   * last, rows `stride` bytes apart. Writes go straight to the bitmap. The
   * view goes stale (empty) when the module's memory grows, as it may when
   * another bitmap is made: take it again after that.
   */
  get data() {
    const length = this.#height === 0 ? 0 : (this.#height - 1) * this.#stride + this.#width * 4;
    return new Uint8ClampedArray(this.#live().buffer, this.#address, length);
  }

  /** The rectangle {left, top, width, height} left after trimming uniform borders; see crop(). */
  crop() {
    this.pack();
    const rectangle = allocate(RECTANGLE_BYTES, "the crop's result");
    try {
      return cropAt(this.#live().address, this.#width, this.#height, rectangle);
    } finally {
      wasm.free(rectangle);
    }
  }

  /**
   * Shrinks the bitmap in place to `width` x `height` pixels; the rows keep
   * their stride. Returns the bitmap. The module takes packed rows, so a
   * bitmap shrunk before is packed first (as crop() does).
   */
  resize(width, height) {
    checkedTarget(this.#width, this.#height, width, height);
    this.pack();
    resizeAt(this.#live().address, width, height, this.#stride / 4, this.#height);
    this.#width = width;
    this.#height = height;
    return this;
  }

  /** Keeps only the rectangle given (as crop() returns it), moved to the start of the bitmap's memory, packed. */
  keep({ left, top, width, height }) {
    if (![left, top, width, height].every(Number.isInteger) || left < 0 || top < 0 || width < 0 || height < 0 ||
        left + width > this.#width || top + height > this.#height) {
      throw new RangeError(`the rectangle ${width}x${height} at (${left}, ${top}) does not lie inside ` +
        `the bitmap of ${this.#width}x${this.#height} pixels`);
    }
    const bytes = memoryBytes();
    const { address } = this.#live();
    // Each row lands at or before where it was, so moving them in order overwrites nothing still to be read.
    for (let row = 0; row < height; row++) {
      const start = address + (top + row) * this.#stride + left * 4;
      bytes.copyWithin(address + row * width * 4, start, start + width * 4);
    }
    this.#width = width;
    this.#height = height;
    this.#stride = width * 4;
    return this;
  }

  /** Packs the rows, `width` pixels each, after a shrink left them at the old stride. Returns the bitmap. */
  pack() {
    if (this.#stride === this.#width * 4) return this;
    return this.keep({ left: 0, top: 0, width: this.#width, height: this.#height });
  }

  /** A new ImageData (a {data, width, height} object where there is none) with a packed copy of the pixels. */
  toImageData() {
    const packed = new Uint8ClampedArray(this.#width * this.#height * 4);
    const bytes = memoryBytes();
    const { address } = this.#live();
    for (let row = 0; row < this.#height; row++) {
      const start = address + row * this.#stride;
      packed.set(bytes.subarray(start, start + this.#width * 4), row * this.#width * 4);
    }
    if (typeof ImageData === "function" && packed.length > 0) return new ImageData(packed, this.#width, this.#height);
    return { data: packed, width: this.#width, height: this.#height };
  }

  /** Gives the bitmap's memory back to the module now, rather than when the bitmap is collected. */
  free() {
    if (this.#address !== 0) {
      unreleased.unregister(this);
      wasm.free(this.#address);
      this.#address = 0;
    }
  }

  #live() {
    if (this.#address === 0) throw new RangeError("this bitmap was freed");
    return { address: this.#address, buffer: wasm.memory.buffer };
  }
}

/**
 * Returns {left, top, width, height}, the rectangle left after trimming
 * uniform borders: at each edge a band of identical neighbouring columns (or
 * rows), all four bytes compared, down to its innermost line. Rows are
 * trimmed only while the rectangle is taller than three quarters of its
 * width. `image` is an ImageData, a {data, width, height} object or a
 * Bitmap; its pixels are only read.
 */
export function crop(image) {
  if (image instanceof Bitmap) return image.crop();
  const { data, width, height } = checkedPicture(image);
  const address = allocate(data.length + RECTANGLE_BYTES, `a bitmap of ${width}x${height} pixels`);
  try {
    memoryBytes().set(data, address);
    return cropAt(address, width, height, address + data.length);
  } finally {
    wasm.free(address);
  }
}

/**
 * Shrinks the picture in place to `width` x `height` pixels and returns the
 * result as a view: {data, width, height, stride}, where `data` is the
 * picture's own array and target pixel (x, y) starts at byte y * stride + 4 * x
 * (the stride is the picture's own row length). Bytes 0 to 2 of each pixel are
 * averaged over a box of source pixels, fractions dropped; byte 3 is left as it
 * was. A Bitmap is shrunk where it lies and returned; any other picture is
 * copied into the module's memory and back.
 */
export function resize(image, width, height) {
  if (image instanceof Bitmap) return image.resize(width, height);
  const { data, width: sourceWidth, height: sourceHeight } = checkedPicture(image);
  checkedTarget(sourceWidth, sourceHeight, width, height);
  const address = allocate(data.length, `a bitmap of ${sourceWidth}x${sourceHeight} pixels`);
  try {
    memoryBytes().set(data, address);
    resizeAt(address, width, height, sourceWidth, sourceHeight);
    data.set(memoryBytes().subarray(address, address + data.length));
  } finally {
    wasm.free(address);
  }
  return { data, width, height, stride: sourceWidth * 4 };
}
