"""Helpers between Pillow images and bitmaps; Pillow is imported only when one of them is called."""
from __future__ import annotations

import operator
from typing import TYPE_CHECKING, Tuple

import numpy

if TYPE_CHECKING:
    from PIL import Image


def from_image(image: "Image.Image") -> numpy.ndarray:
    """Returns a new writeable bitmap of shape (height, width, 4), dtype uint8, bytes R, G, B, A.

    The image is converted to RGBA as Pillow converts it: an image without
    alpha gets A = 255.
    """
    return numpy.array(image.convert("RGBA"), dtype=numpy.uint8, order="C")


def to_image(pixels: numpy.ndarray) -> "Image.Image":
    """Returns a new RGBA image of the bitmap's pixels, bytes 0 to 3 taken as R, G, B, A.

    Takes either layout and any view of one, such as the result of resize.
    The image has its own copy of the pixels.
    """
    from PIL import Image

    if pixels.ndim == 2 and pixels.dtype == numpy.dtype("=u4"):
        pixels = numpy.ascontiguousarray(pixels).view(numpy.uint8).reshape(pixels.shape + (4,))
    elif not (pixels.ndim == 3 and pixels.shape[2] == 4 and pixels.dtype == numpy.uint8):
        raise ValueError("pixels must have shape (height, width, 4) and dtype uint8, or shape (height, width) "
                         f"and dtype uint32; got shape {pixels.shape} and dtype {pixels.dtype.str}")
    height, width = pixels.shape[:2]
    return Image.frombytes("RGBA", (width, height), numpy.ascontiguousarray(pixels).tobytes())


def fit_in_box(width: int, height: int, box_width: int, box_height: int) -> Tuple[int, int]:
    """The largest size that fits the box with the aspect ratio kept, each side rounded to
    the nearest pixel (halves up) and at least 1; a size that already fits is kept."""
    if width <= box_width and height <= box_height:
        return width, height
    if box_width * height <= box_height * width:
        # The width binds: box_width / width <= box_height / height.
        return box_width, max(1, (2 * box_width * height + width) // (2 * width))
    return max(1, (2 * box_height * width + height) // (2 * height)), box_height


def _shrink(pixels: numpy.ndarray, width: int, height: int) -> numpy.ndarray:
    """The command's shrink: alpha averaged, colour weighted by it, all averaging the library's.

    An opaque bitmap, or one kept at its size, is the library's resize alone.
    Otherwise colour is premultiplied, round(c * a / 255), and shrunk; alpha is
    shrunk in byte 0 of a second bitmap with the same sizes, which the library
    groups alike; colour is divided back, round(p * 255 / a) with halves up,
    and 0 where alpha is 0. Returns a new array of shape (height, width, 4).
    """
    from . import resize

    if (width, height) == (pixels.shape[1], pixels.shape[0]):
        return pixels.copy()
    if (pixels[..., 3] == 255).all():
        return resize(pixels, width, height).copy()
    alpha = pixels[..., 3].astype(numpy.uint32)
    colour = pixels.copy()
    colour[..., :3] = (pixels[..., :3].astype(numpy.uint32) * alpha[..., None] + 127) // 255
    alphas = numpy.zeros_like(pixels)
    alphas[..., 0] = pixels[..., 3]
    shrunk = resize(colour, width, height).astype(numpy.uint32)
    shrunk_alpha = resize(alphas, width, height)[..., 0].astype(numpy.uint32)
    divisor = numpy.maximum(shrunk_alpha, 1)[..., None]
    result = numpy.empty((height, width, 4), numpy.uint8)
    result[..., :3] = numpy.where(shrunk_alpha[..., None] == 0, 0,
                                  (2 * shrunk[..., :3] * 255 + divisor) // (2 * divisor))
    result[..., 3] = shrunk_alpha
    return result


def thumbnail(image: "Image.Image", box: Tuple[int, int]) -> "Image.Image":
    """Trims the image's uniform borders, then shrinks what is left to fit `box` (width, height).

    Does what the tessik32 command's ``thumb`` does: the picture is first
    turned upright as its EXIF orientation tag says, the crop compares alpha
    too but takes every fully transparent pixel as one colour, the shrink keeps
    the rectangle's aspect ratio, rounds each side to the nearest pixel and
    enlarges nothing, and alpha is averaged with colour weighted by it, so
    that fully transparent pixels lend no colour. Returns a new image, RGB when
    every pixel is opaque and RGBA otherwise, as the command writes it. The
    image passed is not changed.
    """
    from PIL import ImageOps

    from . import crop

    box_width, box_height = (operator.index(side) for side in box)
    if box_width < 1 or box_height < 1:
        raise ValueError(f"the box {box_width}x{box_height} must be at least 1 on each side")
    pixels = from_image(ImageOps.exif_transpose(image))
    seen = pixels.copy()
    seen[seen[..., 3] == 0] = 0
    left, top, width, height = crop(seen)
    # The shrink works at the buffer's own row stride, so the rectangle first
    # gets a buffer of its own.
    trimmed = numpy.ascontiguousarray(pixels[top:top + height, left:left + width])
    shrunk = to_image(_shrink(trimmed, *fit_in_box(width, height, box_width, box_height)))
    if shrunk.getextrema()[3] == (255, 255):
        return shrunk.convert("RGB")
    return shrunk
