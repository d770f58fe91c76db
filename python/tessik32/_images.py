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


def thumbnail(image: "Image.Image", box: Tuple[int, int]) -> "Image.Image":
    """Trims the image's uniform borders, then shrinks what is left to fit `box` (width, height).

    Does what the tessik32 command's ``thumb`` does: the picture is first
    turned upright as its EXIF orientation tag says, the crop compares alpha
    too, the shrink keeps the rectangle's aspect ratio, rounds each side to
    the nearest pixel and enlarges nothing, and alpha is carried, not
    averaged. Returns a new image, RGB when every pixel is opaque and RGBA
    otherwise, as the command writes it. The image passed is not changed.
    """
    from PIL import ImageOps

    from . import crop, resize

    box_width, box_height = (operator.index(side) for side in box)
    if box_width < 1 or box_height < 1:
        raise ValueError(f"the box {box_width}x{box_height} must be at least 1 on each side")
    pixels = from_image(ImageOps.exif_transpose(image))
    left, top, width, height = crop(pixels)
    # The shrink works at the buffer's own row stride, so the rectangle first
    # gets a buffer of its own.
    trimmed = numpy.ascontiguousarray(pixels[top:top + height, left:left + width])
    shrunk = to_image(resize(trimmed, *fit_in_box(width, height, box_width, box_height)))
    if shrunk.getextrema()[3] == (255, 255):
        return shrunk.convert("RGB")
    return shrunk
