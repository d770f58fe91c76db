# i686-linux-gnu.cmake: cross-builds the library and tests as 32-bit x86 Linux code, run under qemu-i386.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# SSE2 is the baseline of every x86 CPU the library targets.
set(CMAKE_C_FLAGS_INIT "-msse2")
set(CMAKE_CXX_FLAGS_INIT "-msse2")

# The host kernel runs no 32-bit code, so programs run in qemu's user-mode
# emulation; -L lets dynamically linked ones find the i686 loader and libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386-static;-L;/usr/i686-linux-gnu)
