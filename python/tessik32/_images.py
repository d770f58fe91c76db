"""Helpers between Pillow images and bitmaps; Pillow is imported only when one of them is called."""
from __future__ import annotations

import operator
from typing import TYPE_CHECKING, Optional, Tuple, Union

import numpy

if TYPE_CHECKING:
    from PIL import Image


def from_image(image: "Image.Image") -> numpy.ndarray:
    """Returns a new writeable bitmap of shape (height, width, 4), dtype uint8, bytes R, G, B, A.

    The image is converted to RGBA as Pillow converts it: an image without
    alpha gets A = 255.
    """
    return _rgba_bitmap(image)


def _sixteen_bit_grey(image: "Image.Image") -> Optional[numpy.ndarray]:
    """A 16-bit grey picture as a bitmap of each sample's high byte, as the command reads it,
    its colour key (tRNS) as alpha; None for any other image. Pillow's own
    conversion would clip the samples at 255 instead, leaving them almost white."""
    if not (image.mode.startswith("I;16") or (image.mode == "I" and image.format == "PNG")):
        return None
    samples = numpy.asarray(image).astype(numpy.int64)
    pixels = numpy.empty(samples.shape + (4,), numpy.uint8)
    pixels[..., :3] = numpy.clip(samples >> 8, 0, 255)[..., None]
    key = image.info.get("transparency")
    pixels[..., 3] = numpy.where(samples == key, 0, 255) if isinstance(key, int) else 255
    return pixels


def _rgba_bitmap(image: "Image.Image") -> numpy.ndarray:
    """A new bitmap of the image's pixels as bytes R, G, B, A, written in one pass for RGB and RGBA images."""
    from PIL import Image

    grey = _sixteen_bit_grey(image)
    if grey is not None:
        return grey
    # A colour key (a PNG's tRNS) becomes alpha through Pillow's conversion.
    if image.mode not in ("RGB", "RGBA") or "transparency" in image.info:
        image = image.convert("RGBA")
    image.load()
    width, height = image.size
    pixels = numpy.empty((height, width, 4), numpy.uint8)
    if pixels.size == 0:
        return pixels
    # Pillow keeps RGB pixels in four bytes too, so its own paste fills the
    # bitmap through an image laid over the bitmap's memory, and fillband sets
    # the fourth byte of RGB pixels to 255, as converting to RGBA does.
    window = Image.frombuffer("RGBA", (width, height), pixels, "raw", "RGBA", 0, 1)
    window.im.paste(image.im, (0, 0, width, height))
    if image.mode == "RGB":
        window.im.fillband(3, 255)
    return pixels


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


# How each EXIF orientation value turns the stored picture upright, by the
# name of Pillow's transpose method; values 5 to 8 swap the sides.
_UPRIGHT = {2: "FLIP_LEFT_RIGHT", 3: "ROTATE_180", 4: "FLIP_TOP_BOTTOM", 5: "TRANSPOSE", 6: "ROTATE_270",
            7: "TRANSVERSE", 8: "ROTATE_90"}
_SWAPS_SIDES = (5, 6, 7, 8)
_ORIENTATION_TAG = 0x0112
_JPEG_FORMATS = ("JPEG", "MPO")
# The JPEG decoder's own reductions, largest first.
_REDUCTIONS = (8, 4, 2)
# The command's border threshold: a step of 10 in 255 in any channel, which
# JPEG's noise in a flat band stays within.
_BORDER_THRESHOLD = 10
# Modes whose pixels, converted to RGBA, are all opaque.
_OPAQUE_MODES = ("1", "L", "RGB", "CMYK", "YCbCr", "HSV", "I", "F")


def _orientation(image: "Image.Image") -> int:
    """The picture's EXIF orientation value; 1 (upright) when there is none or it is out of range."""
    value = image.getexif().get(_ORIENTATION_TAG, 1)
    return value if value in _UPRIGHT else 1


