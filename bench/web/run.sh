#!/usr/bin/env bash
# run.sh: the WebAssembly benchmark: builds the package (SIMD128, and portable beside it), the native portable and
# release modules and their timing
# program, then runs bench.mjs (Node and headless Chromium, side by side). TESSIK32_REPETITIONS sets the repetitions.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash js/build.sh
bash js/build.sh portable
for preset in scalar release; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target tessik32 >/dev/null
  g++ -std=c++17 -O2 -Wall -Wextra -Werror -Iinclude bench/web/native_resize.cpp -Lbuild/$preset -ltessik32 \
    -Wl,-rpath,"$PWD/build/$preset" -o "build/web/native_resize_$preset"
done
bash tests/web/browser/prepare.sh build/web/bench
cp bench/web/bench.mjs build/web/bench/
cd build/web/bench
TESSIK32_PACKAGE=$PWD/../package TESSIK32_PORTABLE_PACKAGE=$PWD/../package-portable TESSIK32_NATIVE="native portable=$PWD/../native_resize_scalar,native release=$PWD/../native_resize_release" \
  node bench.mjs
