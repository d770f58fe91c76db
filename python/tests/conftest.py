"""Fixtures of the package's tests: the literal models of the C tests, loaded from the build, as the oracle."""
import ctypes
import os

import numpy
import pytest


class Model:
    """The slow, literal models of both operations, through the C test build's model library."""

    def __init__(self, path):
        self._library = ctypes.CDLL(path)
        self._library.modelResize.argtypes = (ctypes.c_void_p,) + (ctypes.c_uint32,) * 4
        self._library.modelResize.restype = ctypes.c_int32
        self._library.modelCrop.argtypes = (ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32,
                                            ctypes.POINTER(ctypes.c_uint32))
        self._library.modelCrop.restype = ctypes.c_int32

    def resize(self, source, new_width, new_height):
        """The whole buffer after the model's shrink of `source`, an (H, W, 4) uint8 bitmap, which it leaves alone."""
        buffer = numpy.array(source, dtype=numpy.uint8, order="C", copy=True)
        height, width = buffer.shape[:2]
        assert self._library.modelResize(buffer.ctypes.data, new_width, new_height, width, height) == 1
        return buffer

    def crop(self, source):
        """The model's (left, top, width, height) for an (H, W, 4) uint8 bitmap."""
        buffer = numpy.ascontiguousarray(source, dtype=numpy.uint8)
        height, width = buffer.shape[:2]
        rectangle = (ctypes.c_uint32 * 4)()
        assert self._library.modelCrop(buffer.ctypes.data, width, height, rectangle) == 1
        return tuple(rectangle)


@pytest.fixture(scope="session")
def model():
    path = os.environ.get("TESSIK32_MODEL_LIBRARY")
    if not path:
        pytest.skip("TESSIK32_MODEL_LIBRARY, the path of the C build's model library, is not set")
    return Model(path)