def _reduction(width: int, height: int, least_width: int, least_height: int) -> int:
    """The largest of the JPEG decoder's reductions that leaves at least the size given; 1 when none does."""
    for reduction in _REDUCTIONS:
        # The decoder rounds reduced sides up.
        if -(-width // reduction) >= least_width and -(-height // reduction) >= least_height:
            return reduction
    return 1


def _decode_into_bitmap(jpeg: "Image.Image") -> numpy.ndarray:
    """Decodes an RGB JPEG straight into a new bitmap; the image must be one of the package's own.

    Pillow keeps RGB pixels in four bytes, as RGBX, so its decoder can write
    into an RGBX image laid over the bitmap's memory. No second picture-sized
    buffer is taken, and none is handed back to the allocator for the next
    call to fault in again, which costs more than the copy itself.
    """
    from PIL import Image

    width, height = jpeg.size
    pixels = numpy.empty((height, width, 4), numpy.uint8)
    window = Image.frombuffer("RGBX", (width, height), pixels, "raw", "RGBX", 0, 1).im
    try:
        jpeg.mode = "RGBX"
    except AttributeError:  # Pillow 10 on keeps the mode in _mode
        jpeg._mode = "RGBX"
    jpeg.im = window
    jpeg.load()
    if jpeg.im is not window:  # a Pillow that decodes into memory of its own
        return _rgba_bitmap(jpeg)
    return pixels


def _decode_jpeg(image: "Image.Image", reduction: int) -> Optional[numpy.ndarray]:
    """A JPEG not loaded yet, decoded at `reduction` into a new bitmap from its
    own file; None for any other image. The image passed stays as it was: it
    reads its file from the start when it loads."""
    # Cameras write MPO files, a JPEG followed by more pictures; the first is
    # the one shown, and the only one read here.
    source = getattr(image, "fp", None)
    if (image.format not in _JPEG_FORMATS or not getattr(image, "tile", None) or source is None or image.tell() != 0
            or getattr(image, "decoderconfig", None)):
        return None
    # A shallow copy, whose draft(), mode and pixels are its own, reads the
    # headers already parsed rather than opening the file again; it must not
    # close the file, which stays the image's. (copy.copy would pickle the
    # image, decoding it whole.)
    jpeg = object.__new__(type(image))
    jpeg.__dict__.update(image.__dict__)
    jpeg._exclusive_fp = False
    try:
        if reduction > 1:
            # draft() takes the largest reduction that leaves at least the
            # size asked for, which for these sides is exactly `reduction`.
            jpeg.draft(jpeg.mode, (jpeg.size[0] // reduction, jpeg.size[1] // reduction))
        if jpeg.mode == "RGB":
            return _decode_into_bitmap(jpeg)
        return _rgba_bitmap(jpeg)
    finally:
        jpeg.fp = None


def _upright_bitmap(image: "Image.Image", least: Optional[Tuple[int, int]], orientation: int) -> numpy.ndarray:
    """A new bitmap of the picture turned upright, a JPEG decoded no larger than
    needed to leave `least` pixels each way (upright), or whole when `least` is None."""
    from PIL import Image

    stored_least = least[::-1] if least and orientation in _SWAPS_SIDES else least
    reduction = _reduction(*image.size, *stored_least) if least else 1
    pixels = _decode_jpeg(image, reduction)
    if pixels is not None:
        return pixels if orientation == 1 else _turn_upright(pixels, orientation)
    if orientation != 1:
        # Pillow 9.1 on names the methods in Image.Transpose.
        image = image.transpose(getattr(getattr(Image, "Transpose", Image), _UPRIGHT[orientation]))
    return _rgba_bitmap(image)


def _turn_upright(pixels: numpy.ndarray, orientation: int) -> numpy.ndarray:
    """A new bitmap of the pixels turned or mirrored as the EXIF orientation value says."""
    turned = {2: lambda p: p[:, ::-1], 3: lambda p: p[::-1, ::-1], 4: lambda p: p[::-1],
              5: lambda p: p.transpose(1, 0, 2), 6: lambda p: p[::-1].transpose(1, 0, 2),
              7: lambda p: p[::-1, ::-1].transpose(1, 0, 2), 8: lambda p: p[:, ::-1].transpose(1, 0, 2)}
    return numpy.ascontiguousarray(turned[orientation](pixels))


def _keep_rectangle(pixels: numpy.ndarray, left: int, top: int, width: int, height: int) -> numpy.ndarray:
    """The rectangle as a packed bitmap at the start of the same memory; each row lands at or before where it was."""
    full_width = pixels.shape[1]
    flat = pixels.reshape(-1, 4)
    if width == full_width:
        return flat[top * full_width:(top + height) * full_width].reshape(height, width, 4)
    for row in range(height):
        start = (top + row) * full_width + left
        flat[row * width:(row + 1) * width] = flat[start:start + width]
    return flat[:height * width].reshape(height, width, 4)


def _find_borders(pixels: numpy.ndarray, threshold: int) -> Tuple[int, int, int, int]:
    """The rectangle left without the rows and columns at the edges whose every
    pixel lies within `threshold` of the top-left pixel in each of R, G, B and A
    (any colour under alpha within `threshold` of 0 when that pixel is fully
    transparent); the whole picture when it is all border."""
    corner = pixels[0, 0].astype(numpy.int16)
    low = numpy.maximum(corner - threshold, 0)
    high = numpy.minimum(corner + threshold, 255)
    if corner[3] == 0:
        low[:3], high[:3] = 0, 255
    background = ((pixels >= low) & (pixels <= high)).all(axis=2)
    height, width = background.shape
    whole_rows = background.all(axis=1)
    if whole_rows.all():
        return 0, 0, width, height
    top = int(whole_rows.argmin())
    bottom = height - int(whole_rows[::-1].argmin())
    rows = background[top:bottom]
    # Each row's run of background from either edge; a row of it all is `width`.
    leading = numpy.where(rows.all(axis=1), width, rows.argmin(axis=1))
    trailing = numpy.where(rows.all(axis=1), width, rows[:, ::-1].argmin(axis=1))
    left, right = int(leading.min()), int(trailing.min())
    return left, top, width - left - right, bottom - top


def _trim_lines(pixels: numpy.ndarray, opaque: bool) -> Tuple[int, int, int, int]:
    """The rectangle crop() finds, with every fully transparent pixel counted as one colour."""
    from ._operations import crop

    if not opaque:
        transparent = pixels[..., 3] == 0
        if transparent.any():
            seen = pixels.copy()
            seen[transparent] = 0
            return crop(seen)
    return crop(pixels)


def _shrink(pixels: numpy.ndarray, width: int, height: int, opaque: bool) -> numpy.ndarray:
    """The command's shrink: alpha averaged, colour weighted by it, all averaging the library's.

    Works in `pixels`, which it may overwrite. An opaque bitmap, or one kept at
    its size, is the library's resize alone. Otherwise colour is premultiplied,
    round(c * a / 255), and shrunk; alpha is shrunk in byte 0 of a second
    bitmap with the same sizes, which the library groups alike; colour is
    divided back, round(p * 255 / a) with halves up, and 0 where alpha is 0.
    Returns the result, of shape (height, width, 4), possibly a view of `pixels`.
    """
    from ._operations import resize

    if (width, height) == (pixels.shape[1], pixels.shape[0]) or opaque:
        return resize(pixels, width, height)
    alpha = pixels[..., 3].astype(numpy.uint32)
    alphas = numpy.zeros_like(pixels)
    alphas[..., 0] = pixels[..., 3]
    pixels[..., :3] = (pixels[..., :3] * alpha[..., None] + 127) // 255
    shrunk = resize(pixels, width, height).astype(numpy.uint32)
    shrunk_alpha = resize(alphas, width, height)[..., 0].astype(numpy.uint32)
    divisor = numpy.maximum(shrunk_alpha, 1)[..., None]
    result = numpy.empty((height, width, 4), numpy.uint8)
    result[..., :3] = numpy.where(shrunk_alpha[..., None] == 0, 0,
                                  (2 * shrunk[..., :3] * 255 + divisor) // (2 * divisor))
    result[..., 3] = shrunk_alpha
    return result


# What a cover keeps, as the command's --position names it, in the order the
# resampler library numbers them.
_POSITIONS = ("centre", "top", "bottom", "left", "right", "top-left", "top-right", "bottom-left", "bottom-right",
              "entropy", "attention")


def cover_box(width: int, height: int, box_width: int, box_height: int) -> Tuple[int, int]:
    """The smallest size with the aspect ratio kept that covers the box, the other side rounded
    to the nearest pixel (halves up); the size itself where covering would enlarge it."""
    if box_width >= width or box_height >= height:
        return width, height
    if box_width * height >= box_height * width:
        return box_width, (2 * box_width * height + width) // (2 * width)
    return (2 * box_height * width + height) // (2 * height), box_height


def _keep_window(pixels: numpy.ndarray, box_width: int, box_height: int, position: str) -> numpy.ndarray:
    """The part of a cover that the position keeps: the box, or the picture where it is narrower or lower."""
    import ctypes

    from ._library import resampler

    height, width = pixels.shape[:2]
    window = (min(box_width, width), min(box_height, height))
    if window == (width, height):
        return pixels
    pixels = numpy.ascontiguousarray(pixels)
    left, top = ctypes.c_uint32(), ctypes.c_uint32()
    if resampler().tessik32CoverOffset(pixels.ctypes.data, width, height, *window, _POSITIONS.index(position),
                                       ctypes.byref(left), ctypes.byref(top)) != 1:
        raise MemoryError(f"not enough memory to choose the part of a {width}x{height} picture to keep")
    return numpy.ascontiguousarray(pixels[top.value:top.value + window[1], left.value:left.value + window[0]])


# The command's own filters, by name, as its --filter names them.
_FILTERS = {"lanczos3": 0, "cubic": 1, "linear": 2, "box": 3}


def _resample(pixels: numpy.ndarray, width: int, height: int, opaque: bool, filter: str,
              linear: bool) -> numpy.ndarray:
    """The command's own resampler, from the package's second library: a new bitmap of shape (height, width, 4)."""
    from ._library import resampler

    if (width, height) == (pixels.shape[1], pixels.shape[0]):
        return pixels
    pixels = numpy.ascontiguousarray(pixels)
    result = numpy.empty((height, width, 4), numpy.uint8)
    if resampler().tessik32Resample(pixels.ctypes.data, pixels.shape[1], pixels.shape[0], result.ctypes.data,
                                    width, height, _FILTERS[filter], int(linear), int(opaque)) != 1:
        raise MemoryError(f"not enough memory to shrink a {pixels.shape[1]}x{pixels.shape[0]} picture")
    return result


def _has_resampler() -> bool:
    """Whether the resampler loads; where it is not built (ARM64 Windows) the library's filter stands in, with a warning."""
    import warnings

    from ._library import resampler

    try:
        resampler()
    except OSError as error:
        warnings.warn(f"{error}; shrinking with the library's box filter instead", RuntimeWarning, stacklevel=3)
        return False
    return True


def _trim_rule(trim: Union[bool, None, str], threshold: Optional[int]) -> Tuple[Optional[str], int]:
    """The trim asked for, as None, "borders" or "lines", and the border threshold; ValueError for others."""
    rule = {False: None, None: None, True: "borders", "borders": "borders", "lines": "lines"}.get(trim, "unknown")
    if rule == "unknown":
        raise ValueError(f"trim must be False, True, 'borders' or 'lines', not {trim!r}")
    if threshold is None:
        return rule, _BORDER_THRESHOLD
    if rule != "borders":
        raise ValueError("threshold is for trim='borders'")
    threshold = operator.index(threshold)
    if not 0 <= threshold <= 255:
        raise ValueError(f"threshold must be 0 to 255, not {threshold}")
    return rule, threshold


def thumbnail(image: "Image.Image", box: Tuple[int, int], *, trim: Union[bool, None, str] = False,
              threshold: Optional[int] = None, exact: bool = False, filter: str = "lanczos3",
              linear: bool = False, fit: str = "contain", position: str = "centre") -> "Image.Image":
    """Shrinks the picture to fit `box` (width, height), as the tessik32 command's ``thumb`` does.

    The picture is turned upright as its EXIF orientation tag says, trimmed if
    `trim` asks, then shrunk to the largest size that fits the box with its
    aspect ratio kept, each side rounded to the nearest pixel (halves up) and
    at least 1; nothing is enlarged. Alpha is averaged with colour weighted by
    it, so that fully transparent pixels lend no colour. Returns a new image,
    RGB when every pixel is opaque and RGBA otherwise, as the command writes
    it, carrying the picture's ICC profile (``info["icc_profile"]``) if it has
    an RGB one; a grey or CMYK profile, which would not describe the RGB
    result, is left out. A 16-bit grey picture keeps each sample's high byte,
    and a colour key (a PNG's tRNS) becomes alpha. The image passed is left
    as it was.

    `trim`, as the command's ``--trim``: False (the default) keeps the whole
    picture. True or "borders" first removes the rows and columns at the
    edges whose every pixel is within `threshold` (default 10 of 255, 0 for
    the exact colour) of the top-left pixel's colour in each of R, G, B and A,
    such as black bands or a scan's white margin; a picture that is all
    border is kept whole. "lines" trims as crop() does instead, alpha
    compared too and every fully transparent pixel counted as one colour.

    A JPEG not loaded yet is read again from its own file and decoded at the
    largest of the decoder's reductions (1/2, 1/4, 1/8) that still leaves at
    least twice the thumbnail's size each way (twice the box when trimming,
    as the command counts it), with Pillow's draft() as Image.thumbnail does:
    much faster, and close to the full-size result but not the same.
    `exact=True` decodes it at full size.

    `fit` and `position`, as the command's ``--fit`` and ``--position``:
    "contain" (the default) fits the whole picture in the box; "cover"
    fills the box and crops what sticks out, keeping the part `position`
    names: "centre" (the default), "top", "bottom", "left", "right",
    "top-left", "top-right", "bottom-left", "bottom-right", "entropy" (the
    most detail) or "attention" (saturated colour, skin tones, edges).

    `filter` and `linear`, as the command's ``--filter`` and ``--linear``:
    "lanczos3" (the default), "cubic", "linear" or "box" shrink with the
    command's own resampler, the very code it runs, loaded from the
    package's second library, so that the pixels are the command's;
    "library" with the module's resize(). `linear=True` averages in linear
    light.
    """
    box_width, box_height = (operator.index(side) for side in box)
    if box_width < 1 or box_height < 1:
        raise ValueError(f"the box {box_width}x{box_height} must be at least 1 on each side")
    trim, threshold = _trim_rule(trim, threshold)
    if filter not in _FILTERS and filter != "library":
        raise ValueError(f"filter must be one of {', '.join(_FILTERS)} or 'library', not {filter!r}")
    if linear and filter == "library":
        raise ValueError("linear is for the command's own filters: the library averages the stored values")
    if fit not in ("contain", "cover"):
        raise ValueError(f"fit must be 'contain' or 'cover', not {fit!r}")
    if position not in _POSITIONS:
        raise ValueError(f"position must be one of {', '.join(_POSITIONS)}, not {position!r}")
    if position != "centre" and fit != "cover":
        raise ValueError("position is for fit='cover'")
    shrunk_size = cover_box if fit == "cover" else fit_in_box
    orientation = _orientation(image)
    least = None
    if not exact:
        # Twice the thumbnail each way leaves the box filter at least two
        # pixels to average for each it writes. Before a trim the thumbnail's
        # size is not known, and the box stands for it, as in the command.
        width, height = image.size[::-1] if orientation in _SWAPS_SIDES else image.size
        fitted = (box_width, box_height) if trim else shrunk_size(width, height, box_width, box_height)
        least = (2 * fitted[0], 2 * fitted[1])
    pixels = _upright_bitmap(image, least, orientation)
    if pixels.size == 0:
        raise ValueError(f"the image has no pixels: {pixels.shape[1]}x{pixels.shape[0]}")
    keyed = "transparency" in image.info
    opaque = (image.mode in _OPAQUE_MODES and not keyed) or bool((pixels[..., 3] == 255).all())
    height, width = pixels.shape[:2]
    if trim:
        if trim == "borders":
            left, top, width, height = _find_borders(pixels, threshold)
        else:
            left, top, width, height = _trim_lines(pixels, opaque)
        pixels = _keep_rectangle(pixels, left, top, width, height)
    size = shrunk_size(width, height, box_width, box_height)
    if filter != "library" and not _has_resampler():
        filter = "library"
    if filter == "library":
        shrunk = _shrink(pixels, *size, opaque)
    else:
        shrunk = _resample(pixels, *size, opaque, filter, linear)
    if fit == "cover":
        shrunk = _keep_window(shrunk, box_width, box_height, position)
    shrunk = to_image(shrunk)
    if opaque or shrunk.getextrema()[3] == (255, 255):
        shrunk = shrunk.convert("RGB")
    # The result is RGB: a grey or CMYK source's profile would describe
    # other channels than it has, so only an RGB profile goes with it.
    profile = image.info.get("icc_profile")
    if profile and profile[16:20] == b"RGB ":
        shrunk.info["icc_profile"] = profile
    return shrunk
