"""crop_and_shrink.py: finds a picture inside black bands, then shrinks the whole frame in place."""
import numpy
import tessik32

# A 640x480 frame, 4 bytes a pixel: black bands around a 400x300 gradient.
frame = numpy.zeros((480, 640, 4), numpy.uint8)
rows, columns = numpy.mgrid[0:300, 0:400]
frame[90:390, 120:520, 0] = columns * 255 // 399
frame[90:390, 120:520, 1] = rows * 255 // 299
frame[..., 3] = 255

left, top, width, height = tessik32.crop(frame)
print(f"picture found: {width}x{height} at ({left}, {top})")

small = tessik32.resize(frame, 160, 120)  # the frame's own memory, no copy
print(f"shrunk: shape {small.shape}, row stride {small.strides[0]} bytes, the frame's own memory: "
      f"{numpy.shares_memory(small, frame)}")
