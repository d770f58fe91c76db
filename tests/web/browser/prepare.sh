#!/usr/bin/env bash
# prepare.sh: makes FOLDER ready to run the browser tests and benchmarks: their scripts, and playwright-core and pica
# installed from the lock file.
set -euo pipefail
cd "$(dirname "$0")/../../.."
folder=$1
mkdir -p "$folder"
cp tests/web/browser/package.json tests/web/browser/package-lock.json tests/web/browser/*.mjs tests/web/package/cases.mjs "$folder/"
(cd "$folder" && npm ci --silent --no-audit --no-fund)
