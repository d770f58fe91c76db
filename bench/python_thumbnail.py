#!/usr/bin/env python3
"""python_thumbnail.py: times the Python package's thumbnail() against Pillow's own Image.thumbnail on a 12-megapixel JPEG.

Both run in this process on the same file, each from Image.open to the
finished thumbnail, interleaved repetition by repetition with the order
turning, and medians are compared: of wall time, and of the process's CPU
time, which other programs on a busy machine disturb less. The picture is drawn once, photo-like
(smooth shapes and grain), as a 4000x3000 JPEG at quality 90 with an sRGB
ICC profile. Figures are printed, never judged pass or fail by a test.

Usage: PYTHONPATH=python TESSIK32_LIBRARY=build/release/libtessik32.so.1 \\
       python3 bench/python_thumbnail.py [--repetitions N] [--picture FILE]
"""
import argparse
import os
import statistics
import time

import numpy
from PIL import Image, ImageCms

import tessik32

BOXES = [(128, 128), (200, 200), (256, 256), (320, 320), (400, 400), (1024, 1024)]


def draw_picture(path, width=4000, height=3000):
    """A photo-like picture: smooth colour fields, a horizon, and grain, so the JPEG is as large as a photo's."""
    rows, columns = numpy.mgrid[0:height, 0:width].astype(numpy.float32)
    red = 128 + 100 * numpy.sin(columns / 300) * numpy.cos(rows / 200)
    green = 128 + 100 * numpy.cos(columns / 170 + rows / 400)
    blue = numpy.where(rows < height * 0.45, 230 - rows / height * 80, 60 + rows / height * 90)
    picture = numpy.stack([red, green, blue], axis=-1)
    picture += numpy.random.default_rng(12).normal(0, 8, picture.shape)
    profile = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
    Image.fromarray(numpy.clip(picture, 0, 255).astype(numpy.uint8)).save(path, quality=90, icc_profile=profile)


def pillow_thumbnail(path, box):
    image = Image.open(path)
    image.thumbnail(box)
    return image


def tessik32_thumbnail(path, box):
    return tessik32.thumbnail(Image.open(path), box)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repetitions", type=int, default=15)
    parser.add_argument("--picture", default="build/bench-python/photo-12mp.jpg")
    options = parser.parse_args()
    if not os.path.exists(options.picture):
        os.makedirs(os.path.dirname(options.picture) or ".", exist_ok=True)
        draw_picture(options.picture)
    with Image.open(options.picture) as image:
        print(f"{options.picture}: {image.size[0]}x{image.size[1]} JPEG, {os.path.getsize(options.picture)} bytes; "
              f"module {tessik32.load()}; median of {options.repetitions} interleaved repetitions")

    ways = [("Image.thumbnail", pillow_thumbnail), ("tessik32.thumbnail", tessik32_thumbnail)]
    print(f"{'box':>10}  {'Image.thumbnail':>22}  {'tessik32.thumbnail':>22}  {'ratio':>12}  sizes")
    print(f"{'':>10}  {'wall, CPU (ms)':>22}  {'wall, CPU (ms)':>22}  {'wall, CPU':>12}")
    for box in BOXES:
        walls = {name: [] for name, _ in ways}
        cpus = {name: [] for name, _ in ways}
        for repetition in range(options.repetitions):
            order = ways if repetition % 2 == 0 else ways[::-1]
            for name, way in order:
                wall, cpu = time.perf_counter(), time.process_time()
                way(options.picture, box)
                walls[name].append(time.perf_counter() - wall)
                cpus[name].append(time.process_time() - cpu)
        wall_ratio = statistics.median(walls["tessik32.thumbnail"]) / statistics.median(walls["Image.thumbnail"])
        cpu_ratio = statistics.median(cpus["tessik32.thumbnail"]) / statistics.median(cpus["Image.thumbnail"])
        figures = {name: f"{statistics.median(walls[name]) * 1000:.1f}, {statistics.median(cpus[name]) * 1000:.1f}"
                   for name, _ in ways}
        sizes = f"{pillow_thumbnail(options.picture, box).size} {tessik32_thumbnail(options.picture, box).size}"
        print(f"{box[0]:>4}x{box[1]:<5}  {figures['Image.thumbnail']:>22}  {figures['tessik32.thumbnail']:>22}  "
              f"{wall_ratio:>5.3f}, {cpu_ratio:.3f}  {sizes}")


if __name__ == "__main__":
    main()
