#!/usr/bin/env bash
# package_test.sh: installs a build into a fresh prefix, then builds and runs a C consumer through find_package and through pkg-config.
# Arguments: the build folder, its library folder under the prefix, the C compiler, the CMake generator.
set -euo pipefail
build=$1 libdir=$2 compiler=$3 generator=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
for installed in include/tessik32.h "$libdir/libtessik32.so" "$libdir/pkgconfig/tessik32.pc" \
                 "$libdir/cmake/tessik32/tessik32Config.cmake" "$libdir/cmake/tessik32/tessik32ConfigVersion.cmake"; do
  [ -e "$prefix/$installed" ] || { echo "not installed: $installed" >&2; exit 1; }
done
# The command finds the library it was installed with, not the build's.
if [ -e "$build/tool/tessik32" ]; then
  [ -x "$prefix/bin/tessik32" ] || { echo "not installed: bin/tessik32" >&2; exit 1; }
  "$prefix/bin/tessik32" --version
  ldd "$prefix/bin/tessik32" | grep -F "$prefix/" >/dev/null || { echo "bin/tessik32 does not use $prefix/$libdir" >&2; exit 1; }
fi

echo "--- find_package(tessik32 CONFIG)"
cmake -S "$here" -B "$work/with-cmake" -G "$generator" -DCMAKE_C_COMPILER="$compiler" \
      -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" ||
  { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/with-cmake" >"$work/build.log" || { cat "$work/build.log" >&2; exit 1; }
"$work/with-cmake/consumer"

echo "--- pkg-config tessik32"
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
echo "version $(pkg-config --modversion tessik32): $(pkg-config --cflags --libs tessik32)"
# shellcheck disable=SC2046 # the flags are meant to split
"$compiler" -std=c99 -Wall -Wextra -Wpedantic -Werror "$here/consumer.c" $(pkg-config --cflags --libs tessik32) \
  -o "$work/with-pkg-config"
LD_LIBRARY_PATH="$(pkg-config --variable=libdir tessik32)" "$work/with-pkg-config"
