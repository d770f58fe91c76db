#!/usr/bin/env bash
# run.sh: builds the .wasm, the npm package and the page, then checks both artifacts: the package installed from its
# tarball into a fresh folder, in Node; the page unpacked from its zip, in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/../.."
version=$(sed -n 's/^project(tessik32 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
bash web/build.sh
bash tests/web/check_artifacts.sh "build/web/tessik32-$version.tgz" "build/web/tessik32-web-$version.zip"
