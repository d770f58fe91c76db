// index.d.ts: the types of the tessik32 package.

/** A picture of 4 bytes a pixel (R, G, B, A), rows packed: an ImageData or any object of this shape. */
export interface Picture {
  data: Uint8ClampedArray | Uint8Array;
  width: number;
  height: number;
}

/** The rectangle left after trimming, in the picture's own coordinates. */
export interface Rectangle {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The shrunk picture inside its own array: target pixel (x, y) starts at byte y * stride + 4 * x. */
export interface ResizedView<Data extends Uint8ClampedArray | Uint8Array = Uint8ClampedArray | Uint8Array> {
  data: Data;
  width: number;
  height: number;
  /** Bytes from one row to the next: the picture's width before the shrink, times 4. */
  stride: number;
}

/** Whatever has a 2D context to read pixels from: an HTMLCanvasElement or an OffscreenCanvas. */
export interface CanvasLike {
  width: number;
  height: number;
  getContext(kind: "2d"): { getImageData(x: number, y: number, width: number, height: number): Picture } | null;
}

/** A picture kept in the module's memory, where crop and resize work on it without copies. */
export class Bitmap {
  /** A new bitmap of width x height pixels, every byte 0. */
  constructor(width: number, height: number);
  /** A new bitmap with a copy of the pixels of a picture or a canvas. */
  static from(source: Picture | CanvasLike): Bitmap;
  /** A new bitmap with a copy of width x height x 4 bytes. */
  static from(source: Uint8Array | Uint8ClampedArray, width: number, height: number): Bitmap;
  readonly width: number;
  readonly height: number;
  /** Bytes from the start of one row to the start of the next. */
  readonly stride: number;
  /** The pixels in the module's memory, rows `stride` bytes apart; take it again after the memory grows. */
  readonly data: Uint8ClampedArray;
  crop(): Rectangle;
  /** Shrinks in place; the rows keep their stride. */
  resize(width: number, height: number): this;
  /** Keeps only the rectangle, packed at the start of the bitmap's memory. */
  keep(rectangle: Rectangle): this;
  /** Packs the rows after a shrink. */
  pack(): this;
  /** A packed copy: an ImageData where the platform has one. */
  toImageData(): ImageData | Picture;
  /** Gives the memory back now. */
  free(): void;
}

/** The rectangle left after trimming uniform borders (bands of identical lines, all four bytes compared). */
export function crop(image: Picture | Bitmap): Rectangle;

/** Shrinks the picture in place and returns the result as a view of its own memory. */
export function resize(image: Bitmap, width: number, height: number): Bitmap;
export function resize<Data extends Uint8ClampedArray | Uint8Array>(
  image: { data: Data; width: number; height: number }, width: number, height: number): ResizedView<Data>;
