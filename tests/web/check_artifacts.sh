#!/usr/bin/env bash
# check_artifacts.sh TARBALL ZIP: uses the two web artifacts as a user would: installs the npm package from its
# tarball into a fresh folder and tests it there with Node's test runner; unpacks the page and tests it in headless
# Chromium, served and from file://. Run from the repository root.
set -euo pipefail
tarball=$(realpath "$1")
zip=$(realpath "$2")
work=build/web/check
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

size=$(stat -c %s "$tarball")
echo "$(basename "$tarball"): $size bytes"
[ "$size" -lt 61440 ] || { echo "the package's tarball has grown past 60 KB" >&2; exit 1; }
g++ -std=c++17 -O2 -Wall -Wextra -Werror -Itests/support tests/support/model.cpp tests/web/model_answers.cpp -o "$work/model_answers"
export TESSIK32_MODEL_ANSWERS=$work/model_answers

echo "--- the package, installed from $(basename "$tarball") into a fresh folder"
mkdir -p "$work/consumer"
cp tests/web/package/*.mjs "$work/consumer/"
echo '{"name": "consumer", "private": true, "type": "module"}' >"$work/consumer/package.json"
(cd "$work/consumer" && npm install --silent --no-audit --no-fund "$tarball")
(cd "$work/consumer" && node --test --test-reporter=spec ./*.test.mjs)

echo "--- the page from $(basename "$zip"), in headless Chromium"
unzip -q "$zip" -d "$work/page"
page=$(ls -d "$work"/page/*/)
bash tests/web/browser/prepare.sh "$work/browser"
/usr/bin/python3 tests/web/browser/make_pictures.py "$work/pictures"
(cd "$work/browser" && TESSIK32_PAGE=$page TESSIK32_PICTURES=$work/pictures TESSIK32_SCREENSHOT=$work/page.png \
  TESSIK32_PACKAGE=$work/consumer/node_modules/tessik32 node --test --test-reporter=spec ./*.test.mjs)
