#!/usr/bin/env bash
# run.sh: builds the .wasm, the npm package and the page; tests the package installed from its tarball into a fresh
# folder with Node's test runner, then the page in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash js/build.sh
node web/build.mjs build/web/package build/web/page
g++ -std=c++17 -O2 -Wall -Wextra -Werror -Itests/support tests/support/model.cpp tests/web/model_answers.cpp -o build/web/model_answers
export TESSIK32_MODEL_ANSWERS=$PWD/build/web/model_answers
tarball=$(ls "$PWD"/build/web/tessik32-*.tgz)

echo "--- the package, installed from $(basename "$tarball") into a fresh folder"
consumer=build/web/consumer
rm -rf "$consumer"
mkdir -p "$consumer"
cp tests/web/package/*.mjs "$consumer/"
echo '{"name": "consumer", "private": true, "type": "module"}' >"$consumer/package.json"
(cd "$consumer" && npm install --silent --no-audit --no-fund "$tarball")
(cd "$consumer" && node --test --test-reporter=spec ./*.test.mjs)

echo "--- the page in headless Chromium"
bash tests/web/browser/prepare.sh build/web/browser
/usr/bin/python3 tests/web/browser/make_pictures.py build/web/pictures
(cd build/web/browser && TESSIK32_PAGE=$PWD/../page TESSIK32_PICTURES=$PWD/../pictures TESSIK32_SCREENSHOT=$PWD/../page.png \
  node --test --test-reporter=spec ./page.test.mjs)
