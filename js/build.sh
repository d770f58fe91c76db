#!/usr/bin/env bash
# build.sh [simd128|portable]: builds the .wasm and stages the npm package tessik32 around it: build/web/package/ and
# build/web/tessik32-VERSION.tgz, the shipped SIMD128 one; build/web/package-portable/, not packed, for the benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(tessik32 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "cannot read the version from CMakeLists.txt" >&2; exit 1; }
variant=${1:-simd128}
case $variant in
  simd128) package=build/web/package module=build/wasm ;;
  portable) package=build/web/package-portable module=build/wasm-portable ;;
  *) echo "usage: js/build.sh [simd128|portable]" >&2; exit 2 ;;
esac
bash wasm/build.sh "$module" "$variant"
rm -rf "$package"
mkdir -p "$package"
cp js/index.js js/index.d.ts js/README.md "$package/"
cp LICENSE "$package/LICENSE"
sed "s/@VERSION@/$version/" js/package.json >"$package/package.json"
sed "s|@MODULE_BASE64@|$(base64 -w0 "$module/tessik32.wasm")|" js/tessik32-wasm.js.in >"$package/tessik32-wasm.js"
if [ "$variant" = simd128 ]; then
  rm -f build/web/tessik32-*.tgz
  (cd build/web && npm pack --silent ./package >/dev/null)
  echo "made build/web/tessik32-$version.tgz ($(stat -c %s "build/web/tessik32-$version.tgz") bytes)"
fi
