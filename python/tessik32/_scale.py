"""Thumbnails of many pictures with the tessik32 command's batch form, locally or on the workers of a Dask cluster."""
from __future__ import annotations

import ctypes
import math
import os
import shutil
import signal
import subprocess
import uuid
from typing import Any, Callable, Iterable, List, NamedTuple, Optional, Sequence, Tuple, Union

# Each batch is one command line; this keeps it far below any system's limit
# on the length of one, and gives a cluster enough batches to spread.
_LARGEST_BATCH = 256
# The command names the file at the start of each error line.
_LINE_START = "tessik32: "
# The command's status for arguments it refuses before any work.
_USAGE_ERROR = 2
# How often a batch on a worker looks whether the call has given up on it.
_STOP_POLL_SECONDS = 0.25
# How long a call that gives up waits for its batches to stop.
_STOP_WAIT_SECONDS = 120


class Thumbnail(NamedTuple):
    """What became of one input: `output` is the file written, or `error` the command's line about it.

    `warning` is the command's warning about a thumbnail it wrote all the same
    (a colour profile it could not use, for example), or None.
    """

    input: str
    output: Optional[str]
    error: Optional[str]
    warning: Optional[str] = None


def thumbnails(paths: Iterable[Union[str, os.PathLike]], box: Union[str, Tuple[int, int]], pattern: str,
               client: Any = None, *, command: Optional[str] = None, options: Sequence[str] = (),
               batch_size: Optional[int] = None) -> List[Thumbnail]:
    """Makes a thumbnail of each picture with `tessik32 thumb -s WxH -o PATTERN`, and returns what became of each.

    `box` is "WIDTHxHEIGHT" or (width, height); `pattern` names each output,
    "%s" standing for the input's file name without folder and extension, as
    in the command. The paths go to the command in batches, each batch using
    every core of the machine that runs it and the JPEG decoder's reductions.
    With a `distributed.Client` the batches run on its workers, which must see
    the pictures and the outputs under the same paths (shared storage);
    without one they run here, one after another. `command` is the command's
    path; by default it is found on PATH (on each worker, with a client).
    `options` are more of the command's options, for example
    ["--trim", "--quality", "90"].

    Returns one Thumbnail per input, in order. A picture that fails does not
    stop the others, and neither does a batch that the cluster could not
    finish (its workers died): each of its inputs gets an error saying so.
    Raises ValueError before any work if two inputs would be written to one
    file (by any name or link), or a thumbnail over any input, and when the
    command refuses the box, the pattern or the options. Once it returns or
    raises, no command it started is still running, so nothing more is written.
    """
    inputs = [os.fspath(path) for path in paths]
    box_text = box if isinstance(box, str) else f"{box[0]}x{box[1]}"
    # Workers may start in other folders: they get absolute paths.
    jobs = [(os.path.abspath(name), os.path.abspath(_output_name(pattern, name))) for name in inputs]
    _check_distinct(inputs, jobs)
    arguments = ["thumb", "-s", box_text, *options, "-o", os.path.abspath(pattern)]
    if not jobs:
        return []
    if batch_size is not None and batch_size < 1:
        raise ValueError(f"batch_size must be at least 1, not {batch_size}")
    size = batch_size or _batch_size(len(jobs), client)
    batches = [jobs[start:start + size] for start in range(0, len(jobs), size)]
    if client is None:
        command = _find_command(command)
        done = [_run_batch(batch, command, arguments) for batch in batches]
    else:
        done = _run_on_cluster(client, batches, command, arguments)
    results = [result for batch in done for result in batch]
    return [Thumbnail(name, output and _output_name(pattern, name), error, warning)
            for name, (output, error, warning) in zip(inputs, results)]


def _run_on_cluster(client: Any, batches: List[List[Tuple[str, str]]], command: Optional[str],
                    arguments: List[str]) -> List[list]:
    """Runs the batches on the cluster until each has finished or failed for good.

    On the way out for any other reason (a refused argument, an interrupt),
    the batches are told to stop, and the call waits until they have: a
    future's cancellation does not stop a command already running.
    """
    import distributed

    stop = distributed.Event(f"tessik32-stop-{uuid.uuid4().hex}", client=client)
    futures = client.map(_run_batch_on_worker, batches, command=command, arguments=arguments, stop=stop.name,
                         pure=False)
    try:
        distributed.wait(futures)
        done = []
        for batch, future in zip(batches, futures):
            if future.status == "finished":
                done.append(future.result())
                continue
            failure = future.exception()
            if isinstance(failure, ValueError):
                raise failure
            # Its worker died as often as the scheduler allows (KilledWorker),
            # or the task failed on the worker: each input is told so.
            reason = f"{type(failure).__name__}: {failure}"
            done.append([(None, f"{_LINE_START}{source}: its batch did not finish on the cluster ({reason})", None)
                         for source, _ in batch])
        return done
    except BaseException:
        stop.set()
        distributed.wait(futures, timeout=_STOP_WAIT_SECONDS)
        raise


def _output_name(pattern: str, name: str) -> str:
    """The output the command writes for `name`: the pattern with each %s replaced by the file name's stem."""
    stem = name.rsplit("/", 1)[-1]
    dot = stem.rfind(".")
    if dot > 0:
        stem = stem[:dot]
    return pattern.replace("%s", stem)


def _file_key(path: str) -> tuple:
    """One key per file, as the command makes it: a file that exists by its device and inode (so hard links
    meet), a name not yet taken by its real path."""
    try:
        status = os.stat(path)
    except OSError:
        return ("name", os.path.realpath(path))
    return ("file", status.st_dev, status.st_ino)


