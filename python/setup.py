"""setup.py: the version from CMake's project(), and wheels that carry a built module under the platform's tag."""
import os
import re
import shutil
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py
from wheel.bdist_wheel import bdist_wheel

HERE = Path(__file__).resolve().parent
# A wheel with the module in it: the module's path and the wheel's platform
# tag, as scripts/release gives them. Without them the package is pure Python
# and finds the module elsewhere.
MODULE = os.environ.get("TESSIK32_WHEEL_MODULE")
PLATFORM = os.environ.get("TESSIK32_WHEEL_PLATFORM")
MODULE_NAMES = {"win32": "tessik32.dll", "win_amd64": "tessik32.dll", "win_arm64": "tessik32.dll"}
# The command's resampler, the package's second library, which thumbnail()
# shrinks with; beside the module in the wheel.
RESAMPLER = os.environ.get("TESSIK32_WHEEL_RESAMPLER")


def project_version() -> str:
    """The version in the top-level CMakeLists.txt's project(), the project's only record of it."""
    cmake_lists = HERE.parent / "CMakeLists.txt"
    if not cmake_lists.exists():
        raise SystemExit(f"cannot read the version: no {cmake_lists}; build the package from the project's checkout")
    found = re.search(r"project\(\s*tessik32\s+VERSION\s+([0-9.]+)", cmake_lists.read_text())
    if not found:
        raise SystemExit(f"cannot find project(tessik32 VERSION ...) in {cmake_lists}")
    return found.group(1)


class BuildWithVersion(build_py):
    """Writes _version.py into the built package, and copies the module in when a wheel is to carry it."""

    def run(self):
        super().run()
        package = Path(self.build_lib) / "tessik32"
        (package / "_version.py").write_text(f'"""The package\'s version, written when it was built."""\n'
                                             f'__version__ = "{project_version()}"\n')
        if MODULE:
            shutil.copyfile(MODULE, package / MODULE_NAMES.get(PLATFORM, "libtessik32.so.1"))
        if MODULE and RESAMPLER:
            name = "tessik32_resample.dll" if PLATFORM in MODULE_NAMES else "libtessik32_resample.so"
            shutil.copyfile(RESAMPLER, package / name)


class ModuleDistribution(Distribution):
    """With a module inside, the package belongs to one platform: its files go to the platform's folder."""

    def has_ext_modules(self):
        return bool(MODULE)


class PlatformWheel(bdist_wheel):
    """A wheel for one platform and every Python 3: ctypes needs no ABI of Python's."""

    def get_tag(self):
        if PLATFORM:
            return "py3", "none", PLATFORM
        return super().get_tag()


if bool(MODULE) != bool(PLATFORM):
    raise SystemExit("set both TESSIK32_WHEEL_MODULE and TESSIK32_WHEEL_PLATFORM, or neither")

setup(version=project_version(), distclass=ModuleDistribution, cmdclass={"build_py": BuildWithVersion, "bdist_wheel": PlatformWheel})
