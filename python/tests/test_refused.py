"""Refused inputs: each raises before the module is called and leaves every byte as it was."""
import subprocess
import sys
import textwrap

import numpy
import pytest

import tessik32


def owned(shape, dtype="=u4"):
    """A bitmap-sized block of random memory; the case passes it, or a view of it."""
    rng = numpy.random.default_rng(19)
    return numpy.ascontiguousarray(rng.integers(0, 256, size=shape).astype(dtype))


def whole(shape, dtype="=u4"):
    memory = owned(shape, dtype)
    return memory, memory


def view(shape, dtype, take):
    memory = owned(shape, dtype)
    return memory, take(memory)


def fortran_order():
    memory = numpy.asfortranarray(owned((5, 6)))
    return memory, memory


def too_many_rows():
    # A view that claims 2^32 + 1 rows of one pixel over a single pixel: its
    # height would reach the module as 1 if nothing caught it.
    memory = owned((1, 1))
    return memory, numpy.lib.stride_tricks.as_strided(memory, shape=(2**32 + 1, 1), strides=(4, 4))


def misaligned():
    memory = owned((5 * 6 * 4 + 1,), numpy.uint8)
    return memory, memory[1:].reshape(5, 6, 4)


def read_only():
    memory = owned((5, 6))
    memory.setflags(write=False)
    return memory, memory


# (case, () -> (memory, pixels), exception, words the message must hold)
NOT_BITMAPS = [
    ("a list", lambda: (None, [[1, 2], [3, 4]]), TypeError, "numpy.ndarray"),
    ("float bytes", lambda: whole((5, 6, 4), numpy.float32), ValueError, "dtype"),
    ("uint8 without a pixel axis", lambda: whole((5, 6), numpy.uint8), ValueError, "shape"),
    ("three bytes a pixel", lambda: whole((5, 6, 3), numpy.uint8), ValueError, "shape"),
    ("uint32 with a pixel axis", lambda: whole((5, 6, 4)), ValueError, "shape"),
    ("int32 words", lambda: whole((5, 6), numpy.int32), ValueError, "dtype"),
    ("byte-swapped words", lambda: whole((5, 6), numpy.dtype("=u4").newbyteorder()), ValueError, "byte order"),
    ("one dimension", lambda: whole((30,)), ValueError, "shape"),
    ("a band of columns", lambda: view((5, 6, 4), numpy.uint8, lambda a: a[:, 1:5]), ValueError, "contiguous"),
    ("every other column", lambda: view((5, 6), "=u4", lambda a: a[:, ::2]), ValueError, "contiguous"),
    ("rows reversed", lambda: view((5, 6), "=u4", lambda a: a[::-1]), ValueError, "contiguous"),
    ("transposed", lambda: view((5, 6), "=u4", lambda a: a.T), ValueError, "contiguous"),
    ("Fortran order", fortran_order, ValueError, "contiguous"),
    ("misaligned bytes", misaligned, ValueError, "address"),
    ("2^32 + 1 rows", too_many_rows, ValueError, "larger than the module takes"),
]

# Refused for their sizes: no pixels at all.
EMPTY = [
    ("no rows", lambda: whole((0, 6, 4), numpy.uint8), ValueError, "6x0"),
    ("no columns", lambda: whole((5, 0)), ValueError, "0x5"),
]

# (case, target width, target height, exception) for a 6 x 5 bitmap.
REFUSED_TARGETS = [
    ("zero width", 0, 1, ValueError),
    ("zero height", 1, 0, ValueError),
    ("wider", 7, 5, ValueError),
    ("taller", 6, 6, ValueError),
    ("negative", -1, 1, ValueError),
    ("2^32 + 1, which 32 bits would wrap to 1", 2**32 + 1, 1, ValueError),
    ("a float", 2.0, 1, TypeError),
]


def ids(cases):
    return [case[0] for case in cases]


def assert_refused(call, make, exception, words):
    memory, pixels = make()
    before = None if memory is None else memory.copy()
    with pytest.raises(exception, match=words):
        call(pixels)
    if memory is not None:
        assert memory.tobytes() == before.tobytes()


@pytest.mark.parametrize("case, make, exception, words", NOT_BITMAPS + EMPTY, ids=ids(NOT_BITMAPS + EMPTY))
def test_crop_refuses_what_is_not_a_bitmap(case, make, exception, words):
    assert_refused(tessik32.crop, make, exception, words)


@pytest.mark.parametrize("case, make, exception, words",
                         NOT_BITMAPS + EMPTY + [("read-only", read_only, ValueError, "read-only")],
                         ids=ids(NOT_BITMAPS + EMPTY) + ["read-only"])
def test_resize_refuses_what_is_not_a_writeable_bitmap(case, make, exception, words):
    assert_refused(lambda pixels: tessik32.resize(pixels, 1, 1), make, exception, words)


@pytest.mark.parametrize("case, new_width, new_height, exception", REFUSED_TARGETS, ids=ids(REFUSED_TARGETS))
@pytest.mark.parametrize("dtype, shape", [("=u4", (5, 6)), (numpy.uint8, (5, 6, 4))], ids=["words", "bytes"])
def test_resize_refuses_targets_the_module_refuses(case, new_width, new_height, exception, dtype, shape):
    memory = owned(shape, dtype)
    assert_refused(lambda pixels: tessik32.resize(pixels, new_width, new_height), lambda: (memory, memory),
                   exception, "")


# The resize's only memory is its scratch block, a few dozen bytes per target
# column. Limiting the address space of a child process to a little more than
# it uses makes the heap refuse that block for a wide target: the module
# returns 0 for arguments it accepts, which the package reports as MemoryError.
OUT_OF_MEMORY = textwrap.dedent("""
    import resource
    import numpy
    import tessik32

    width = 8_000_000  # a scratch block of about 100 MB or more, against 32 MiB to spare
    pixels = numpy.random.default_rng(20).integers(0, 2**32, size=(1, width), dtype=numpy.uint32)
    before = pixels.copy()
    small = numpy.arange(64, dtype=numpy.uint32).reshape(8, 8)
    tessik32.crop(small)  # loads the module while the address space is free

    with open("/proc/self/status") as status:
        in_use = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
    resource.setrlimit(resource.RLIMIT_AS, (in_use + 32 * 2**20, resource.RLIM_INFINITY))
    try:
        tessik32.resize(pixels, width - 1, 1)
    except MemoryError as error:
        print("MemoryError:", error)
    assert numpy.array_equal(pixels, before), "the bitmap changed"
    assert tessik32.resize(small, 4, 4).shape == (4, 4), "a small shrink failed under the same limit"
    print("bitmap unchanged")
""")


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="limits the address space through Linux's /proc")
def test_a_refused_scratch_block_raises_memory_error_with_the_bitmap_unchanged():
    child = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY], capture_output=True, text=True, timeout=120)
    assert child.returncode == 0, child.stderr
    assert "MemoryError: the module could not take the scratch memory" in child.stdout
    assert "bitmap unchanged" in child.stdout
