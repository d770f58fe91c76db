#!/usr/bin/env bash
# check_release.sh: uses what scripts/release put in dist/ as a user would: the Windows zips, the Debian packages, the wheels, the npm package and the page, then the aarch64 artifacts (check_arm64.sh).
# Run from the repository root after the release, windows-x86 and windows-x64 builds and their tests; needs root for
# apt-get. The Debian packages are removed again at the end, so no later step finds the installed copy.
set -euo pipefail
root=$PWD
version=$(sed -n 's/^project(tessik32 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
work=$(mktemp -d)
packages=(tessik32 libtessik32-dev libtessik32-1)
cleanup() {
  dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "release check: $*" >&2; exit 1; }
contains() { grep -qxF -- "$2" <<<"$1" || fail "$3 lacks $2"; }

# --- The Windows zips: contents, the DLLs tested, and MSVC-ABI programs with no C runtime linked against the zip's
# tessik32.lib alone. The x64 one runs under wine64 in the DLL tests' prefix; its exit status is its verdict.
checkZip() {  # zip's platform, build tree, clang target
  local name=tessik32-$version-$1
  local folder=$work/$name
  [ -f "dist/$name.zip" ] || fail "no dist/$name.zip"
  unzip -q "dist/$name.zip" -d "$work"
  local listing
  listing=$(cd "$folder" && find . -type f | sed 's|^\./||' | sort)
  for file in bin/tessik32.dll lib/tessik32.lib lib/libtessik32.dll.a lib/tessik32.def include/tessik32.h \
    lib/cmake/tessik32/tessik32Config.cmake lib/cmake/tessik32/tessik32ConfigVersion.cmake \
    lib/cmake/tessik32/tessik32Targets.cmake lib/pkgconfig/tessik32.pc LICENSE README.txt; do
    contains "$listing" "$file" "$name.zip"
  done
  cmp "$folder/bin/tessik32.dll" "build/$2/tessik32.dll" || fail "$name.zip's DLL is not the one the DLL tests ran"
  strings -el "$folder/bin/tessik32.dll" | grep -qxF "$version" || fail "$name.zip's DLL has no version resource $version"
  clang --target="$3" -ffreestanding -O2 -Wall -Werror -I"$folder/include" -c tests/release/linked_host.c \
    -o "$work/$1.obj"
  lld-link /nologo /entry:start /subsystem:console /nodefaultlib "/out:$work/$1.exe" "$work/$1.obj" \
    "$folder/lib/tessik32.lib"
  echo "ok: $name.zip: contents, DLL, and a program linked against lib/tessik32.lib"
}
checkZip win32 windows-x86 i686-pc-windows-msvc
checkZip win64 windows-x64 x86_64-pc-windows-msvc
checkZip win-arm64 windows-arm64 aarch64-pc-windows-msvc
imports=$(objdump -p "$work/win32.exe")
grep -q 'DLL Name: tessik32.dll' <<<"$imports" || fail "the x86 program does not import tessik32.dll"
for export in cropBitmapData resizeBitmapData; do
  grep -qE "^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+$export\$" <<<"$imports" ||
    fail "the x86 program's import table does not name $export undecorated"
done
echo "ok: the x86 program imports cropBitmapData and resizeBitmapData by their plain names"
# binutils reads no ARM64 program; LLVM's objdump does.
imports=$(llvm-objdump -p "$work/win-arm64.exe")
grep -q 'DLL Name: tessik32.dll' <<<"$imports" || fail "the ARM64 program does not import tessik32.dll"
for export in cropBitmapData resizeBitmapData; do
  grep -qE "^[[:space:]]+[0-9]+[[:space:]]+$export\$" <<<"$imports" || fail "the ARM64 program does not import $export"
done
echo "ok: the ARM64 program imports cropBitmapData and resizeBitmapData from tessik32.dll"
cp "$work/tessik32-$version-win64/bin/tessik32.dll" "$work/"
status=0
(cd "$work" && "$root/cmake/wine-run" "$root/build/windows-x64/wineprefix" win64.exe) || status=$?
[ "$status" -eq 0 ] || fail "the x64 program under wine64 found wrong answers (exit status $status)"
echo "ok: the x64 program runs under wine64 with the zip's DLL, and both functions answer right"

# --- The Debian packages: installed with apt, used through pkg-config, and checked by lintian.
architecture=$(dpkg --print-architecture)
debs=(dist/libtessik32-1_"$version"_"$architecture".deb dist/libtessik32-dev_"$version"_"$architecture".deb
      dist/tessik32_"$version"_"$architecture".deb)
for deb in "${debs[@]}"; do [ -f "$deb" ] || fail "no $deb"; done
dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${debs[@]/#/./}" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get install failed"; }
[ "$(pkg-config --modversion tessik32)" = "$version" ] || fail "pkg-config gives another version"
# shellcheck disable=SC2046 # the flags are words
cc -Wall -Werror tests/release/linked_host.c $(pkg-config --cflags --libs tessik32) -o "$work/host"
ldd "$work/host" | grep -qE "libtessik32.so.1 => (/usr)?/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/" ||
  fail "the host does not load the installed library"
"$work/host" || fail "the host linked against the installed library found wrong answers (exit status $?)"
[ "$(/usr/bin/tessik32 --version)" = "tessik32 $version" ] || fail "tessik32 --version says something else"
# The development package's static library: only the two operations global, and a CMake host that links it
# through tessik32::tessik32_static carries the code rather than loading the .so.
bash tests/package/static_symbols.sh nm "/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/libtessik32.a"
cmake -S tests/package -B "$work/static-host" -G Ninja -DTESSIK32_TARGET=tessik32::tessik32_static \
  -DTESSIK32_COMPONENTS="shared;static" >"$work/static-host.log" 2>&1 &&
  cmake --build "$work/static-host" >>"$work/static-host.log" 2>&1 ||
  { cat "$work/static-host.log" >&2; fail "a host of the installed static library did not build"; }
if readelf -d "$work/static-host/consumer" | grep -q 'NEEDED.*libtessik32'; then
  fail "the host linked through tessik32::tessik32_static loads the shared library"
fi
"$work/static-host/consumer" >/dev/null || fail "the host linked against the static library found wrong answers"
lintian --fail-on error --tag-display-limit 0 "${debs[@]}" 2>&1 | { grep -v 'running with root privileges' || true; }
dpkg --purge "${packages[@]}" >/dev/null
echo "ok: the Debian packages install, hosts build through pkg-config and CMake (shared and static) and run, lintian finds no errors"

# --- The wheels: tags and contents; the Windows ones carry the DLLs the DLL tests ran; the Linux one installs in a
# fresh environment with no index and passes the package's tests with no TESSIK32_LIBRARY, outside the checkout.
# shellcheck disable=SC2086 # the platform may be a pattern
wheelFile() { ls dist/tessik32-"$version"-py3-none-$1.whl 2>/dev/null || fail "no wheel for $1"; }
linuxWheel=$(wheelFile 'manylinux_*_x86_64*')
unzip -p "$(wheelFile win32)" tessik32/tessik32.dll | cmp - build/windows-x86/tessik32.dll ||
  fail "the win32 wheel's DLL is not the one the DLL tests ran"
unzip -p "$(wheelFile win_amd64)" tessik32/tessik32.dll | cmp - build/windows-x64/tessik32.dll ||
  fail "the win_amd64 wheel's DLL is not the one the DLL tests ran"
unzip -p "$(wheelFile win_arm64)" tessik32/tessik32.dll | cmp - build/windows-arm64/tessik32.dll ||
  fail "the win_arm64 wheel's DLL is not the one the DLL tests ran"
unzip -l "$linuxWheel" | grep -q ' tessik32/libtessik32.so.1$' || fail "the Linux wheel carries no module"
unzip -l "$linuxWheel" | grep -q ' tessik32/libtessik32_resample.so$' || fail "the Linux wheel carries no resampler"
for platform in win32:windows-x86 win_amd64:windows-x64; do
  unzip -p "$(wheelFile "${platform%%:*}")" tessik32/tessik32_resample.dll | cmp - "build/${platform#*:}/tessik32_resample.dll" ||
    fail "the ${platform%%:*} wheel's resampler is not the one built with its DLL"
done
floor=$(objdump -T build/release/libtessik32.so.1 build/release/libtessik32_resample.so | grep -o 'GLIBC_[0-9.]*' |
  sort -V | tail -1 | cut -d. -f2)
case $linuxWheel in
  *manylinux_2_5_*) [ "$floor" -le 5 ] ;;
  *manylinux_2_12_*) [ "$floor" -gt 5 ] && [ "$floor" -le 12 ] ;;
  *manylinux_2_17_*) [ "$floor" -gt 12 ] && [ "$floor" -le 17 ] ;;
  *) false ;;
