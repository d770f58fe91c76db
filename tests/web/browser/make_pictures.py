"""make_pictures.py: writes the page test's three photos into the folder given: a JPEG tagged to be turned, a PNG with transparency, a picture inside black bands."""
import sys
from pathlib import Path

import numpy
from PIL import Image

folder = Path(sys.argv[1])
folder.mkdir(parents=True, exist_ok=True)
rows, columns = numpy.mgrid[0:200, 0:300]

# Stored 300x200 with a red block at its top-left corner; orientation 6 says
# the camera was turned a quarter clockwise, so upright it stands 200x300 with
# the block at the top-right.
stored = numpy.stack([columns * 255 // 299, rows * 255 // 199, numpy.full_like(rows, 96)], axis=2).astype(numpy.uint8)
stored[:40, :60] = (230, 20, 20)
exif = Image.Exif()
exif[0x0112] = 6
Image.fromarray(stored).save(folder / "turned.jpg", quality=90, exif=exif.tobytes())

# A disc on a transparent ground, its rim half transparent.
rows, columns = numpy.mgrid[0:180, 0:240]
distance = numpy.hypot(rows - 90, columns - 120)
rgba = numpy.zeros((180, 240, 4), numpy.uint8)
rgba[..., 0] = columns * 255 // 239
rgba[..., 1] = 40
rgba[..., 2] = rows * 255 // 179
rgba[..., 3] = numpy.where(distance < 70, 255, numpy.where(distance < 85, 128, 0))
Image.fromarray(rgba, "RGBA").save(folder / "transparent.png")

# A 200x250 picture inside black bands in a 400x300 frame.
rows, columns = numpy.mgrid[0:250, 0:200]
frame = numpy.zeros((300, 400, 3), numpy.uint8)
frame[25:275, 100:300] = numpy.stack([columns + 30, rows, 255 - rows], axis=2)
Image.fromarray(frame).save(folder / "letterboxed.png")
