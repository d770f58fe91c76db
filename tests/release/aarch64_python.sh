#!/usr/bin/env bash
# aarch64_python.sh: unpacks Debian's arm64 Python 3 with numpy, pip and pytest into a folder, for qemu-aarch64 to run.
# Usage: aarch64_python.sh FOLDER. Prints the folder's root, which `qemu-aarch64-static -L ROOT ROOT/usr/bin/python3`
# runs. apt downloads the packages with a state of its own inside FOLDER, so the machine's package lists and
# architectures stay as they are; nothing is installed. A folder made before is reused.
set -euo pipefail
folder=$(mkdir -p "$1" && cd "$1" && pwd)
root=$folder/root
if [ ! -x "$root/usr/bin/python3" ]; then
  rm -rf "$folder/state" "$folder/cache" "$root"
  mkdir -p "$folder/state/lists/partial" "$folder/cache/archives/partial" "$root"
  touch "$folder/state/status"
  apt=(apt-get -q -o "Dir::State=$folder/state" -o "Dir::State::status=$folder/state/status" -o "Dir::Cache=$folder/cache"
       -o APT::Architecture=arm64 -o APT::Architectures::=arm64)
  "${apt[@]}" update >"$folder/apt.log" 2>&1 || { cat "$folder/apt.log" >&2; exit 1; }
  "${apt[@]}" install -y --download-only --no-install-recommends python3 python3-numpy python3-pip python3-pytest \
    >>"$folder/apt.log" 2>&1 || { cat "$folder/apt.log" >&2; exit 1; }
  for deb in "$folder/cache/archives/"*.deb; do dpkg-deb -x "$deb" "$root"; done
  # numpy finds BLAS and LAPACK through links that the packages' scripts make.
  ln -sf blas/libblas.so.3 "$root/usr/lib/aarch64-linux-gnu/libblas.so.3"
  ln -sf lapack/liblapack.so.3 "$root/usr/lib/aarch64-linux-gnu/liblapack.so.3"
fi
echo "$root"
