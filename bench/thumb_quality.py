#!/usr/bin/env python3
"""thumb_quality.py: how close tessik32 thumb's and vipsthumbnail's pictures come to a float64 Lanczos3 reference, where dots land, and how much a zone plate aliases.

Run by scripts/bench-thumbs after the timings. Every program gets the same
decoded picture, written as a PNG, so that only the resampling differs; then
each reads JPEG and WebP files itself, so that its decoder's reduction counts
too. The reference is a Lanczos3 filter in float64 over the whole picture
(decoded whole by Pillow for the files), with output pixel x covering the
source's [x * s, (x + 1) * s). Figures are printed, never judged pass or
fail by a test.
"""
import argparse
import os
import statistics
import subprocess
import tempfile

import numpy
from PIL import Image
from scipy import ndimage, sparse


def lanczos3(x):
    x = numpy.asarray(x, dtype=numpy.float64)
    return numpy.where(numpy.abs(x) < 3, numpy.sinc(x) * numpy.sinc(x / 3), 0.0)


def weights(source, target):
    """The target x source matrix of Lanczos3 weights, renormalised at the edges."""
    scale = source / target
    centres = (numpy.arange(target) + 0.5) * scale
    samples = numpy.arange(source) + 0.5
    rows, columns, values = [], [], []
    for output, centre in enumerate(centres):
        reach = numpy.arange(max(int(centre - 3 * scale) - 1, 0), min(int(centre + 3 * scale) + 2, source))
        taps = lanczos3((samples[reach] - centre) / scale)
        rows += [output] * len(reach)
        columns += list(reach)
        values += list(taps / taps.sum())
    return sparse.csr_matrix((values, (rows, columns)), shape=(target, source))


def reference(picture, width, height):
    """The float64 Lanczos3 shrink of an RGB picture (values 0 to 255) to width x height."""
    across = weights(picture.shape[1], width)
    down = weights(picture.shape[0], height)
    channels = []
    for channel in range(picture.shape[2]):
        plane = picture[..., channel].astype(numpy.float64)
        channels.append(down @ (across @ plane.T).T)
    return numpy.clip(numpy.stack(channels, axis=2), 0, 255)


def psnr(made, ideal):
    error = numpy.mean((made.astype(numpy.float64) - ideal) ** 2)
    return 99.0 if error == 0 else 10 * numpy.log10(255.0 ** 2 / error)


def ssim(made, ideal):
    """SSIM of the luma, with the usual Gaussian window of sigma 1.5."""
    luma = numpy.array([0.299, 0.587, 0.114])
    a = made.astype(numpy.float64) @ luma
    b = ideal @ luma
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    blur = lambda v: ndimage.gaussian_filter(v, 1.5, truncate=3.5)
    mean_a, mean_b = blur(a), blur(b)
    var_a = blur(a * a) - mean_a ** 2
    var_b = blur(b * b) - mean_b ** 2
    cov = blur(a * b) - mean_a * mean_b
    index = ((2 * mean_a * mean_b + c1) * (2 * cov + c2)) / ((mean_a ** 2 + mean_b ** 2 + c1) * (var_a + var_b + c2))
    return float(index.mean())


