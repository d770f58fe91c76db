#!/usr/bin/env bash
# build.sh: makes both web artifacts in build/web/: the npm package tessik32-VERSION.tgz and the page's
# tessik32-web-VERSION.zip (the page's folder, build/web/tessik32-web-VERSION/, is kept beside it).
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(tessik32 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
bash js/build.sh
page=build/web/tessik32-web-$version
rm -rf "$page" "$page.zip"
node web/build.mjs build/web/package "$page"
cp web/README.txt "$page/README.txt"
(cd build/web && zip -qr9X "tessik32-web-$version.zip" "tessik32-web-$version")
echo "made $page.zip ($(stat -c %s "$page.zip") bytes)"