esac || fail "$linuxWheel's tag does not match the glibc floor 2.$floor of the module and the resampler"
/usr/bin/python3 -m venv --without-pip --system-site-packages "$work/venv"
PIP_CONFIG_FILE=/dev/null "$work/venv/bin/python" -m pip install --quiet --no-index --no-deps "$linuxWheel"
cp -r python/tests "$work/tests"
(
  cd "$work"
  unset TESSIK32_LIBRARY
  export PYTHONDONTWRITEBYTECODE=1
  "$work/venv/bin/python" - "$work/venv" "$version" <<'PYTHON'
import sys
import numpy
import tessik32
venv, version = sys.argv[1:]
assert tessik32.__file__.startswith(venv), tessik32.__file__
assert tessik32.__version__ == version, tessik32.__version__
tessik32.crop(numpy.zeros((2, 2, 4), numpy.uint8))
loaded = {line.split()[-1] for line in open("/proc/self/maps") if "libtessik32" in line}
assert loaded and all(path.startswith(venv) for path in loaded), loaded
print(f"ok: tessik32 {tessik32.__version__} from the wheel, module {loaded.pop()}")
PYTHON
  TESSIK32_MODEL_LIBRARY=$root/build/release/tests/python/libtessik32_model_library.so \
    TESSIK32_COMMAND=$root/build/release/tool/tessik32 \
    "$work/venv/bin/python" -m pytest -p no:cacheprovider -q "$work/tests"
)
echo "ok: the wheels; the Linux one installed in a fresh environment passes the package's tests"

# --- The npm package installed from its tarball and tested in Node; the page unpacked, served and tested in Chromium.
bash tests/web/check_artifacts.sh "dist/tessik32-$version.tgz" "dist/tessik32-web-$version.zip"
echo "ok: the npm package from its tarball, and the page from its zip"

# --- The aarch64 artifacts, under qemu-aarch64
bash tests/release/check_arm64.sh
