# mingw-common.cmake: what both MinGW toolchains share; expects TESSIK32_TRIPLET.
set(CMAKE_C_COMPILER ${TESSIK32_TRIPLET}-gcc-posix)
# The -posix variant: the -win32 one of GCC 12 has no std::thread, which the tests need.
set(CMAKE_CXX_COMPILER ${TESSIK32_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSIK32_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TESSIK32_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime is linked in, so that the DLL imports only from
# KERNEL32.dll and the test programs run without libstdc++, libgcc or
# libwinpthread DLLs beside them.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
