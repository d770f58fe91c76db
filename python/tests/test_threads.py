"""Threads working on separate arrays at once get what the same calls get one after another."""
import threading

import numpy

import tessik32
from bitmaps import LAYOUTS, in_layout, letterboxed


def jobs():
    rng = numpy.random.default_rng(21)
    made = []
    for index in range(24):
        width, height = (int(side) for side in rng.integers(100, 400, size=2))
        target = (int(rng.integers(1, width + 1)), int(rng.integers(1, height + 1)))
        made.append((in_layout(letterboxed(rng, width, height), LAYOUTS[index % 2]), target))
    return made


def run(job):
    pixels, target = job
    found = tessik32.crop(pixels)
    tessik32.resize(pixels, *target)
    return found, pixels


def test_threads_on_separate_arrays_match_sequential_calls():
    sequential = [run(job) for job in jobs()]

    concurrent = jobs()
    results = [None] * len(concurrent)
    start = threading.Barrier(4)

    def worker(first):
        start.wait()
        for index in range(first, len(concurrent), 4):
            results[index] = run(concurrent[index])

    threads = [threading.Thread(target=worker, args=(first,)) for first in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()

    for (expected_found, expected_pixels), (found, pixels) in zip(sequential, results):
        assert found == expected_found
        numpy.testing.assert_array_equal(pixels, expected_pixels)
