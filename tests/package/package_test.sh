#!/usr/bin/env bash
# package_test.sh: builds and runs a C consumer against tessik32 as users take it in: installed (through find_package and pkg-config), as a subdirectory, fetched with FetchContent.
# Usage: package_test.sh CHECK BUILD LIBDIR CC CXX GENERATOR, from the build folder BUILD with its library folder
# LIBDIR under an install prefix. CHECK is one of:
#   installed      BUILD installed into a fresh prefix, shared or static as it was built;
#   both           BUILD (a shared one) and a static build of the same sources in one prefix, each target chosen;
#   subdirectory   the sources through add_subdirectory, a static library by default;
#   fetch          a git clone of the sources through FetchContent.
set -euo pipefail
check=$1 build=$2 libdir=$3 cc=$4 cxx=$5 generator=$6
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "$check: $*" >&2; exit 1; }

# Configures, builds and runs the consumer in its own folder; extra arguments go to CMake.
consume() {  # folder, cmake arguments...
  local folder=$work/$1
  shift
  cmake -S "$here" -B "$folder" -G "$generator" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release "$@" >"$folder.log" 2>&1 ||
    { cat "$folder.log" >&2; fail "configuring the consumer failed"; }
  cmake --build "$folder" >>"$folder.log" 2>&1 || { cat "$folder.log" >&2; fail "building the consumer failed"; }
  "$folder/consumer"
}
# Whether a program loads the shared library or carries the code itself.
linksShared() { readelf -d "$1" | grep -q 'NEEDED.*\[libtessik32\.so'; }
expectShared() { linksShared "$1" || fail "$1 does not load libtessik32.so"; }
expectStatic() { ! linksShared "$1" || fail "$1 loads libtessik32.so rather than carrying the library"; }

# A static build of the library alone from these sources, installed into the prefix.
installStatic() {
  cmake -S "$source" -B "$work/static-build" -G "$generator" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DTESSIK32_BUILD_TESTS=OFF -DTESSIK32_BUILD_TOOL=OFF \
        -DTESSIK32_BUILD_EXAMPLES=OFF >"$work/static.log" 2>&1 &&
    cmake --build "$work/static-build" --target tessik32 >>"$work/static.log" 2>&1 &&
    cmake --install "$work/static-build" --prefix "$prefix" >>"$work/static.log" ||
    { cat "$work/static.log" >&2; fail "the static build failed"; }
}

case $check in
installed)
  cmake --install "$build" --prefix "$prefix" >"$work/install.log"
  if [ -e "$build/libtessik32.a" ]; then library=libtessik32.a; else library=libtessik32.so; fi
  for installed in include/tessik32.h "$libdir/$library" "$libdir/pkgconfig/tessik32.pc" \
                   "$libdir/cmake/tessik32/tessik32Config.cmake" "$libdir/cmake/tessik32/tessik32ConfigVersion.cmake"; do
    [ -e "$prefix/$installed" ] || fail "not installed: $installed"
  done
  # The command finds the library it was installed with, not the build's.
  if [ -e "$build/tool/tessik32" ] && [ "$library" = libtessik32.so ]; then
    [ -x "$prefix/bin/tessik32" ] || fail "not installed: bin/tessik32"
    "$prefix/bin/tessik32" --version
    ldd "$prefix/bin/tessik32" | grep -F "$prefix/" >/dev/null || fail "bin/tessik32 does not use $prefix/$libdir"
  fi
  echo "--- find_package(tessik32 CONFIG)"
  consume with-cmake
  if [ "$library" = libtessik32.a ]; then expectStatic "$work/with-cmake/consumer"; fi

  echo "--- pkg-config tessik32"
  export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
  echo "version $(pkg-config --modversion tessik32): $(pkg-config --cflags --libs tessik32)"
  # shellcheck disable=SC2046 # the flags are meant to split
  "$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror "$here/consumer.c" $(pkg-config --cflags --libs tessik32) \
    -o "$work/with-pkg-config"
  LD_LIBRARY_PATH="$(pkg-config --variable=libdir tessik32)" "$work/with-pkg-config"
  ;;
both)
  cmake --install "$build" --prefix "$prefix" >"$work/install.log"
  # With only the shared library installed, asking for the static one fails.
  if cmake -S "$here" -B "$work/only-shared" -G "$generator" -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" \
           -DTESSIK32_COMPONENTS=static >"$work/only-shared.log" 2>&1; then
    fail "find_package(tessik32 COMPONENTS static) succeeded with no static library installed"
  fi
  grep -q 'static' "$work/only-shared.log" || { cat "$work/only-shared.log" >&2; fail "the refusal names no component"; }
  installStatic
  echo "--- tessik32::tessik32: the shared library"
  consume default
  expectShared "$work/default/consumer"
  echo "--- tessik32::tessik32_static, with COMPONENTS static: the static library"
  consume static -DTESSIK32_TARGET=tessik32::tessik32_static -DTESSIK32_COMPONENTS="shared;static"
  expectStatic "$work/static/consumer"
  ;;
subdirectory)
  echo "--- add_subdirectory(tessik32)"
  consume subdirectory -DTESSIK32_FROM=subdirectory -DTESSIK32_SOURCE="$source"
  expectStatic "$work/subdirectory/consumer"
  ;;
fetch)
  # A repository of the sources as they are, so that uncommitted work is what gets fetched.
  mkdir "$work/repository"
  tar -C "$source" -c --exclude=./build --exclude=./dist --exclude=./.git . | tar -x -C "$work/repository"
  git -C "$work/repository" init -q -b main
  git -C "$work/repository" add -A
  git -C "$work/repository" -c user.name=test -c user.email=test@example.org commit -q -m sources
  echo "--- FetchContent from file://$work/repository"
  consume fetch -DTESSIK32_FROM=fetch -DTESSIK32_GIT="file://$work/repository"
  expectStatic "$work/fetch/consumer"
  ;;
*) fail "no such check" ;;
esac
