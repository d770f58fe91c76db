"""scale_test.py: tessik32.thumbnails on a two-worker Dask cluster writes what one batch of the command writes.

It also accounts for every input on a cluster whose worker is killed again
and again, and writes nothing once it has returned.

Usage: python3 scale_test.py COMMAND (with the package's folder on PYTHONPATH).
Exit status 77, with the reason, when Dask's distributed scheduler or Pillow is missing.
"""
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

BOX = (64, 48)


def make_pictures(folder):
    """Writes a few JPEGs of different sizes and one file that is no picture; returns their paths."""
    import numpy
    from PIL import Image

    random = numpy.random.default_rng(7)
    paths = []
    for index, (width, height) in enumerate([(640, 480), (480, 640), (800, 200), (333, 251), (1024, 768),
                                             (50, 40), (600, 600), (700, 300)]):
        rows = numpy.linspace(0, 255, height, dtype=numpy.uint16)[:, None]
        columns = numpy.linspace(0, 255, width, dtype=numpy.uint16)[None, :]
        noise = random.integers(0, 40, (height, width), dtype=numpy.uint16)
        picture = numpy.stack([(rows + noise) % 256, (columns + noise) % 256, (rows + columns) % 256], axis=2)
        picture[: height // 8] = 0  # a black band, for the crop
        path = os.path.join(folder, f"picture {index}.jpg")
        Image.fromarray(picture.astype(numpy.uint8)).save(path, quality=90)
        paths.append(path)
    broken = os.path.join(folder, "broken.jpg")
    with open(broken, "wb") as file:
        file.write(b"\xff\xd8\xff\xe0 this is not a JPEG")
    paths.insert(3, broken)
    return paths


def check_results(results, paths, pattern, reference_pattern, broken):
    import tessik32

    assert [result.input for result in results] == paths, "the results are not in the order of the inputs"
    for result in results:
        if result.input == broken:
            assert result.output is None and result.error and result.error.startswith("tessik32: "), result
            assert os.path.abspath(broken) in result.error, result
            continue
        assert result.error is None, result
        stem = os.path.splitext(os.path.basename(result.input))[0]
        assert result.output == pattern.replace("%s", stem), result
        with open(result.output, "rb") as made, open(reference_pattern.replace("%s", stem), "rb") as expected:
            assert made.read() == expected.read(), f"{result.output} differs from the command's own thumbnail"
    assert isinstance(results[0], tessik32.Thumbnail)


def check_refusals_and_warnings(command, names):
    """A hard-link clash is refused before any work; a thumbnail written with a warning is a success carrying it."""
    import tessik32
    from PIL import Image

    os.mkdir("linked")
    os.link(names[1], "linked/picture 0.jpg")  # the output of names[0] is the input names[1]
    try:
        tessik32.thumbnails(names[:2], BOX, "linked/%s.jpg", command=command, batch_size=1)
    except ValueError as error:
        assert "would be written over" in str(error), error
    else:
        raise AssertionError("a thumbnail over another input by a hard link was not refused")
    assert os.listdir("linked") == ["picture 0.jpg"], os.listdir("linked")

    Image.open(names[0]).save("profiled.jpg", icc_profile=b"no profile at all")
    (result,) = tessik32.thumbnails(["profiled.jpg"], BOX, "warned-%s.png", command=command)
    assert result.output == "warned-profiled.png" and result.error is None, result
    assert result.warning and result.warning.startswith("tessik32: ") and "warning:" in result.warning, result
    assert os.path.exists("warned-profiled.png")


def snapshot(folder):
    return sorted((entry.name, entry.stat().st_mtime_ns) for entry in os.scandir(folder))


def check_workers_killed(command, source):
    """Killed workers leave no input unaccounted for, no temporary file, and no command writing after the call."""
    import distributed
    import tessik32

    os.mkdir("many")
    names = []
    for index in range(400):
        names.append(f"many/p{index}.jpg")
        os.link(source, names[-1])
    os.mkdir("killed")
    kills = []
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        finished = threading.Event()

        def kill_one_again_and_again():
            while not finished.wait(0.5) and len(kills) < 6:
                pids = client.run(os.getpid)
                if pids:
                    pid = sorted(pids.values())[len(kills) % len(pids)]
                    os.kill(pid, signal.SIGKILL)
                    kills.append(pid)

        killer = threading.Thread(target=kill_one_again_and_again)
        killer.start()
        try:
            results = tessik32.thumbnails(names, BOX, "killed/%s.jpg", client, command=command, batch_size=4)
        finally:
            finished.set()
            killer.join()
        before = snapshot("killed")
        time.sleep(2)
        after = snapshot("killed")
    assert kills, "no worker was killed while the call ran"
    assert [result.input for result in results] == names
    for result in results:
        assert (result.output is None) != (result.error is None), result
        if result.output:
            assert os.path.getsize(result.output) > 0, result
    assert before == after, "thumbnails were written after the call returned"
    assert not [name for name, _ in after if name.startswith(".tessik32-")], after
    failed = sum(result.error is not None for result in results)
    print(f"{len(kills)} workers killed; {len(results) - failed} thumbnails made, {failed} inputs reported")


def main(command):
    try:
        import distributed
        import PIL  # noqa: F401  (the pictures are made with it)
    except ImportError as missing:
        print(f"SKIPPED: {missing}: install python3-distributed, python3-dask and python3-pil")
        return 77
    import tessik32

    with tempfile.TemporaryDirectory() as work:
        os.chdir(work)
        paths = make_pictures(work)
        broken = paths[3]
        os.mkdir("reference")
        one_batch = subprocess.run([command, "thumb", "-s", "%dx%d" % BOX, "-o", "reference/%s.jpg", *paths],
                                   stderr=subprocess.PIPE, check=False)
        assert one_batch.returncode == 1, f"the command's batch ended with {one_batch.returncode}, not 1"

        # Relative names, as a user gives them; the workers get them absolute.
        # Workers as threads of this process start in a fraction of a second,
        # where processes take several.
        names = [os.path.relpath(path) for path in paths]
        os.mkdir("dask")
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False,
                                      dashboard_address=None) as cluster, distributed.Client(cluster) as client:
            with distributed.get_task_stream(client) as tasks:
                results = tessik32.thumbnails(names, BOX, "dask/%s.jpg", client, command=command, batch_size=2)
            workers = {task["worker"] for task in tasks.data}
        check_results(results, names, "dask/%s.jpg", "reference/%s.jpg", os.path.relpath(broken))
        assert len(workers) == 2, f"the batches ran on {len(workers)} worker(s), not both"

        os.mkdir("local")
        results = tessik32.thumbnails(names, f"{BOX[0]}x{BOX[1]}", "local/%s.jpg", command=command)
        check_results(results, names, "local/%s.jpg", "reference/%s.jpg", os.path.relpath(broken))

        # Across batches the outputs must still be distinct, as the command demands within one.
        os.mkdir("again")
        for inputs, pattern, refusal in [(["again/a.jpg", "elsewhere/a.jpg"], "again/%s.png", "would both be written to"),
                                         ([names[0], names[1]], "%s.jpg", "over the picture itself")]:
            try:
                tessik32.thumbnails(inputs, BOX, pattern, command=command, batch_size=1)
            except ValueError as error:
                assert refusal in str(error), error
            else:
                raise AssertionError(f"{inputs} with pattern {pattern} were not refused")
        assert os.listdir("again") == [], "a refused call wrote something"
        try:
            tessik32.thumbnails(names[:1], "64 by 48", "again/%s.png", command=command)
        except ValueError as error:
            assert "--size" in str(error), error
        else:
            raise AssertionError("a box the command refuses was not reported")
        check_refusals_and_warnings(command, names)
        check_workers_killed(command, paths[0])
    print("thumbnails on two Dask workers and locally match one batch of the command; the broken input is reported")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
