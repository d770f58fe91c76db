# i686-linux-gnu.cmake: cross-builds the library and tests as 32-bit x86 Linux code, run under qemu-i386.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TESSIK32_TRIPLET i686-linux-gnu)
# The host kernel runs no 32-bit code, so no binfmt handler could run it either.
set(TESSIK32_QEMU qemu-i386-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# SSE2 is the baseline of every x86 CPU the library targets.
set(CMAKE_C_FLAGS_INIT "-msse2")
set(CMAKE_CXX_FLAGS_INIT "-msse2")
