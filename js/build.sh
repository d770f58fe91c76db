#!/usr/bin/env bash
# build.sh: builds the .wasm and makes the npm package tessik32 from it: build/web/package/ and build/web/tessik32-VERSION.tgz.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(tessik32 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "cannot read the version from CMakeLists.txt" >&2; exit 1; }
bash wasm/build.sh build/wasm
package=build/web/package
rm -rf "$package" build/web/tessik32-*.tgz
mkdir -p "$package"
cp js/index.js js/index.d.ts js/README.md "$package/"
cp LICENSE "$package/LICENSE"
sed "s/@VERSION@/$version/" js/package.json >"$package/package.json"
sed "s|@MODULE_BASE64@|$(base64 -w0 build/wasm/tessik32.wasm)|" js/tessik32-wasm.js.in >"$package/tessik32-wasm.js"
(cd build/web && npm pack --silent ./package >/dev/null)
echo "made build/web/tessik32-$version.tgz ($(stat -c %s "build/web/tessik32-$version.tgz") bytes)"
