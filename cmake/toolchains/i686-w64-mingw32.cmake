# i686-w64-mingw32.cmake: cross-builds the 32-bit Windows DLL with MinGW.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TESSIK32_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# SSE2 is the baseline of every x86 CPU this DLL targets. This GCC already
# assumes only the 4-byte stack alignment that 32-bit Windows callers
# guarantee and realigns the stack where SSE2 code needs 16 bytes; the tests
# call the DLL with the stack at each 4-byte step past a 16-byte boundary.
set(CMAKE_C_FLAGS_INIT "-msse2")
set(CMAKE_CXX_FLAGS_INIT "-msse2")

# No emulator: 32-bit Wine needs the kernel's 32-bit support, which this kind
# of build machine lacks. The tests run the DLL through a test loader of their
# own under qemu-i386 instead (tests/windows/pe32.cmake).
