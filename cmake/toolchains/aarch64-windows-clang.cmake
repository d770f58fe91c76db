# aarch64-windows-clang.cmake: cross-builds the 64-bit ARM Windows DLL with Clang and LLD; tests run it through a test loader under qemu-aarch64.
#
# Debian has no Windows SDK and no MinGW-w64 runtime for ARM64. The DLL needs
# neither: it is linked without start-up code or C runtime and imports only
# from KERNEL32. So the headers come from MinGW-w64's x86-64 packages, which
# serve every Windows target, and KERNEL32's import library is made here from
# the list of what the DLL may import. Clang's MinGW target is used rather
# than its MSVC one, whose use of those headers stops in vadefs.h ("VARARGS
# not implemented for this TARGET"); both make the same ARM64 Windows code, as
# the exports are C functions.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ARM64)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET aarch64-w64-windows-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-w64-windows-gnu)
set(CMAKE_RC_COMPILER llvm-windres-14)

set(mingwHeaders /usr/x86_64-w64-mingw32/include)
file(GLOB cxxHeaders /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++)
list(GET cxxHeaders 0 cxxHeaders)
set(CMAKE_C_FLAGS_INIT "-isystem ${mingwHeaders}")
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++ -isystem ${cxxHeaders} -isystem ${cxxHeaders}/x86_64-w64-mingw32 -isystem ${mingwHeaders}")
set(CMAKE_RC_FLAGS_INIT "--target=aarch64-w64-mingw32 --preprocessor-arg=-I${mingwHeaders}")

find_program(TESSIK32_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
execute_process(COMMAND ${TESSIK32_LLVM_DLLTOOL} -m arm64 -d ${CMAKE_CURRENT_LIST_DIR}/kernel32.def
                        -l ${CMAKE_BINARY_DIR}/libkernel32.a COMMAND_ERROR_IS_FATAL ANY)
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -nostdlib -Wno-unused-command-line-argument -L${CMAKE_BINARY_DIR}")
set(CMAKE_C_STANDARD_LIBRARIES "-lkernel32" CACHE STRING "")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lkernel32" CACHE STRING "")
# No C runtime to link a test program against.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# No emulator: the tests run the DLL through a test loader of their own under
# qemu-aarch64 instead (tests/windows/arm64.cmake).
