# aarch64-linux-gnu.cmake: cross-builds the library and tests as 64-bit ARM Linux code, run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TESSIK32_TRIPLET aarch64-linux-gnu)
# Threads work under qemu-aarch64, unlike under qemu-i386.
set(TESSIK32_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
