"""Trims uniform borders from, and shrinks in place, numpy arrays of 32-bit pixels through the tessik32 module.

A bitmap is a C-contiguous numpy array of shape (height, width, 4) and dtype
uint8, or of shape (height, width) and dtype uint32: rows packed with no gap,
four bytes to a pixel. Bytes 0 to 2 of each pixel in memory are colour
channels; byte 3 is carried along (the crop compares it, the resize neither
reads nor writes it). In a uint32 array that is the most significant byte on
little-endian machines.

The module is the file given to load(path), else the one named by the
environment variable TESSIK32_LIBRARY, else a copy in this package's folder,
else the one the system's library search finds; it is loaded on the first
call unless load() was called before. The calls release the GIL, so threads
can work on separate arrays at once.
"""
from ._images import from_image, thumbnail, to_image
from ._library import load
from ._operations import crop, resize
from ._scale import Thumbnail, thumbnails

__all__ = ["crop", "resize", "load", "from_image", "to_image", "thumbnail", "thumbnails", "Thumbnail"]
try:
    from ._version import __version__
except ImportError:  # run from the source tree, where the build has not written it
    __version__ = "unknown"
