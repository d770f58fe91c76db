#!/usr/bin/env bash
# check_arm64.sh: uses the aarch64 Linux artifacts in dist/ as a user would, under qemu-aarch64: the tarball, the arm64 Debian packages, the wheel.
# Run by check_release.sh from the repository root, after the linux-arm64 build and its tests. No binfmt handler
# runs ARM code here, so every aarch64 program is started by qemu-aarch64-static; the arm64 packages are unpacked
# rather than installed, as this machine's dpkg knows its own architecture only.
set -euo pipefail
root=$PWD
version=$(sed -n 's/^project(tessik32 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "release check (aarch64): $*" >&2; exit 1; }
tested=build/linux-arm64/libtessik32.so.1
qemu=(qemu-aarch64-static -L /usr/aarch64-linux-gnu)

# An aarch64 shared object needing glibc 2.17 at most, exporting the two operations and nothing else.
checkModule() {  # file, what it is
  readelf -h "$1" | grep -q 'Machine:.*AArch64' || fail "$2 is not AArch64 code"
  local glibc exports
  glibc=$(objdump -T "$1" | grep -o 'GLIBC_[0-9.]*' | sort -V | tail -1)
  [ "$(printf '%s\nGLIBC_2.17\n' "$glibc" | sort -V | tail -1)" = GLIBC_2.17 ] || fail "$2 needs $glibc, newer than 2.17"
  exports=$(nm -D --defined-only "$1" | awk '{print $3}' | sort | tr '\n' ' ')
  [ "$exports" = "cropBitmapData resizeBitmapData " ] || fail "$2 exports $exports"
}
checkModule "$tested" "$tested"

# --- The tarball: an install prefix; the library is the file the linux-arm64 tests ran. A host linked against it
# through its .pc runs.
name=tessik32-$version-linux-aarch64
[ -f "dist/$name.tar.gz" ] || fail "no dist/$name.tar.gz"
tar -xzf "dist/$name.tar.gz" -C "$work"
prefix=$work/$name
for file in lib/libtessik32.so.1.0.0 lib/libtessik32.so.1 lib/libtessik32.so include/tessik32.h \
  lib/cmake/tessik32/tessik32Config.cmake lib/cmake/tessik32/tessik32Targets.cmake lib/pkgconfig/tessik32.pc LICENSE; do
  [ -e "$prefix/$file" ] || fail "$name.tar.gz lacks $file"
done
cmp "$prefix/lib/libtessik32.so.1" "$tested" || fail "$name.tar.gz's library is not the one the linux-arm64 tests ran"
# shellcheck disable=SC2046 # the flags are words
aarch64-linux-gnu-gcc -Wall -Werror tests/release/linked_host.c \
  $(PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" pkg-config --cflags --libs tessik32) -o "$work/tarball-host"
LD_LIBRARY_PATH="$prefix/lib" "${qemu[@]}" "$work/tarball-host" ||
  fail "the host linked against $name.tar.gz found wrong answers (exit status $?)"
echo "ok: $name.tar.gz: contents, the library tested, and a host linked through its .pc"

# --- The arm64 Debian packages: their control fields and files, lintian, and, unpacked, a host linked through
# the .pc and one through the CMake package, run against the unpacked library.
library=dist/libtessik32-1_${version}_arm64.deb development=dist/libtessik32-dev_${version}_arm64.deb
for deb in "$library" "$development"; do
  [ -f "$deb" ] || fail "no $deb"
  [ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ] || fail "$deb is not for arm64"
  [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] || fail "$deb is not Multi-Arch: same"
done
[ "$(dpkg-deb -f "$library" Depends)" = "libc6 (>= 2.17)" ] ||
  fail "$library depends on $(dpkg-deb -f "$library" Depends), not libc6 (>= 2.17)"
[ "$(dpkg-deb -f "$development" Depends)" = "libtessik32-1 (= $version)" ] ||
  fail "$development depends on $(dpkg-deb -f "$development" Depends)"
[ "$(dpkg-deb -f "$library" Package)" = libtessik32-1 ] || fail "$library is not libtessik32-1"
listing=$( (dpkg-deb -c "$library"; dpkg-deb -c "$development") | awk '{print $6}' | sed 's|^\./||')
multiarch=usr/lib/aarch64-linux-gnu
for file in $multiarch/libtessik32.so.1.0.0 $multiarch/libtessik32.so.1 $multiarch/libtessik32.so $multiarch/libtessik32.a \
  usr/include/tessik32.h \
  $multiarch/cmake/tessik32/tessik32Config.cmake $multiarch/pkgconfig/tessik32.pc \
  usr/share/doc/libtessik32-1/copyright usr/share/doc/libtessik32-dev/copyright; do
  grep -qxF "$file" <<<"$listing" || fail "the arm64 packages lack /$file"
done
lintian --fail-on error --tag-display-limit 0 "$library" "$development" 2>&1 |
  { grep -v 'running with root privileges' || true; }
unpacked=$work/arm64-root
dpkg-deb -x "$library" "$unpacked"
dpkg-deb -x "$development" "$unpacked"
checkModule "$unpacked/$multiarch/libtessik32.so.1" "$library's library"
# shellcheck disable=SC2046 # the flags are words
aarch64-linux-gnu-gcc -Wall -Werror tests/release/linked_host.c \
  $(PKG_CONFIG_LIBDIR="$unpacked/$multiarch/pkgconfig" pkg-config --cflags --libs tessik32) -o "$work/deb-host"
LD_LIBRARY_PATH="$unpacked/$multiarch" "${qemu[@]}" "$work/deb-host" ||
  fail "the host linked against the arm64 packages found wrong answers (exit status $?)"
cmake -S tests/package -B "$work/deb-cmake" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/aarch64-linux-gnu.cmake" \
  -Dtessik32_DIR="$unpacked/$multiarch/cmake/tessik32" >"$work/deb-cmake.log" 2>&1 &&
  cmake --build "$work/deb-cmake" >>"$work/deb-cmake.log" 2>&1 || { cat "$work/deb-cmake.log" >&2; fail "the CMake consumer failed"; }
LD_LIBRARY_PATH="$unpacked/$multiarch" "${qemu[@]}" "$work/deb-cmake/consumer" >/dev/null ||
  fail "the CMake consumer of the arm64 packages found wrong answers"
bash tests/package/static_symbols.sh nm "$unpacked/$multiarch/libtessik32.a" >/dev/null
cmake -S tests/package -B "$work/deb-static" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/aarch64-linux-gnu.cmake" \
  -Dtessik32_DIR="$unpacked/$multiarch/cmake/tessik32" -DTESSIK32_TARGET=tessik32::tessik32_static \
  >"$work/deb-static.log" 2>&1 && cmake --build "$work/deb-static" >>"$work/deb-static.log" 2>&1 ||
  { cat "$work/deb-static.log" >&2; fail "the CMake consumer of the arm64 static library failed"; }
# No library path: the program carries the library's code.
"${qemu[@]}" "$work/deb-static/consumer" >/dev/null || fail "the consumer of the arm64 static library found wrong answers"
echo "ok: the arm64 Debian packages: fields, files, lintian, and hosts through pkg-config and CMake (shared and static) under qemu"

# --- The wheel: its tag and module, then installed by Debian's arm64 pip into a fresh environment of Debian's arm64
# Python under qemu, where the package's tests pass against the aarch64 build of the models.
wheel=dist/tessik32-$version-py3-none-manylinux_2_17_aarch64.manylinux2014_aarch64.whl
[ -f "$wheel" ] || fail "no $wheel"
unzip -p "$wheel" tessik32/libtessik32.so.1 | cmp - "$tested" || fail "the aarch64 wheel's module is not the one tested"
python=$(bash tests/release/aarch64_python.sh build/aarch64-python)
qemu-aarch64-static -L "$python" "$python/usr/bin/python3" -m venv --without-pip --system-site-packages "$work/venv"
# The environment's interpreter becomes a script that starts it under qemu by its own name, so that it finds the
# environment, and the programs it starts with sys.executable run too.
rm "$work/venv/bin/python"
printf '#!/bin/sh\nexec qemu-aarch64-static -L "%s" -0 "$0" "%s/usr/bin/python3" "$@"\n' "$python" "$python" \
  >"$work/venv/bin/python"
chmod +x "$work/venv/bin/python"
PIP_CONFIG_FILE=/dev/null "$work/venv/bin/python" -m pip install --quiet --no-index --no-deps "$wheel" ||
  fail "pip for aarch64 refuses $wheel"
aarch64-linux-gnu-g++ -O2 -std=c++17 -shared -fPIC -static-libstdc++ -static-libgcc -Itests/support \
  tests/support/model_library.cpp tests/support/model.cpp -o "$work/libmodel.so"
cp -r python/tests "$work/tests"
(
  cd "$work"
  unset TESSIK32_LIBRARY
  export PYTHONDONTWRITEBYTECODE=1
  "$work/venv/bin/python" -c '
import platform, sys, numpy, tessik32
assert platform.machine() == "aarch64", platform.machine()
assert tessik32.__file__.startswith(sys.prefix), tessik32.__file__
tessik32.crop(numpy.zeros((2, 2, 4), numpy.uint8))
loaded = {line.split()[-1] for line in open("/proc/self/maps") if "libtessik32" in line}
assert loaded and all(path.startswith(sys.prefix) for path in loaded), loaded
print(f"ok: tessik32 {tessik32.__version__} from the aarch64 wheel on {platform.machine()}, module {loaded.pop()}")'
  # qemu keeps a guest's address-space limit (RLIMIT_AS) from the host, so the heap cannot be made to refuse there.
  TESSIK32_MODEL_LIBRARY=$work/libmodel.so "$work/venv/bin/python" -m pytest -p no:cacheprovider -q "$work/tests" \
    --deselect tests/test_refused.py::test_a_refused_scratch_block_raises_memory_error_with_the_bitmap_unchanged
) || fail "the aarch64 wheel's package fails under qemu"
echo "ok: the aarch64 wheel installs with Debian's arm64 pip and passes the package's tests under qemu"
