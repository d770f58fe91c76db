"""The two operations on numpy bitmaps: the checks that come before every call, and the calls themselves."""
from __future__ import annotations

import ctypes
import operator
from typing import Tuple

import numpy

from ._library import module

# Sides travel to the module as 32-bit unsigned integers.
_LARGEST_SIDE = 2**32 - 1
# Pixels are read and written as 32-bit words.
_PIXEL_ALIGNMENT = 4


def _bitmap_size(pixels: numpy.ndarray, *, writeable: bool) -> Tuple[int, int]:
    """Checks that `pixels` is a bitmap the module can take as it stands; returns (width, height)."""
    if not isinstance(pixels, numpy.ndarray):
        raise TypeError(f"pixels must be a numpy.ndarray, not {type(pixels).__name__}")
    bytes_per_pixel = pixels.ndim == 3 and pixels.shape[2] == 4 and pixels.dtype == numpy.uint8
    words = pixels.ndim == 2 and pixels.dtype == numpy.dtype("=u4")
    if not (bytes_per_pixel or words):
        raise ValueError("pixels must have shape (height, width, 4) and dtype uint8, or shape (height, width) "
                         f"and dtype uint32 in the machine's byte order; got shape {pixels.shape} and dtype "
                         f"{pixels.dtype.str}")
    # A view with gaps between rows or pixels (a slice, a transpose, Fortran
    # order) would be read by the module as packed rows of other pixels.
    if not pixels.flags.c_contiguous:
        raise ValueError("pixels must be C-contiguous, rows packed with no gap; this array is a strided view "
                         "(numpy.ascontiguousarray makes a packed copy)")
    if pixels.ctypes.data % _PIXEL_ALIGNMENT != 0:
        raise ValueError(f"pixels must start at an address divisible by {_PIXEL_ALIGNMENT}")
    if writeable and not pixels.flags.writeable:
        raise ValueError("pixels is read-only, and resize rewrites it in place")
    height, width = pixels.shape[:2]
    if width > _LARGEST_SIDE or height > _LARGEST_SIDE:
        raise ValueError(f"a bitmap of {width}x{height} pixels is larger than the module takes: "
                         f"at most {_LARGEST_SIDE} on each side")
    return width, height


def crop(pixels: numpy.ndarray) -> Tuple[int, int, int, int]:
    """Returns (left, top, width, height), the rectangle left after trimming uniform borders.

    At each edge a band of identical neighbouring columns (or rows), all four
    bytes compared, is trimmed down to its innermost line. Rows are trimmed
    only while the rectangle is taller than three quarters of its width. The
    pixels are only read, so a read-only array will do; the part found is
    ``pixels[top:top + height, left:left + width]``.

    Raises TypeError or ValueError for an array that is not a bitmap as the
    package describes, and ValueError for one without pixels.
    """
    width, height = _bitmap_size(pixels, writeable=False)
    found = [ctypes.c_uint32() for _ in range(4)]
    if not module().cropBitmapData(pixels.ctypes.data, width, height, *(ctypes.byref(value) for value in found)):
        raise ValueError(f"the module refuses to crop a bitmap of {width}x{height} pixels")
    left, top, found_width, found_height = (value.value for value in found)
    return left, top, found_width, found_height


def resize(pixels: numpy.ndarray, width: int, height: int) -> numpy.ndarray:
    """Shrinks the bitmap in place to `width` x `height` pixels and returns the result as a view.

    The result is the top-left corner of the same memory, at the array's own
    row stride: ``pixels[:height, :width]``, nothing copied. Each pixel of it
    averages a box of source pixels in bytes 0 to 2 (fractions dropped); byte 3
    of every pixel in the array is left as it was. The rest of the array holds
    what the shrink left there. Each side must be at least 1 and at most the
    array's own.

    Raises TypeError or ValueError before anything is written: for an array
    that is not a writeable bitmap as the package describes, or for a size the
    module refuses. Raises MemoryError, with the array untouched, when the
    module cannot have its scratch block of memory (a few dozen bytes for each
    target column).
    """
    source_width, source_height = _bitmap_size(pixels, writeable=True)
    width = operator.index(width)
    height = operator.index(height)
    # The module's own rules, checked here so that its one failure left,
    # returning 0 for arguments it accepts, means memory.
    if not (1 <= width <= source_width and 1 <= height <= source_height):
        raise ValueError(f"cannot shrink a bitmap of {source_width}x{source_height} pixels to {width}x{height}: "
                         "each side must be at least 1 and at most the bitmap's")
    if not module().resizeBitmapData(pixels.ctypes.data, width, height, source_width, source_height):
        raise MemoryError(f"the module could not take the scratch memory for shrinking to {width}x{height} pixels")
    return pixels[:height, :width]
