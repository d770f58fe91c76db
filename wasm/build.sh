#!/usr/bin/env bash
# build.sh: builds the library's own sources as one WebAssembly module, build/wasm/tessik32.wasm.
#
# clang's wasm32-wasi target with wasi-libc: the module exports its memory,
# the two operations and malloc and free for the JavaScript side to place
# pictures in that memory, and imports nothing, so it runs in any host
# without a WASI layer. The start files are left out (there is no main), and
# names are stripped.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/wasm}
mkdir -p "$out"
clang++ --target=wasm32-wasi -std=c++17 -O3 -fno-exceptions -fno-rtti -DNDEBUG -DTESSIK32_BUILDING \
  -Wall -Wextra -Werror -Iinclude -Isrc \
  -nostartfiles -Wl,--no-entry -Wl,--strip-all -Wl,--max-memory=4294967296 \
  -Wl,--export=cropBitmapData -Wl,--export=resizeBitmapData -Wl,--export=malloc -Wl,--export=free \
  src/crop.cpp src/resize.cpp src/resize_portable.cpp src/heap_posix.cpp -o "$out/tessik32.wasm"
echo "built $out/tessik32.wasm ($(stat -c %s "$out/tessik32.wasm") bytes)"
