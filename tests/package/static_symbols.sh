#!/usr/bin/env bash
# static_symbols.sh: the static library defines exactly the two operations as global symbols; its helpers are local.
# Arguments: nm, the archive.
set -euo pipefail
nm=$1 archive=$2
globals=$("$nm" -g --defined-only "$archive" | awk 'NF == 3 {print $3}' | sort | tr '\n' ' ')
if [ "$globals" != "cropBitmapData resizeBitmapData " ]; then
  echo "global symbols other than the two operations in $archive: $globals" >&2
  exit 1
fi
echo "ok: $globals"
