#!/usr/bin/env bash
# build.sh [OUTPUT_FOLDER] [simd128|portable]: builds the library's own sources as one WebAssembly module,
# OUTPUT_FOLDER/tessik32.wasm (build/wasm/ unless given).
#
# clang's wasm32-wasi target with wasi-libc: the module exports its memory,
# the two operations and malloc and free for the JavaScript side to place
# pictures in that memory, and imports nothing, so it runs in any host
# without a WASI layer. The start files are left out (there is no main), and
# names are stripped. The shipped module uses the SIMD128 sweep; the portable
# build, without it, is for the benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/wasm}
case ${2:-simd128} in
  simd128) vector=(-msimd128) ;;
  portable) vector=() ;;
  *) echo "usage: wasm/build.sh [OUTPUT_FOLDER] [simd128|portable]" >&2; exit 2 ;;
esac
mkdir -p "$out"
. scripts/library-sources.sh
mapfile -t library < <(librarySources wasm)
clang++ --target=wasm32-wasi "${vector[@]}" -std=c++17 -O3 -fno-exceptions -fno-rtti -DNDEBUG -DTESSIK32_BUILDING \
  -Wall -Wextra -Werror -Iinclude -Isrc \
  -nostartfiles -Wl,--no-entry -Wl,--strip-all -Wl,--max-memory=4294967296 \
  -Wl,--export=cropBitmapData -Wl,--export=resizeBitmapData -Wl,--export=malloc -Wl,--export=free \
  "${library[@]}" \
  -o "$out/tessik32.wasm"
# A host without a WASI layer can load the module only if it imports nothing.
node -e '
  const module = new WebAssembly.Module(require("fs").readFileSync(process.argv[1]));
  const imports = WebAssembly.Module.imports(module).map(({ module, name }) => `${module}.${name}`);
  const exports = WebAssembly.Module.exports(module).map(({ name }) => name).sort().join(" ");
  if (imports.length) throw new Error(`the module imports ${imports.join(", ")}`);
  if (exports !== "cropBitmapData free malloc memory resizeBitmapData") throw new Error(`the module exports ${exports}`);
' "$out/tessik32.wasm"
echo "built $out/tessik32.wasm (${2:-simd128}, $(stat -c %s "$out/tessik32.wasm") bytes)"
