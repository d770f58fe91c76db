"""Where the package looks for the module, in a fresh interpreter for each case, and what importing it gives."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import tessik32
from tessik32 import _library

CALL_AND_NAME = "import numpy, tessik32; tessik32.crop(numpy.zeros((2, 2), numpy.uint32)); print(tessik32.load())"


@pytest.fixture
def built_module():
    path = os.environ.get(_library.ENVIRONMENT_VARIABLE)
    if not path:
        pytest.skip(f"{_library.ENVIRONMENT_VARIABLE}, the path of a built module, is not set")
    return path


@pytest.fixture
def package_copy(tmp_path):
    """A copy of the package with no module beside it, imported in place of the installed one."""
    shutil.copytree(Path(tessik32.__file__).parent, tmp_path / "tessik32",
                    ignore=shutil.ignore_patterns("__pycache__", *_library.file_names()))
    return tmp_path / "tessik32"


def run(environment_changes, package_folder=None, code=CALL_AND_NAME):
    environment = {name: value for name, value in os.environ.items()
                   if name not in (_library.ENVIRONMENT_VARIABLE, "LD_LIBRARY_PATH", "DYLD_LIBRARY_PATH")}
    environment.update(environment_changes)
    if package_folder is not None:
        environment["PYTHONPATH"] = str(package_folder.parent)
    return subprocess.run([sys.executable, "-c", code], env=environment, capture_output=True, text=True,
                          timeout=60)


def test_the_path_in_the_environment_is_loaded(built_module, package_copy):
    shutil.copy(built_module, package_copy / _library.file_names()[0])
    child = run({_library.ENVIRONMENT_VARIABLE: built_module}, package_copy)
    assert child.returncode == 0, child.stderr
    assert child.stdout.strip() == built_module


def test_a_wrong_path_in_the_environment_is_reported_with_no_fallback(built_module, package_copy, tmp_path):
    shutil.copy(built_module, package_copy / _library.file_names()[0])
    missing = str(tmp_path / "nowhere" / "libtessik32.so.1")
    child = run({_library.ENVIRONMENT_VARIABLE: missing}, package_copy)
    assert child.returncode != 0
    assert "OSError" in child.stderr
    assert missing in child.stderr and _library.ENVIRONMENT_VARIABLE in child.stderr


def test_a_copy_beside_the_package_is_loaded(built_module, package_copy):
    beside = package_copy / _library.file_names()[0]
    shutil.copy(built_module, beside)
    child = run({}, package_copy)
    assert child.returncode == 0, child.stderr
    assert child.stdout.strip() == str(beside.resolve())


def test_load_takes_the_path_given_over_the_environment(built_module, package_copy, tmp_path):
    missing = str(tmp_path / "nowhere" / "libtessik32.so.1")
    code = (f"import numpy, tessik32; print(tessik32.load({built_module!r})); "
            "tessik32.crop(numpy.zeros((2, 2), numpy.uint32)); print(tessik32.load())")
    child = run({_library.ENVIRONMENT_VARIABLE: missing}, package_copy, code)
    assert child.returncode == 0, child.stderr
    assert child.stdout.split() == [built_module, built_module]


def test_load_of_a_wrong_path_is_reported_and_keeps_the_module_loaded(built_module, package_copy, tmp_path):
    missing = str(tmp_path / "nowhere" / "libtessik32.so.1")
    code = (f"import numpy, tessik32; tessik32.load({built_module!r})\n"
            f"try: tessik32.load({missing!r})\n"
            "except OSError as error: print(error)\n"
            "tessik32.crop(numpy.zeros((2, 2), numpy.uint32)); print(tessik32.load())")
    child = run({}, package_copy, code)
    assert child.returncode == 0, child.stderr
    message, loaded = child.stdout.strip().splitlines()
    assert missing in message
    assert loaded == built_module


def test_the_error_names_every_place_looked_at(package_copy):
    child = run({}, package_copy)
    if child.returncode == 0:
        pytest.skip(f"the system's library search finds a module: {child.stdout.strip()}")
    assert "OSError: cannot find the tessik32 module" in child.stderr
    for name in _library.file_names():
        assert str(package_copy.resolve() / name) in child.stderr
        assert f"{name} through the system's library search" in child.stderr
    assert _library.ENVIRONMENT_VARIABLE in child.stderr


def test_importing_the_package_leaves_pillow_unloaded():
    child = subprocess.run([sys.executable, "-c", "import sys, tessik32; print('PIL' in sys.modules)"],
                           capture_output=True, text=True, timeout=60)
    assert child.returncode == 0, child.stderr
    assert child.stdout.strip() == "False"


def test_the_namespace_holds_only_the_interface():
    public = {name for name in dir(tessik32) if not name.startswith("_")}
    assert public == set(tessik32.__all__)
    assert isinstance(tessik32.__version__, str)
