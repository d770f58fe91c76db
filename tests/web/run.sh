#!/usr/bin/env bash
# run.sh: builds the .wasm and the npm package, installs the tarball into a fresh folder and tests it there with Node's test runner.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash js/build.sh
g++ -std=c++17 -O2 -Wall -Wextra -Werror -Itests tests/model.cpp tests/web/model_answers.cpp -o build/web/model_answers
tarball=$(ls "$PWD"/build/web/tessik32-*.tgz)
size=$(stat -c %s "$tarball")
echo "package tarball: $size bytes"

consumer=build/web/consumer
rm -rf "$consumer"
mkdir -p "$consumer"
cp tests/web/package/*.mjs "$consumer/"
echo '{"name": "consumer", "private": true, "type": "module"}' >"$consumer/package.json"
(cd "$consumer" && npm install --silent --no-audit --no-fund "$tarball")
(cd "$consumer" && TESSIK32_MODEL_ANSWERS=$PWD/../model_answers node --test --test-reporter=dot ./*.test.mjs)
