"""Bitmaps for the package's tests, generated from a seeded generator, and their two layouts."""
import numpy

LAYOUTS = ("bytes", "words")


def in_layout(source, layout):
    """A new C-contiguous copy of the (H, W, 4) uint8 bitmap `source`: as it is, or as (H, W) uint32 words."""
    copy = numpy.array(source, dtype=numpy.uint8, order="C", copy=True)
    if layout == "bytes":
        return copy
    return copy.view(numpy.uint32).reshape(copy.shape[:2])


def as_bytes(pixels):
    """The (H, W, 4) uint8 view of a bitmap in either layout."""
    if pixels.dtype == numpy.uint8:
        return pixels
    return pixels.view(numpy.uint8).reshape(pixels.shape + (4,))


def noise(rng, width, height):
    """Every byte random, byte 3 included."""
    return rng.integers(0, 256, size=(height, width, 4), dtype=numpy.uint8)


def letterboxed(rng, width, height):
    """A few colours inside bands of one colour at each edge, so that crops have bands to find.

    The colours sometimes differ in byte 3 only, which the crop must still tell apart.
    """
    palette = rng.integers(0, 256, size=(int(rng.integers(1, 4)), 4), dtype=numpy.uint8)
    if rng.random() < 0.3:
        palette[:, :3] = palette[0, :3]
    pixels = palette[rng.integers(0, len(palette), size=(height, width))]
    if rng.random() < 0.3:
        # Whole rows repeated, as in a picture stretched vertically.
        pixels = numpy.repeat(pixels[: (height + 1) // 2], 2, axis=0)[:height]
    bands = {edge: int(rng.integers(0, max(1, size // 2) + 1)) for edge, size in
             (("left", width), ("right", width), ("top", height), ("bottom", height))}
    colour = palette[rng.integers(0, len(palette))]
    pixels[:, : bands["left"]] = colour
    pixels[:, width - bands["right"]:] = colour
    pixels[: bands["top"]] = palette[rng.integers(0, len(palette))]
    pixels[height - bands["bottom"]:] = palette[rng.integers(0, len(palette))]
    return numpy.ascontiguousarray(pixels)
