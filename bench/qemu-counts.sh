#!/usr/bin/env bash
# qemu-counts.sh: instructions one resizeBitmapData call runs on AArch64, NEON and portable builds, counted under qemu-aarch64 on the five cases of the benchmark.
#
# qemu's user mode has no plugins in Debian's static build, so the count comes
# from its logs: each translated block once with its instructions (in_asm),
# then each run of a block (exec, with chaining off so that every run is
# logged). A program that only makes the bitmap is the baseline; the call is
# the difference. No speed can be read from this: qemu runs NEON code slower
# than scalar code.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/qemu-counts
mkdir -p "$out"
. scripts/library-sources.sh
mapfile -t library < <(librarySources arm)
for build in neon portable; do
  case $build in neon) flags=() ;; portable) flags=(-DTESSIK32_SCALAR) ;; esac
  aarch64-linux-gnu-g++ "${flags[@]}" -std=c++17 -O3 -DNDEBUG -DTESSIK32_BUILDING -Iinclude -Isrc -static \
    "${library[@]}" bench/shrink_time.cpp -o "$out/shrink_$build"
done

instructions() {
  qemu-aarch64-static -d in_asm,exec,nochain -D /dev/stderr "$@" 2>&1 >/dev/null | awk '
    /^IN:/ { reading = 1; first = ""; count = 0; next }
    reading && /^0x/ { if (first == "") { first = substr($1, 3, length($1) - 3); sub(/^0+/, "", first) } count++; next }
    reading && /^$/ { if (first != "") size[first] = count; reading = 0; next }
    /^Trace/ { split($4, fields, "/"); pc = fields[2]; sub(/^0+/, "", pc); total += size[pc] }
    END { printf "%.0f\n", total }'
}

for build in neon portable; do
  for shape in "4000 3000 2000 1500" "4000 3000 1333 1000" "4000 3000 160 120" "1920 1080 1280 720" "640 480 320 240"; do
    read -r width height newWidth newHeight <<<"$shape"
    baseline=$(instructions "$out/shrink_$build" 0 "$width" "$height" "$newWidth" "$newHeight")
    withCall=$(instructions "$out/shrink_$build" 1 "$width" "$height" "$newWidth" "$newHeight")
    printf '%-9s %4sx%-4s -> %4sx%-4s %12s instructions\n' "$build" "$width" "$height" "$newWidth" "$newHeight" \
      $((withCall - baseline))
  done
done
size=$(aarch64-linux-gnu-size -A build/linux-arm64/libtessik32.so.1 2>/dev/null | awk '$1 == ".text" {print $2}')
[ -z "$size" ] || echo "text of build/linux-arm64/libtessik32.so.1: $size bytes"
