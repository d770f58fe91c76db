"""The Pillow helpers: conversions both ways, and thumbnail as the command's thumb makes it."""
import os
import subprocess

import numpy
import pytest

import tessik32
from bitmaps import LAYOUTS, as_bytes, in_layout, noise

Image = pytest.importorskip("PIL.Image")


@pytest.mark.parametrize("mode, colour, expected", [
    ("RGB", (10, 20, 30), (10, 20, 30, 255)),
    ("RGBA", (1, 2, 3, 4), (1, 2, 3, 4)),
    ("L", 7, (7, 7, 7, 255)),
])
def test_from_image_gives_a_writeable_bitmap_of_rgba_bytes(mode, colour, expected):
    pixels = tessik32.from_image(Image.new(mode, (3, 2), colour))
    assert pixels.shape == (2, 3, 4) and pixels.dtype == numpy.uint8
    assert pixels.flags.c_contiguous and pixels.flags.writeable
    assert (pixels == expected).all()


@pytest.mark.parametrize("layout", LAYOUTS)
def test_to_image_copies_a_shrunk_view(layout):
    pixels = in_layout(noise(numpy.random.default_rng(22), 9, 7), layout)
    result = tessik32.resize(pixels, 4, 3)
    image = tessik32.to_image(result)
    assert image.mode == "RGBA" and image.size == (4, 3)
    numpy.testing.assert_array_equal(numpy.array(image), as_bytes(result))
    pixels[...] = 0
    assert numpy.array(image).any()


# (picture width, height, box, thumbnail size): the rectangle's aspect ratio
# kept, sides rounded to the nearest pixel with halves up and at least 1.
SIZES = [
    (322, 258, (160, 160), (160, 128)),
    (15, 10, (10, 10), (10, 7)),
    (10, 15, (10, 10), (7, 10)),
    (4, 2, (3, 3), (3, 2)),
    (3, 1000, (10, 10), (1, 10)),
    (100, 50, (10, 10), (10, 5)),
    (5, 5, (10, 10), (5, 5)),
]


@pytest.mark.parametrize("width, height, box, size", SIZES)
def test_thumbnail_fits_the_box(width, height, box, size):
    picture = noise(numpy.random.default_rng(23), width, height)
    picture[..., 3] = 255
    thumbnail = tessik32.thumbnail(Image.fromarray(picture), box)
    assert thumbnail.size == size
    assert thumbnail.mode == "RGB"


def commands_thumb(tmp_path, picture, box, trim):
    """The command's thumbnail of the file `picture`, made with the option `trim`, as a numpy array."""
    command = os.environ.get("TESSIK32_COMMAND")
    if not command:
        pytest.skip("TESSIK32_COMMAND, the path of the built tessik32 command, is not set")
    out = tmp_path / "thumb.png"
    subprocess.run([command, "thumb", *trim.split(), str(picture), f"{box[0]}x{box[1]}", str(out)],
                   check=True, timeout=60)
    return numpy.array(Image.open(out))


