#!/usr/bin/env bash
# run.sh: builds the library for wasm32 twice, with SIMD128 and portable only, and holds each operation against the model under Node.
#
# clang's wasm32-wasi target with wasi-libc and libc++ makes command modules
# of each fuzz target with the fixed series of random inputs (fuzz/random_cases.cpp);
# tests/wasm/run_wasi.mjs runs them under Node's WASI.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=build/wasm-tests
mkdir -p "$out"
. scripts/library-sources.sh
mapfile -t library < <(librarySources wasm)
for build in simd128 portable; do
  case $build in simd128) flags=(-msimd128) ;; portable) flags=() ;; esac
  for operation in crop resize; do
    clang++ --target=wasm32-wasi "${flags[@]}" -std=c++17 -O2 -fno-exceptions -DTESSIK32_BUILDING \
      -Wall -Wextra -Wpedantic -Werror -Iinclude -Isrc -Itests/support -Ifuzz \
      "${library[@]}" tests/support/model.cpp "fuzz/${operation}_fuzz.cpp" fuzz/random_cases.cpp -o "$out/${operation}_cases_$build.wasm"
    printf '%-9s %-7s ' "$build" "$operation"
    node --no-warnings --experimental-wasi-unstable-preview1 tests/wasm/run_wasi.mjs "$out/${operation}_cases_$build.wasm" 20000
  done
done
