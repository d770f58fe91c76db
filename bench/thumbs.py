#!/usr/bin/env python3
"""thumbs.py: times tessik32 thumb side by side with vipsthumbnail and ImageMagick on the same pictures, with each one's peak memory.

Run by scripts/bench-thumbs, which builds the programs and writes the pictures.
Every command runs as its own process, started by a small C++ program
(bench/spawn_peak.cpp) that times it from the fork to the wait and reads its
peak resident memory from the kernel's account of the finished process
(wait4's ru_maxrss, which includes whatever children it waited for). Started
from Python itself, every program would report at least Python's own peak,
which Linux carries across exec. The repetitions are interleaved, one of every command
after another, and medians are compared, so that a load that comes and goes
on the machine touches every tool alike; the order within a round turns
with each repetition. Figures are printed, never judged
pass or fail by a test.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile


def run(spawner, arguments):
    """Runs one command through the spawner; returns its wall seconds and peak resident kilobytes."""
    # Whatever the previous programs left unwritten goes to disk first,
    # untimed: otherwise a program that flushes its output (as tessik32 does,
    # before it renames the file into place) would wait for the files the
    # programs before it wrote and never flushed.
    os.sync()
    finished = subprocess.run([spawner] + arguments, stdout=subprocess.PIPE, check=False)
    if finished.returncode != 0:
        raise SystemExit("failed: " + " ".join(arguments))
    seconds, kilobytes = finished.stdout.split()
    return float(seconds), int(kilobytes)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tessik32", required=True)
    parser.add_argument("--decoder", required=True, help="the TurboJPEG timing program")
    parser.add_argument("--spawner", required=True, help="the program that starts and measures each one")
    parser.add_argument("--pictures", required=True)
    parser.add_argument("--repetitions", type=int, default=9)
    parser.add_argument("--only", default="", help="keep the cases whose title holds this text")
    parser.add_argument("--samples", action="store_true", help="print every repetition's time too")
    options = parser.parse_args()
    spawner = os.path.abspath(options.spawner)

    vips = shutil.which("vipsthumbnail")
    # The real ImageMagick programs, not whatever wrapper may stand first on PATH.
    convert = shutil.which("convert-im6.q16") or shutil.which("convert")
    mogrify = shutil.which("mogrify-im6.q16") or shutil.which("mogrify")
    tool = os.path.abspath(options.tessik32)
    pictures = os.path.abspath(options.pictures)
    batch = sorted(os.path.join(pictures, "batch", name) for name in os.listdir(os.path.join(pictures, "batch")))
    out = tempfile.mkdtemp(prefix="tessik32-thumbs-")

    def folder(name):
        path = os.path.join(out, name)
        os.makedirs(path, exist_ok=True)
        return path

    # Each case: a title, the box, and (label, command) pairs; the first peer
    # named "vipsthumbnail" is what the ratios are taken against.
    # Thumbnails keep their picture's format: JPEG for the photos, PNG for
    # the PNGs, the same for every tool.
    def single(title, picture, box, extra=()):
        source = os.path.join(pictures, picture)
        side = box.split("x")[0]
        extension = os.path.splitext(picture)[1]
        commands = [("tessik32 thumb", [tool, "thumb", source, box, os.path.join(out, "t" + extension)])]
        commands += extra
        commands += [
            ("vipsthumbnail", [vips, source, "-s", side, "-o", os.path.join(out, "v" + extension)]),
            ("convert -thumbnail", [convert, source, "-thumbnail", box, os.path.join(out, "c" + extension)]),
        ]
        return (title, commands)

    photo = os.path.join(pictures, "photo.jpg")
    phone = os.path.join(pictures, "phone.jpg")
    phone_heic = os.path.join(pictures, "phone.heic")
    tool_batch = [tool, "thumb", "-s", "128x128", "-o", os.path.join(folder("tb"), "%s.jpg")] + batch
    cases = [
        single("6000x4000 JPEG -> 200x200", "photo.jpg", "200x200", extra=[
            ("tessik32 thumb --exact", [tool, "thumb", "--exact", photo, "200x200", os.path.join(out, "e.jpg")]),
            ("TurboJPEG full-size decode", [os.path.abspath(options.decoder), photo]),
        ]),
        single("6000x4000 PNG -> 200x200", "photo.png", "200x200"),
        single("6000x4000 PNG of blurred noise (Pillow, level 6) -> 200x200", "noise.png", "200x200"),
        # A phone's photos, tagged Display P3: every program converts to sRGB.
        ("4032x3024 P3 JPEG -> 200x200 sRGB", [
            ("tessik32 thumb", [tool, "thumb", phone, "200x200", os.path.join(out, "p.jpg")]),
            ("vipsthumbnail", [vips, phone, "-s", "200", "--export-profile", "srgb", "-o", os.path.join(out, "pv.jpg")]),
        ]),
        ("4032x3024 P3 HEIC -> 200x200 sRGB", [
            ("tessik32 thumb", [tool, "thumb", phone_heic, "200x200", os.path.join(out, "ph.jpg")]),
            ("vipsthumbnail", [vips, phone_heic, "-s", "200", "--export-profile", "srgb",
                               "-o", os.path.join(out, "phv.jpg")]),
        ]),
        # ImageMagick decodes it whole (over a gigabyte); only the two that
        # decode a JPEG at a reduction run here.
        ("20480x13680 JPEG (280 MP) -> 200x200", [
            ("tessik32 thumb", [tool, "thumb", os.path.join(pictures, "huge.jpg"), "200x200", os.path.join(out, "h.jpg")]),
            ("vipsthumbnail", [vips, os.path.join(pictures, "huge.jpg"), "-s", "200", "-o", os.path.join(out, "hv.jpg")]),
        ]),
        single("1920x1080 PNG -> 320x320", "frame.png", "320x320"),
        # Memory that grows with the width: PNG inflated a row at a time.
        single("4000x3000 PNG (12 MP) -> 200x200", "12mp.png", "200x200"),
        single("8660x5774 PNG (50 MP) -> 200x200", "50mp.png", "200x200"),
        single("4000x3000 WebP (12 MP) -> 200x200", "12mp.webp", "200x200"),
        ("100 JPEGs of 800x600 -> 128x128, one call", [
            ("tessik32 thumb", tool_batch),
            ("vipsthumbnail", [vips, "-s", "128", "-o", os.path.join(folder("vb"), "%s.jpg")] + batch),
            ("mogrify -thumbnail", [mogrify, "-path", folder("mb"), "-thumbnail", "128x128"] + batch),
        ]),
    ]

    cases = [case for case in cases if options.only in case[0]]
    with open("/proc/loadavg") as load:
        print("load average before the runs: " + " ".join(load.read().split()[:3]))
    cores = len(os.sched_getaffinity(0))
    print(f"{cores} cores; median of {options.repetitions} interleaved repetitions after one warm-up, "
          "each program timed on its second run in a row\n")
    samples = {(title, label): [] for title, commands in cases for label, _ in commands}
    for repetition in range(options.repetitions + 1):
        for title, commands in cases:
            # Each repetition starts the case's round at the next program,
            # and each program runs twice in a row, timed the second time. A
            # program runs faster on memory that another freed moments before
            # than on memory left idle for a while: on this virtual machine
            # the first of the two 96 MB programs in a round took 100 to 200
            # ms longer, whichever it was, so the order decided which paid.
            # Run right after itself, every program starts alike.
            shift = repetition % len(commands)
            for label, arguments in commands[shift:] + commands[:shift]:
                run(spawner, arguments)
                result = run(spawner, arguments)
                if repetition > 0:
                    samples[(title, label)].append(result)

    print("| case | program | median time | peak memory | time ÷ vipsthumbnail | memory ÷ vipsthumbnail |")
    print("|---|---|---|---|---|---|")
    medians = {}
    for title, commands in cases:
        for label, _ in commands:
            seconds = statistics.median(s for s, _ in samples[(title, label)])
            kilobytes = max(k for _, k in samples[(title, label)])
            medians[(title, label)] = (seconds, kilobytes)
        base_seconds, base_kilobytes = medians[(title, "vipsthumbnail")]
        for label, _ in commands:
            seconds, kilobytes = medians[(title, label)]
            print(f"| {title} | {label} | {seconds * 1000:.0f} ms | {kilobytes / 1024:.1f} MB | "
                  f"{seconds / base_seconds:.2f}x | {kilobytes / base_kilobytes:.2f}x |")
            if options.samples:
                print("|  | every repetition, ms | " + " ".join(f"{s * 1000:.0f}" for s, _ in samples[(title, label)]))

    jpeg = "6000x4000 JPEG -> 200x200"
    if (jpeg, "tessik32 thumb --exact") in medians:
        exact = medians[(jpeg, "tessik32 thumb --exact")][0] / medians[(jpeg, "TurboJPEG full-size decode")][0]
        print(f"\ntessik32 thumb --exact ÷ TurboJPEG's own full-size decode of the same file: {exact:.2f}x")
    print("(peak memory is the largest of the repetitions)")
    shutil.rmtree(out)


if __name__ == "__main__":
    main()
