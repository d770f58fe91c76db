# library-sources.sh: librarySources, the library's sources for the scripts that compile it by hand, without CMake; sourced.
# librarySources arm|wasm: one a line, what a POSIX build for that processor compiles (its vector sweep among them).
librarySources() {
  printf '%s\n' src/crop.cpp src/resize.cpp src/resize_portable.cpp src/sweep/plan.cpp src/heap_posix.cpp
  case $1 in
    arm) echo src/arm/resize_neon.cpp ;;
    wasm) echo src/wasm/resize_simd128.cpp ;;
    *) echo "librarySources: no processor $1" >&2; return 1 ;;
  esac
}
