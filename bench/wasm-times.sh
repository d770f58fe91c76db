#!/usr/bin/env bash
# wasm-times.sh: times 4000x3000 to 2000x1500 with the WebAssembly builds under Node (SIMD128 and portable) and the native portable build, side by side in one run.
# Usage: bench/wasm-times.sh [ROUNDS]  (3 by default; each round runs every build once, 9 repetitions each).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
out=build/wasm-bench
mkdir -p "$out"
. scripts/library-sources.sh
mapfile -t library < <(librarySources wasm)
common=(-std=c++17 -O3 -fno-exceptions -DNDEBUG -DTESSIK32_BUILDING -Iinclude -Isrc "${library[@]}" bench/shrink_time.cpp)
clang++ --target=wasm32-wasi -msimd128 "${common[@]}" -o "$out/shrink_simd128.wasm"
clang++ --target=wasm32-wasi "${common[@]}" -o "$out/shrink_portable.wasm"
g++ -DTESSIK32_SCALAR "${common[@]}" -o "$out/shrink_native_portable"
for round in $(seq "$rounds"); do
  echo "round $round"
  printf '  %-26s' "wasm SIMD128 (Node)"; node --no-warnings --experimental-wasi-unstable-preview1 tests/wasm/run_wasi.mjs "$out/shrink_simd128.wasm"
  printf '  %-26s' "wasm portable (Node)"; node --no-warnings --experimental-wasi-unstable-preview1 tests/wasm/run_wasi.mjs "$out/shrink_portable.wasm"
  printf '  %-26s' "native portable (g++ -O3)"; "$out/shrink_native_portable"
done
