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


@pytest.mark.parametrize("translucent", [False, True], ids=["opaque", "translucent"])
def test_thumbnail_matches_the_commands_thumb(tmp_path, translucent):
    command = os.environ.get("TESSIK32_COMMAND")
    if not command:
        pytest.skip("TESSIK32_COMMAND, the path of the built tessik32 command, is not set")
    rng = numpy.random.default_rng(24)
    picture = numpy.zeros((90, 140, 4), numpy.uint8)
    picture[..., 3] = 255
    picture[12:80, 20:121] = noise(rng, 101, 68)
    if not translucent:
        picture[..., 3] = 255
    Image.fromarray(picture).save(tmp_path / "picture.png")

    subprocess.run([command, "thumb", str(tmp_path / "picture.png"), "40x30", str(tmp_path / "thumb.png")],
                   check=True, timeout=60)
    theirs = Image.open(tmp_path / "thumb.png")
    ours = tessik32.thumbnail(Image.open(tmp_path / "picture.png"), (40, 30))

    assert ours.mode == theirs.mode == ("RGBA" if translucent else "RGB")
    assert ours.size == theirs.size
    numpy.testing.assert_array_equal(numpy.array(ours), numpy.array(theirs))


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
