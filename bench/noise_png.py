#!/usr/bin/env python3
"""noise_png.py: writes the benchmark's hardest PNG: 6000x4000 RGB noise, blurred, saved by Pillow at compression level 6.

Usage: noise_png.py OUTPUT. Run by scripts/bench-thumbs with Debian's Python
and its Pillow. Blurred noise leaves zlib little to find, so most of the
decoding time goes to inflating (about 25 MB of image data) and to the Paeth
filter Pillow picks for nearly every row; the seed keeps the file the same
from run to run.
"""
import random
import sys

from PIL import Image, ImageFilter

WIDTH, HEIGHT = 6000, 4000


def main():
    noise = random.Random(20261215).randbytes(WIDTH * HEIGHT * 3)
    picture = Image.frombytes("RGB", (WIDTH, HEIGHT), noise).filter(ImageFilter.GaussianBlur(2.5))
    picture.save(sys.argv[1], compress_level=6)


if __name__ == "__main__":
    main()