def _check_distinct(inputs: List[str], jobs: List[Tuple[str, str]]) -> None:
    """Refuses what the command refuses within one batch, across all of them: outputs that meet or overwrite inputs."""
    writers = {}
    for name, (_, output) in zip(inputs, jobs):
        key = _file_key(output)
        if key in writers:
            raise ValueError(f"'{writers[key]}' and '{name}' would both be written to '{output}'")
        writers[key] = name
    for name, (source, _) in zip(inputs, jobs):
        writer = writers.get(_file_key(source))
        if writer == name:
            raise ValueError(f"the thumbnail of '{name}' would be written over the picture itself")
        if writer is not None:
            raise ValueError(f"the thumbnail of '{writer}' would be written over '{name}', another input")


def _batch_size(count: int, client: Any) -> int:
    """Locally, batches as large as allowed; on a cluster, about four per worker thread, so that all keep busy."""
    if client is None:
        return _LARGEST_BATCH
    threads = sum(client.nthreads().values()) or 1
    return max(1, min(_LARGEST_BATCH, math.ceil(count / (4 * threads))))


def _find_command(command: Optional[str]) -> str:
    if command is not None:
        return command
    found = shutil.which("tessik32")
    if found is None:
        raise FileNotFoundError("no tessik32 command on PATH: install it, or give its path as command=")
    return found


def _run_batch_on_worker(jobs: List[Tuple[str, str]], command: Optional[str], arguments: List[str],
                         stop: str) -> List[tuple]:
    """_run_batch on a Dask worker, whose threads share its machine's cores, until the Event `stop` is set."""
    from distributed import Event, get_worker

    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1
    worker = get_worker()
    # Newer versions keep the count in the worker's state.
    worker_threads = worker.state.nthreads if hasattr(worker, "state") else worker.nthreads
    threads = max(1, cores // max(1, worker_threads))
    event = Event(stop)
    return _run_batch(jobs, _find_command(command), [arguments[0], "-j", str(threads), *arguments[1:]],
                      event.is_set)


def _end_with_parent() -> None:
    """In the command's process before it starts: SIGTERM should the process that started it die.

    A worker killed outright would otherwise leave its command writing
    thumbnails after the call has moved on; SIGTERM has the command remove
    its temporary files as it ends.
    """
    if _prctl is not None:
        _prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


# Linux's prctl, found before any fork, as a child between fork and exec may
# not load anything.
_PR_SET_PDEATHSIG = 1
try:
    _prctl = ctypes.CDLL(None, use_errno=True).prctl if os.uname().sysname == "Linux" else None
except (AttributeError, OSError):
    _prctl = None


def _run_batch(jobs: List[Tuple[str, str]], command: str, arguments: List[str],
               stopped: Optional[Callable[[], bool]] = None) -> List[tuple]:
    """Runs the command on one batch; returns (output, None, warning) for each input written, (None, line, None) for each not.

    With `stopped`, the command is ended with SIGTERM, which leaves no
    temporary file, once it says so; so is it when this call is interrupted.
    """
    if stopped is not None and stopped():
        return [(None, f"{_LINE_START}{source}: not made, as the call gave up", None) for source, _ in jobs]
    process = subprocess.Popen([command, *arguments, "--", *(source for source, _ in jobs)],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               preexec_fn=_end_with_parent if _prctl is not None else None)
    try:
        if stopped is None:
            _, stderr = process.communicate()
        else:
            while True:
                try:
                    _, stderr = process.communicate(timeout=_STOP_POLL_SECONDS)
                    break
                except subprocess.TimeoutExpired:
                    if stopped():
                        process.terminate()
    except BaseException:
        process.terminate()
        process.wait()
        raise
    # Decoded as file names are, so that names in any encoding match.
    lines = os.fsdecode(stderr).splitlines()
    if process.returncode == _USAGE_ERROR:
        raise ValueError(f"the command refused its arguments: {lines[-1] if lines else process.returncode}")
    errors, warnings = _lines_by_file(lines, jobs)
    # Status 1 means that each failed picture has its line; any other status
    # means that the command did not finish.
    whole = None
    if process.returncode not in (0, 1):
        whole = lines[-1] if lines else f"tessik32: ended with status {process.returncode}"
    results: List[tuple] = []
    for source, output in jobs:
        error = errors.get(source) or errors.get(output) or whole
        # A failure whose line names neither file is a failure all the same.
        if error is None and process.returncode != 0 and not os.path.exists(output):
            error = f"{_LINE_START}{source}: no thumbnail was written"
        warning = warnings.get(source) or warnings.get(output)
        results.append((None, error, None) if error else (output, None, warning))
    return results


def _lines_by_file(lines: List[str], jobs: List[Tuple[str, str]]) -> Tuple[dict, dict]:
    """The command's error lines and its warning lines, each by the input or output they begin with."""
    names = {_printable(name): name for job in jobs for name in job}
    errors: dict = {}
    warnings: dict = {}
    for line in lines:
        if not line.startswith(_LINE_START):
            continue
        message = line[len(_LINE_START):]
        # A file name may hold ": " itself: try each place the name may end.
        end = message.find(": ")
        while end != -1 and message[:end] not in names:
            end = message.find(": ", end + 1)
        if end != -1:
            found = warnings if message[end + 2:].startswith("warning: ") else errors
            found.setdefault(names[message[:end]], line)
    return errors, warnings


def _printable(name: str) -> str:
    """The name as the command prints it: control characters shown as '?'."""
    return "".join("?" if ord(character) < 0x20 or ord(character) == 0x7F else character for character in name)