def dot_grid(width, height, spacing, radius):
    picture = numpy.zeros((height, width, 3), numpy.uint8)
    centres = []
    for y in range(spacing // 2, height - radius, spacing):
        for x in range(spacing // 2 + spacing // 3, width - radius, spacing):
            picture[y - radius:y + radius + 1, x - radius:x + radius + 1] = 255
            centres.append((x, y))
    return picture, centres


def worst_dot(made, centres, source_size):
    """The largest distance, in output pixels, of a dot's centre of mass from where it belongs."""
    height, width = made.shape[:2]
    scale_x, scale_y = source_size[0] / width, source_size[1] / height
    grey = made.astype(numpy.float64).mean(axis=2)
    worst = 0.0
    for x, y in centres:
        want_x, want_y = (x + 0.5) / scale_x - 0.5, (y + 0.5) / scale_y - 0.5
        left, top = max(int(want_x) - 2, 0), max(int(want_y) - 2, 0)
        window = grey[top:int(want_y) + 4, left:int(want_x) + 4]
        if window.sum() == 0:
            return float("inf")
        ys, xs = numpy.mgrid[top:top + window.shape[0], left:left + window.shape[1]]
        got_x, got_y = (window * xs).sum() / window.sum(), (window * ys).sum() / window.sum()
        worst = max(worst, abs(got_x - want_x), abs(got_y - want_y))
    return worst


def zone_plate(side):
    """cos(pi r^2 / side): the frequency grows with the radius to 1/2 cycle a pixel at the middle of each edge."""
    ys, xs = numpy.mgrid[0:side, 0:side] + 0.5 - side / 2
    value = 127.5 + 127.5 * numpy.cos(numpy.pi * (xs ** 2 + ys ** 2) / side)
    return numpy.repeat(numpy.round(value).astype(numpy.uint8)[..., None], 3, axis=2)


def aliasing(made, side):
    """RMS of the output where the plate's frequency is past 1.2 x the output's Nyquist limit: ideally flat grey, so all that shows there is aliasing."""
    out = made.shape[0]
    scale = side / out
    ys, xs = numpy.mgrid[0:out, 0:out] + 0.5
    radius = numpy.hypot(xs * scale - side / 2, ys * scale - side / 2)
    frequency = radius / side  # cycles per source pixel
    region = frequency > 1.2 * 0.5 / scale
    values = made.astype(numpy.float64).mean(axis=2)[region]
    return float(numpy.sqrt(numpy.mean((values - 127.5) ** 2)))


def thumbnails(programs, source, box, folder):
    """Each program's thumbnail of the picture file `source` into a box x box box, as arrays."""
    made = {}
    for label, command in programs.items():
        out = os.path.join(folder, label.replace(" ", "_") + ".png")
        subprocess.run(command(source, box, out), check=True, stdout=subprocess.DEVNULL)
        made[label] = numpy.array(Image.open(out).convert("RGB"))
    return made


def from_files(programs, pictures, folder):
    """Each program's thumbnails of JPEG and lossy WebP files, read by its own decoder, against the whole picture's."""
    files = [os.path.join(pictures, name) for name in ("photo.jpg", "12mp.webp")]
    # The photo and the zone plate as WebPs too, written by Pillow's libwebp.
    for name, picture in (("photo.png", None), ("plate", zone_plate(2000))):
        path = os.path.join(pictures, name)
        if picture is None and not os.path.exists(path):
            continue
        source = Image.open(path) if picture is None else Image.fromarray(picture)
        files.append(os.path.join(folder, name.split(".")[0] + ".webp"))
        source.convert("RGB").save(files[-1], quality=90)
    print("| file, read by each program | box | " + " | ".join(f"{label} PSNR, SSIM" for label in programs) + " |")
    print("|---|---|" + "---|" * len(programs))
    for path in (path for path in files if os.path.exists(path)):
        picture = numpy.array(Image.open(path).convert("RGB"))
        for box in (100, 200, 400):
            cells = []
            for result in thumbnails(programs, path, box, folder).values():
                ideal = reference(picture, result.shape[1], result.shape[0])
                cells.append(f"{psnr(result, ideal):.1f} dB, {ssim(result, ideal):.4f}")
            print(f"| {os.path.basename(path)} | {box} | " + " | ".join(cells) + " |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tessik32", required=True)
    parser.add_argument("--pictures", required=True)
    parser.add_argument("--tessik32-option", action="append", default=[], help="an option for tessik32 thumb")
    options = parser.parse_args()
    tool = os.path.abspath(options.tessik32)
    programs = {
        "tessik32 thumb": lambda source, box, out: [tool, "thumb", *options.tessik32_option, source, str(box), out],
        "vipsthumbnail": lambda source, box, out: ["vipsthumbnail", source, "-s", str(box), "-o", out],
    }
    folder = tempfile.mkdtemp(prefix="tessik32-quality-")
    pictures = os.path.abspath(options.pictures)

    # The photos, decoded once; crops give other sizes and ratios.
    photos = {}
    for name in ("photo.png", "phone.jpg", "frame.png", "noise.png"):
        path = os.path.join(pictures, name)
        if os.path.exists(path):
            photos[name] = numpy.array(Image.open(path).convert("RGB"))
    if "photo.png" in photos:
        photos["photo.png, 1999x1333 of it"] = photos["photo.png"][1000:2333, 2000:3999]
        photos["photo.png, 1063x1000 of it"] = photos["photo.png"][:1000, :1063]
    scores = {label: ([], []) for label in programs}
    print("| picture | box | " + " | ".join(f"{label} PSNR, SSIM" for label in programs) + " |")
    print("|---|---|" + "---|" * len(programs))
    for name, picture in photos.items():
        source = os.path.join(folder, "source.png")
        Image.fromarray(picture).save(source, compress_level=1)
        for box in (100, 200, 400, 1000):
            if box >= max(picture.shape[:2]):
                continue
            made = thumbnails(programs, source, box, folder)
            cells = []
            for label, result in made.items():
                ideal = reference(picture, result.shape[1], result.shape[0])
                scores[label][0].append(psnr(result, ideal))
                scores[label][1].append(ssim(result, ideal))
                cells.append(f"{scores[label][0][-1]:.1f} dB, {scores[label][1][-1]:.4f}")
            print(f"| {name} | {box} | " + " | ".join(cells) + " |")
    print()
    print("| median over the cases above | PSNR | SSIM |")
    print("|---|---|---|")
    for label, (psnrs, ssims) in scores.items():
        print(f"| {label} | {statistics.median(psnrs):.1f} dB | {statistics.median(ssims):.4f} |")

    print()
    print("| pattern | box | " + " | ".join(programs) + " |")
    print("|---|---|" + "---|" * len(programs))
    grid, centres = dot_grid(6000, 4000, 250, 6)
    # (file, picture, boxes, what is measured on each thumbnail, the row's name)
    patterns = [("dots.png", grid, (100, 267, 400, 1000),
                 lambda result: f"{worst_dot(result, centres, (6000, 4000)):.3f} px",
                 "dot grid 6000x4000, the worst dot's distance"),
                ("plate.png", zone_plate(2000), (200, 500, 1000, 1900),
                 lambda result: f"{aliasing(result, 2000):.2f}", "zone plate 2000x2000, RMS aliasing")]
    for file_name, pattern, boxes, measure, description in patterns:
        source = os.path.join(folder, file_name)
        Image.fromarray(pattern).save(source, compress_level=1)
        for box in boxes:
            cells = [measure(result) for result in thumbnails(programs, source, box, folder).values()]
            print(f"| {description} | {box} | " + " | ".join(cells) + " |")

    print()
    from_files(programs, pictures, folder)

if __name__ == "__main__":
    main()
