"""crop and resize on numpy arrays: results held against the literal models, the returned view, and fixtures."""
import numpy
import pytest

import tessik32
from bitmaps import LAYOUTS, as_bytes, in_layout, letterboxed, noise

# Sizes past 1,062 pixels, where a truncated step would give a pass fewer
# outputs than its target, and a step truncated to 0: (width, height, new
# width, new height).
WIDE_AND_TALL = [
    (3000, 2, 1000, 1),
    (1063, 3, 1035, 2),
    (2, 3000, 1, 1000),
    (2049, 2, 1, 1),
    (4097, 1, 3, 1),
]


def generated_shrinks(rng, count):
    for _ in range(count):
        width, height = (int(side) for side in rng.integers(1, 49, size=2))
        yield width, height, int(rng.integers(1, width + 1)), int(rng.integers(1, height + 1))
    yield from WIDE_AND_TALL


@pytest.mark.parametrize("layout", LAYOUTS)
def test_resize_rewrites_the_whole_buffer_as_the_model_does(model, layout):
    rng = numpy.random.default_rng(15)
    for width, height, new_width, new_height in generated_shrinks(rng, 400):
        source = noise(rng, width, height)
        expected = model.resize(source, new_width, new_height)
        pixels = in_layout(source, layout)

        result = tessik32.resize(pixels, new_width, new_height)

        case = f"{width}x{height} -> {new_width}x{new_height}"
        numpy.testing.assert_array_equal(as_bytes(pixels), expected, err_msg=case)
        numpy.testing.assert_array_equal(as_bytes(pixels)[..., 3], source[..., 3], err_msg=case)
        numpy.testing.assert_array_equal(as_bytes(result), expected[:new_height, :new_width], err_msg=case)


@pytest.mark.parametrize("layout", LAYOUTS)
def test_crop_reports_the_models_rectangle_and_writes_nothing(model, layout):
    rng = numpy.random.default_rng(16)
    for _ in range(600):
        width, height = (int(side) for side in rng.integers(1, 41, size=2))
        source = letterboxed(rng, width, height) if rng.random() < 0.9 else noise(rng, width, height)
        pixels = in_layout(source, layout)

        found = tessik32.crop(pixels)

        assert found == model.crop(source), f"{width}x{height}"
        assert all(type(value) is int for value in found)
        numpy.testing.assert_array_equal(as_bytes(pixels), source)


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("width, height, new_width, new_height", [(7, 5, 3, 2), (6, 4, 6, 1), (5, 6, 1, 6)])
def test_resize_returns_the_target_corner_as_a_view_at_the_row_stride(layout, width, height, new_width, new_height):
    pixels = in_layout(noise(numpy.random.default_rng(17), width, height), layout)

    result = tessik32.resize(pixels, new_width, new_height)

    assert result.shape == (new_height, new_width) + pixels.shape[2:]
    assert result.dtype == pixels.dtype
    assert result.strides == pixels.strides
    assert result.ctypes.data == pixels.ctypes.data
    # Target pixel (y, x) is element y * width + x of the buffer.
    flat = pixels.reshape((width * height,) + pixels.shape[2:])
    for y in range(new_height):
        for x in range(new_width):
            numpy.testing.assert_array_equal(result[y, x], flat[y * width + x])
    result[new_height - 1, new_width - 1] = 0
    assert not pixels[new_height - 1, new_width - 1].any()


@pytest.mark.parametrize("layout", LAYOUTS)
def test_a_row_of_four_shrunk_to_two_averages_the_first_pair(layout):
    # Step 768: a b c d becomes avg(a, b) c d d, averages truncated, each
    # pixel keeping its own byte 3.
    row = numpy.array([[[10, 20, 30, 1], [21, 40, 61, 2], [100, 110, 120, 3], [200, 210, 220, 4]]], numpy.uint8)
    pixels = in_layout(row, layout)

    result = tessik32.resize(pixels, 2, 1)

    expected = [[[15, 30, 45, 1], [100, 110, 120, 2], [200, 210, 220, 3], [200, 210, 220, 4]]]
    numpy.testing.assert_array_equal(as_bytes(pixels), expected)
    numpy.testing.assert_array_equal(as_bytes(result), [expected[0][:2]])


@pytest.mark.parametrize("layout", LAYOUTS)
def test_crop_finds_the_picture_inside_black_bands(layout):
    # Black columns 0 and 1 and black rows 0 to 4 around a picture. Each band
    # keeps its innermost line, so the rectangle starts at column 1 and is 7
    # wide; rows are trimmed only while it is taller than 3 * 7 // 4 = 5, which
    # stops the top at row 3, inside the band.
    bitmap = numpy.zeros((8, 8, 4), numpy.uint8)
    bitmap[5:, 2:] = numpy.random.default_rng(18).integers(1, 256, size=(3, 6, 4))
    found = tessik32.crop(in_layout(bitmap, layout))
    assert found == (1, 3, 7, 5)


def test_crop_reads_a_read_only_array():
    pixels = numpy.zeros((3, 5), numpy.uint32)
    pixels[1, 1:4] = 7
    pixels.setflags(write=False)
    assert tessik32.crop(pixels) == (0, 0, 5, 3)
