#!/usr/bin/env bash
# python_test.sh: installs the Python package into a fresh virtual environment, then tests it against a built module.
# Arguments: the Python interpreter, the package's folder, the module, the model library, and the command if built.
# The environment sees the interpreter's own packages (Debian's numpy, Pillow and pytest); nothing is installed
# into the interpreter itself.
set -euo pipefail
python=$1 package=$2 module=$3 model=$4 command=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PYTHONDONTWRITEBYTECODE=1
# pip reads no configuration of the machine's: no index and no extra places.
export PIP_CONFIG_FILE=/dev/null

command -v "$python" >/dev/null ||
  { echo "no $python: install python3-numpy python3-pil python3-pytest python3-venv python3-pip" >&2; exit 1; }

# The interpreter's own pip (python3-pip) installs into the environment, which
# saves seeding the environment with a pip of its own.
"$python" -m venv --without-pip --system-site-packages "$work/venv"
# A copy, so that the build leaves nothing in the source tree; no index and no
# build isolation, so that the interpreter's own setuptools builds it offline.
# The build reads the version from the project's CMakeLists.txt beside it.
mkdir "$work/source"
cp "$package/../CMakeLists.txt" "$work/source/"
cp -r "$package" "$work/source/python"
rm -rf "$work/source/python/tests" "$work/source/python/build" "$work/source/python/"*.egg-info
"$work/venv/bin/python" -m pip install --quiet --no-index --no-build-isolation --no-deps "$work/source/python" \
  >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }
installed=$(cd "$work" && "$work/venv/bin/python" -c 'import tessik32; print(tessik32.__file__)')
echo "installed: $installed"
case $installed in
  "$work/venv/"*) ;;
  *) echo "the tests would import $installed rather than the installed package" >&2; exit 1 ;;
esac

cd "$work"
TESSIK32_LIBRARY=$module TESSIK32_MODEL_LIBRARY=$model TESSIK32_COMMAND=$command \
  "$work/venv/bin/python" -m pytest -p no:cacheprovider -q -rs "$package/tests"

# The README's example, run by the installed package.
example=$(dirname "$package")/examples/crop_and_shrink.py
TESSIK32_LIBRARY=$module "$work/venv/bin/python" "$example" | tee "$work/example.log"
grep -q "shrunk: shape (120, 160, 4)" "$work/example.log" || { echo "the example printed something else" >&2; exit 1; }
