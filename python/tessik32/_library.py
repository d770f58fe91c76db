"""Finds and loads the tessik32 module, once per process, and declares its two functions."""
from __future__ import annotations

import ctypes
import os
import sys
import threading
from pathlib import Path
from typing import List, Optional, Union

ENVIRONMENT_VARIABLE = "TESSIK32_LIBRARY"
RESAMPLER_VARIABLE = "TESSIK32_RESAMPLER_LIBRARY"

_lock = threading.Lock()
_library: Optional[ctypes.CDLL] = None
_resampler: Optional[ctypes.CDLL] = None


def _platform_file_names(stem: str, version: str = "") -> List[str]:
    """A library's file names on this platform, as the build names them, with its ABI version if it has one."""
    if sys.platform == "win32":
        return [f"{stem}.dll"]
    if sys.platform == "darwin":
        return [f"lib{stem}{'.' + version if version else ''}.dylib"]
    return [f"lib{stem}.so{'.' + version if version else ''}"]


def file_names() -> List[str]:
    """The module's file names on this platform, as the build names them."""
    return _platform_file_names("tessik32", "1")


_UINT32 = ctypes.c_uint32
_INT32 = ctypes.c_int32
_OUT = ctypes.POINTER(ctypes.c_uint32)
# Each library's functions: their argument types and result type.
_MODULE_FUNCTIONS = {
    "cropBitmapData": ((ctypes.c_void_p, _UINT32, _UINT32, _OUT, _OUT, _OUT, _OUT), _INT32),
    "resizeBitmapData": ((ctypes.c_void_p, _UINT32, _UINT32, _UINT32, _UINT32), _INT32),
}
_RESAMPLER_FUNCTIONS = {
    "tessik32Resample": ((ctypes.c_void_p, _UINT32, _UINT32, ctypes.c_void_p, _UINT32, _UINT32, _INT32, _INT32,
                          _INT32), _INT32),
    "tessik32CoverOffset": ((ctypes.c_void_p, _UINT32, _UINT32, _UINT32, _UINT32, _INT32, _OUT, _OUT), _INT32),
}


def _open(path: str, functions=None) -> ctypes.CDLL:
    # Every function is cdecl on 32-bit Windows (the caller pops the
    # arguments), which is what CDLL calls; WinDLL would call them as stdcall.
    # CDLL also lets go of the GIL for the length of every call.
    library = ctypes.CDLL(path)
    for name, (arguments, result) in (functions or _MODULE_FUNCTIONS).items():
        function = getattr(library, name)
        function.argtypes = arguments
        function.restype = result
    return library


def _find() -> ctypes.CDLL:
    # A path given in the environment is the only place tried: falling back to
    # another copy would hide the mistake of a wrong path.
    explicit = os.environ.get(ENVIRONMENT_VARIABLE)
    if explicit:
        try:
            return _open(explicit)
        except (OSError, AttributeError) as error:
            raise OSError(f"cannot load the tessik32 module from {explicit!r}, the path in "
                          f"{ENVIRONMENT_VARIABLE}: {error}") from error

    tried = []
    package_folder = Path(__file__).resolve().parent
    for name in file_names():
        beside = package_folder / name
        if not beside.exists():
            tried.append(f"{beside} (no such file)")
            continue
        try:
            return _open(str(beside))
        except (OSError, AttributeError) as error:
            tried.append(f"{beside} ({error})")
    for name in file_names():
        try:
            return _open(name)
        except (OSError, AttributeError) as error:
            tried.append(f"{name} through the system's library search ({error})")
    raise OSError("cannot find the tessik32 module; looked at " + "; ".join(tried) +
                  f". Set {ENVIRONMENT_VARIABLE} to the module's path.")


def module() -> ctypes.CDLL:
    """The module, found and loaded on first use so that importing the package never fails."""
    global _library
    with _lock:
        if _library is None:
            _library = _find()
        return _library


def load(path: Optional[Union[str, os.PathLike]] = None) -> str:
    """Loads the tessik32 module now and returns the path or name it was loaded by.

    With `path`, loads exactly that file and uses it for every later call in
    this process, in place of any module loaded before (the environment
    variable and the usual places are not consulted). Without it, finds the
    module as the first call would (TESSIK32_LIBRARY, else a copy in the
    package's folder, else the system's library search), or returns the one
    already loaded. Raises OSError naming the file, or every place looked at.
    """
    global _library
    if path is None:
        return module()._name
    path = os.fspath(path)
    try:
        loaded = _open(path)
    except (OSError, AttributeError) as error:
        raise OSError(f"cannot load the tessik32 module from {path!r}: {error}") from error
    with _lock:
        _library = loaded
    return loaded._name


def resampler_file_names() -> List[str]:
    """The file names of the command's resampler, the package's second library, as the build names them."""
    return _platform_file_names("tessik32_resample")


def resampler() -> ctypes.CDLL:
    """The command's resampler, which thumbnail() shrinks with, found and loaded on first use.

    Looked for at RESAMPLER_VARIABLE's path if set (only there), else in the
    package's folder, beside the module loaded from a path, and through the
    system's library search. Raises OSError naming every place looked at.
    """
    global _resampler
    with _lock:
        if _resampler is not None:
            return _resampler
    explicit = os.environ.get(RESAMPLER_VARIABLE)
    if explicit:
        places = [explicit]
    else:
        folders = [Path(__file__).resolve().parent]
        loaded = module()._name
        if os.path.dirname(loaded):
            folders.append(Path(loaded).resolve().parent)
        places = [str(folder / name) for folder in folders for name in resampler_file_names()]
        places += resampler_file_names()
    tried = []
    for place in places:
        try:
            found = _open(place, _RESAMPLER_FUNCTIONS)
        except (OSError, AttributeError) as error:
            tried.append(f"{place} ({error})")
            continue
        with _lock:
            _resampler = found
        return found
    raise OSError("cannot find the tessik32 resampler; looked at " + "; ".join(tried) +
                  f". Set {RESAMPLER_VARIABLE} to its path.")
