#!/usr/bin/env python3
"""pool_batch.py: times a batch of 1,000 12-megapixel JPEGs through tessik32 thumb against a Pillow multiprocessing.Pool, on 1 and on 5 cores.

Run by scripts/bench-thumbs --batch-1000, which builds the programs. The 20
distinct 4000x3000 photos are drawn once (bench/thumb_pictures.cpp
--twelve) and kept with the build, never committed; 1,000 hard links to
them make the batch, read once so that both tools find every file in the
page cache. Each tool runs as its own process on the cores given, started
by bench/spawn_peak.cpp, which times it from the fork to the wait:

- `tessik32 thumb -q -j JOBS -s BOXxBOX -o OUT/%s.jpg FILE...`, one call;
- `/usr/bin/python3 pool_batch.py --pool JOBS ...`: a Pool(JOBS) mapping a
  function that does Image.open, draft("RGB", (box, box)),
  thumbnail((box, box)) and save as JPEG at the command's defaults, quality
  85 with 4:4:4 chroma, so that both write the same kind of file.

Repetitions are interleaved, the order turning each time, and medians are
compared; the outputs' sizes and byte totals are printed so that both are
seen to do the same work. Figures are printed, never judged pass or fail.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

PHOTOS = 20
BATCH = 1000
# The command's defaults for a JPEG thumbnail.
QUALITY = 85


def thumbnail_with_pillow(job):
    """One file as a Pillow user writes it; in the Pool's worker processes."""
    from PIL import Image

    source, output, box = job
    with Image.open(source) as image:
        image.draft("RGB", (box, box))
        image.thumbnail((box, box))
        image.save(output, "JPEG", quality=QUALITY, subsampling=0)


def pool_main(jobs, box, listing, out):
    """The Pillow side: the inputs named in `listing`, one a line, into `out`."""
    from multiprocessing import Pool

    with open(listing, encoding="utf-8") as names:
        sources = names.read().split("\n")
    work = [(source, os.path.join(out, os.path.splitext(os.path.basename(source))[0] + ".jpg"), box)
            for source in sources if source]
    with Pool(jobs) as pool:
        # Chunks of a few files each: few round trips, and the work stays even.
        pool.map(thumbnail_with_pillow, work, chunksize=max(1, len(work) // (jobs * 16)))


def prepare(pictures, drawer):
    """The 1,000 names, hard links to the 20 photos, drawn first if missing; every file read once."""
    twelve = os.path.join(pictures, "twelve")
    photos = [os.path.join(twelve, f"photo-{index:02d}.jpg") for index in range(PHOTOS)]
    if not all(os.path.exists(photo) for photo in photos):
        subprocess.run([drawer, "--twelve", pictures], check=True)
    thousand = os.path.join(pictures, "thousand")
    os.makedirs(thousand, exist_ok=True)
    names = []
    for index in range(BATCH):
        name = os.path.join(thousand, f"picture-{index:04d}.jpg")
        if not os.path.exists(name):
            os.link(photos[index % PHOTOS], name)
        names.append(name)
    for photo in photos:
        with open(photo, "rb") as source:
            source.read()
    return names


def run(spawner, cores, arguments):
    """One program on `cores`; its wall seconds. What earlier runs wrote is flushed first, untimed."""
    os.sync()
    finished = subprocess.run([spawner, shutil.which("taskset"), "-c", cores] + arguments, stdout=subprocess.PIPE, check=False)
    if finished.returncode != 0:
        raise SystemExit("failed: " + " ".join(arguments[:6]) + " ...")
    return float(finished.stdout.split()[0])


def outputs(folder):
    """The outputs' count, total bytes and the set of their sizes in pixels."""
    from PIL import Image

    names = sorted(os.listdir(folder))
    sizes = set()
    for name in names[:: max(1, len(names) // 20)]:
        with Image.open(os.path.join(folder, name)) as image:
            sizes.add(image.size)
    return len(names), sum(os.path.getsize(os.path.join(folder, name)) for name in names), sizes


def clear(folder):
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tessik32", help="the command")
    parser.add_argument("--spawner", help="the program that starts and times each one")
    parser.add_argument("--drawer", help="tessik32_thumb_pictures, which draws the photos if they are missing")
    parser.add_argument("--pictures", help="the benchmark's pictures folder")
    parser.add_argument("--box", type=int, default=200)
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--one-core", default="1", help="the core of the 1-core case, as taskset takes it")
    parser.add_argument("--five-cores", default="2-6", help="the cores of the 5-core case")
    parser.add_argument("--pool", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--listing", help=argparse.SUPPRESS)
    parser.add_argument("--out", help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.pool:
        pool_main(options.pool, options.box, options.listing, options.out)
        return
    spawner = os.path.abspath(options.spawner)
    tool = os.path.abspath(options.tessik32)
    names = prepare(os.path.abspath(options.pictures), os.path.abspath(options.drawer))
    work = tempfile.mkdtemp(prefix="tessik32-pool-batch-")
    listing = os.path.join(work, "inputs.txt")
    with open(listing, "w", encoding="utf-8") as written:
        written.write("\n".join(names) + "\n")
    box = str(options.box)
    print(f"{len(names)} JPEGs of 4000x3000 ({PHOTOS} distinct photos, "
          f"{sum(os.path.getsize(name) for name in names[:PHOTOS]) // PHOTOS} bytes on average) -> {box}x{box}, "
          f"JPEG quality {QUALITY} 4:4:4; median of {options.repetitions} interleaved repetitions, whole processes")
    print(f"{'cores':>12}  {'tessik32 thumb':>15}  {'Pillow Pool':>12}  {'ratio':>6}  outputs (count, bytes, sizes)")
    for jobs, cores in ((1, options.one_core), (5, options.five_cores)):
        folders = {way: os.path.join(work, f"{way}-{jobs}") for way in ("tessik32", "pillow")}
        for folder in folders.values():
            os.makedirs(folder, exist_ok=True)
        commands = {
            "tessik32": [tool, "thumb", "-q", "-j", str(jobs), "-s", f"{box}x{box}", "-o",
                         os.path.join(folders["tessik32"], "%s.jpg"), "--"] + names,
            "pillow": ["/usr/bin/python3", os.path.abspath(__file__), "--pool", str(jobs), "--box", box,
                       "--listing", listing, "--out", folders["pillow"]],
        }
        times = {way: [] for way in commands}
        for repetition in range(options.repetitions):
            order = list(commands) if repetition % 2 == 0 else list(commands)[::-1]
            for way in order:
                clear(folders[way])
                times[way].append(run(spawner, cores, commands[way]))
        medians = {way: statistics.median(seconds) for way, seconds in times.items()}
        made = {way: outputs(folder) for way, folder in folders.items()}
        print(f"{jobs:>2} ({cores:>7})  {medians['tessik32']:>13.2f} s  {medians['pillow']:>10.2f} s  "
              f"{medians['tessik32'] / medians['pillow']:>5.2f}x  tessik32 {made['tessik32']}, Pillow {made['pillow']}")
        print(f"{'':>12}  every run: tessik32 {', '.join(f'{s:.2f}' for s in times['tessik32'])}; "
              f"Pillow {', '.join(f'{s:.2f}' for s in times['pillow'])}")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