def framed_photo(rng, width, height):
    """Smooth colours with some grain inside black bands, so that trims and JPEG reductions have work to do."""
    rows, columns = numpy.mgrid[0:height, 0:width]
    picture = numpy.zeros((height, width, 4), numpy.uint8)
    picture[..., 0] = columns * 255 // width
    picture[..., 1] = rows * 255 // height
    picture[..., 2] = rng.integers(0, 40, (height, width))
    picture[..., 3] = 255
    picture[:height // 8] = picture[-height // 8:] = (0, 0, 0, 255)
    return picture


def save_framed_photo(path, rng, translucent, **options):
    """A 520x390 framed photo saved at path: RGB, or RGBA with a patch of random alpha."""
    picture = framed_photo(rng, 520, 390)
    if translucent:
        picture[100:300, 50:400, 3] = rng.integers(0, 256, (200, 350))
    Image.fromarray(picture if translucent else picture[..., :3]).save(path, **options)


# (picture, file, box, the command's trim option, thumbnail()'s trim): PNGs
# are decoded whole; the JPEGs at 1/4 and 1/2, the turned one counted upright.
CASES = [("opaque", "picture.png", (40, 30), "--trim=lines", "lines"),
         ("translucent", "picture.png", (40, 30), "--trim=lines", "lines"),
         ("translucent", "picture.png", (40, 30), "--trim", True),
         ("opaque", "picture.jpg", (60, 50), "--trim=lines", "lines"),
         ("opaque", "picture.jpg", (60, 50), "--trim", "borders"),
         ("turned", "picture.jpg", (100, 60), "--trim", True)]


@pytest.mark.parametrize("kind, name, box, option, trim", CASES,
                         ids=[f"{kind}-{name}{option}" for kind, name, _, option, _ in CASES])
def test_thumbnail_trimmed_matches_the_commands_thumb(tmp_path, kind, name, box, option, trim):
    exif = Image.Exif()
    exif[0x0112] = 6 if kind == "turned" else 1
    save_framed_photo(tmp_path / name, numpy.random.default_rng(24), kind == "translucent", exif=exif)

    theirs = commands_thumb(tmp_path, tmp_path / name, box, option)
    ours = tessik32.thumbnail(Image.open(tmp_path / name), box, trim=trim)

    assert ours.mode == ("RGBA" if kind == "translucent" else "RGB")
    numpy.testing.assert_array_equal(numpy.array(ours), theirs)


# (file, box, filter): JPEGs at the reductions 1/8, 1/4, 1/2 and full size,
# PNGs with and without alpha, each as thumb makes them with no option.
WHOLE = [("picture.jpg", (60, 60), "lanczos3"), ("picture.jpg", (100, 100), "lanczos3"),
         ("picture.jpg", (200, 150), "lanczos3"), ("picture.jpg", (400, 400), "lanczos3"),
         ("picture.jpg", (90, 90), "cubic"), ("picture.png", (77, 77), "lanczos3"),
         ("translucent.png", (130, 40), "lanczos3"), ("translucent.png", (50, 50), "box"),
         ("picture.png", (61, 61), "linear")]


@pytest.mark.parametrize("name, box, filter", WHOLE, ids=[f"{n}-{b[0]}x{b[1]}-{f}" for n, b, f in WHOLE])
def test_thumbnail_gives_the_commands_pixels(tmp_path, name, box, filter):
    save_framed_photo(tmp_path / name, numpy.random.default_rng(31), name == "translucent.png")

    theirs = commands_thumb(tmp_path, tmp_path / name, box, f"--filter {filter}")
    ours = tessik32.thumbnail(Image.open(tmp_path / name), box, filter=filter)

    numpy.testing.assert_array_equal(numpy.array(ours), theirs)


COVERS = [("picture.jpg", (100, 100), "centre"), ("picture.jpg", (64, 120), "entropy"),
          ("picture.png", (120, 50), "attention"), ("translucent.png", (90, 90), "top-right")]


@pytest.mark.parametrize("name, box, position", COVERS, ids=[f"{n}-{b[0]}x{b[1]}-{p}" for n, b, p in COVERS])
def test_thumbnail_covers_the_box_as_the_command_does(tmp_path, name, box, position):
    save_framed_photo(tmp_path / name, numpy.random.default_rng(32), name == "translucent.png")

    theirs = commands_thumb(tmp_path, tmp_path / name, box, f"--fit cover --position {position}")
    ours = tessik32.thumbnail(Image.open(tmp_path / name), box, fit="cover", position=position)

    assert ours.size == box
    numpy.testing.assert_array_equal(numpy.array(ours), theirs)


def test_thumbnail_refuses_an_unknown_filter():
    picture = Image.new("RGB", (20, 20))
    with pytest.raises(ValueError, match="filter must be one of"):
        tessik32.thumbnail(picture, (10, 10), filter="nearest")
    with pytest.raises(ValueError, match="linear is for"):
        tessik32.thumbnail(picture, (10, 10), filter="library", linear=True)
    with pytest.raises(ValueError, match="fit must be"):
        tessik32.thumbnail(picture, (10, 10), fit="fill")
    with pytest.raises(ValueError, match="position is for"):
        tessik32.thumbnail(picture, (10, 10), position="top")


def test_thumbnail_keeps_the_whole_picture_unless_asked_to_trim():
    picture = framed_photo(numpy.random.default_rng(26), 120, 200)
    whole = tessik32.thumbnail(Image.fromarray(picture), (50, 50), filter="library")
    expected = tessik32.resize(picture.copy(), 30, 50)
    numpy.testing.assert_array_equal(numpy.array(whole), expected[..., :3])
    assert tessik32.thumbnail(Image.fromarray(picture), (50, 50), trim="lines").size != whole.size


# (picture's corner, the band's colour, threshold, rows trimmed at the top):
# the band counts while each channel is within the threshold of the corner's.
BORDERS = [((0, 0, 0, 255), (10, 10, 10, 255), None, 20), ((0, 0, 0, 255), (11, 0, 0, 255), None, 10),
           ((0, 0, 0, 255), (1, 0, 0, 255), 0, 10), ((5, 90, 200, 0), (250, 1, 3, 10), None, 20),
           ((5, 90, 200, 0), (250, 1, 3, 11), None, 10)]


@pytest.mark.parametrize("corner, band, threshold, trimmed", BORDERS)
def test_thumbnail_trims_borders_within_the_threshold(corner, band, threshold, trimmed):
    picture = numpy.full((100, 60, 4), 128, numpy.uint8)
    picture[:20] = picture[-20:] = band
    picture[:10] = picture[-10:] = corner
    thumbnail = tessik32.thumbnail(Image.fromarray(picture), (100, 100), trim=True, threshold=threshold)
    assert thumbnail.size == (60, 100 - 2 * trimmed)


def test_thumbnail_refuses_an_unknown_trim_and_a_stray_threshold():
    image = Image.new("RGB", (4, 4))
    with pytest.raises(ValueError, match="trim must be"):
        tessik32.thumbnail(image, (2, 2), trim="edges")
    with pytest.raises(ValueError, match="threshold is for"):
        tessik32.thumbnail(image, (2, 2), trim="lines", threshold=3)


@pytest.mark.parametrize("name", ["picture.jpg", "picture.png"])
def test_thumbnail_keeps_the_icc_profile_and_leaves_the_image_as_it_was(tmp_path, name):
    colour_management = pytest.importorskip("PIL.ImageCms")
    profile = colour_management.ImageCmsProfile(colour_management.createProfile("sRGB")).tobytes()
    Image.fromarray(framed_photo(numpy.random.default_rng(27), 400, 300)[..., :3]).save(
        tmp_path / name, icc_profile=profile)
    image = Image.open(tmp_path / name)

    thumbnail = tessik32.thumbnail(image, (40, 40))

    assert thumbnail.info["icc_profile"] == profile
    assert image.size == (400, 300)
    image.load()
    assert (image.mode, image.size) == ("RGB", (400, 300))
    # Its file still open and its own decoder's state untouched, it loads the whole picture.
    numpy.testing.assert_array_equal(numpy.array(image), numpy.array(Image.open(tmp_path / name)))


def test_thumbnail_turns_the_picture_upright_first(tmp_path):
    # Orientation 6: the stored pixels are to be turned a quarter clockwise.
    stored = noise(numpy.random.default_rng(25), 30, 20)
    stored[..., 3] = 255
    exif = Image.Exif()
    exif[0x0112] = 6
    Image.fromarray(stored).save(tmp_path / "turned.png", exif=exif)

    thumbnail = tessik32.thumbnail(Image.open(tmp_path / "turned.png"), (10, 10))

    upright = tessik32.thumbnail(Image.fromarray(numpy.rot90(stored, -1)), (10, 10))
    assert thumbnail.size == (7, 10)
    numpy.testing.assert_array_equal(numpy.array(thumbnail), numpy.array(upright))


def grey_ramp(width, height, bits):
    """A grey ramp across, with a few pixels of the key colour 0 for tRNS."""
    top = (1 << bits) - 1
    ramp = numpy.tile(numpy.arange(width) * top // (width - 1), (height, 1))
    return ramp.astype(numpy.uint16 if bits == 16 else numpy.uint8)


def test_thumbnail_scales_16_bit_grey_as_the_command_does(tmp_path):
    samples = grey_ramp(120, 80, 16)
    Image.fromarray(samples.astype(numpy.int32)).save(tmp_path / "grey16.png")
    assert Image.open(tmp_path / "grey16.png").mode in ("I", "I;16")

    ours = numpy.array(tessik32.thumbnail(Image.open(tmp_path / "grey16.png"), (60, 60)))

    # A ramp from black to white stays one, not all but white.
    assert ours.shape == (40, 60, 3)
    assert ours[:, :5].max() < 25 and ours[:, -5:].min() > 230
    numpy.testing.assert_array_equal(ours, commands_thumb(tmp_path, tmp_path / "grey16.png", (60, 60), "--no-rotate"))


@pytest.mark.parametrize("mode", ["L", "RGB", "I;16"])
def test_thumbnail_keeps_a_colour_key_as_alpha(tmp_path, mode):
    ramp = grey_ramp(90, 60, 16 if mode == "I;16" else 8)
    ramp[10:50, 20:70] = 0
    if mode == "RGB":
        picture = Image.fromarray(numpy.repeat(ramp[..., None], 3, axis=2))
    else:
        # Pillow writes 16-bit grey, with its key, from mode I.
        picture = Image.fromarray(ramp.astype(numpy.int32) if mode == "I;16" else ramp)
    picture.save(tmp_path / "keyed.png", transparency=0 if mode != "RGB" else (0, 0, 0))

    ours = tessik32.thumbnail(Image.open(tmp_path / "keyed.png"), (45, 45))

    assert ours.mode == "RGBA"
    alpha = numpy.array(ours)[..., 3]
    # The filter reaches 3 pixels across the key's edges.
    assert alpha[8:22, 13:32].max() == 0 and alpha[:, 39:].min() == 255
    numpy.testing.assert_array_equal(numpy.array(ours),
                                     commands_thumb(tmp_path, tmp_path / "keyed.png", (45, 45), "--no-rotate"))


def icc_header(colour_space):
    """The 128-byte header of an ICC display profile for `colour_space`, with no tags: all the thumbnail reads."""
    header = bytearray(128)
    header[0:4] = (128).to_bytes(4, "big")
    header[12:16] = b"mntr"
    header[16:20] = colour_space
    header[20:24] = b"XYZ "
    header[36:40] = b"acsp"
    return bytes(header)


@pytest.mark.parametrize("mode, colour_space, kept", [("L", b"GRAY", False), ("CMYK", b"CMYK", False),
                                                       ("RGB", b"RGB ", True)])
def test_thumbnail_keeps_a_profile_only_for_rgb(mode, colour_space, kept):
    picture = Image.new(mode, (80, 60))
    picture.info["icc_profile"] = icc_header(colour_space)

    thumbnail = tessik32.thumbnail(picture, (40, 40))

    assert thumbnail.mode == "RGB"
    assert ("icc_profile" in thumbnail.info) == kept
