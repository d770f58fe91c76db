# mingw-common.cmake: what both MinGW toolchains share; expects TESSIK32_TRIPLET.
set(CMAKE_C_COMPILER ${TESSIK32_TRIPLET}-gcc-posix)
# The -posix variant: the -win32 one of GCC 12 has no std::thread, which the tests need.
set(CMAKE_CXX_COMPILER ${TESSIK32_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSIK32_TRIPLET}-windres)
# windres preprocesses with the triplet's plain gcc, which Debian may not
# provide; the -posix one does as well.
set(CMAKE_RC_FLAGS_INIT "--preprocessor=${CMAKE_C_COMPILER} --preprocessor-arg=-E --preprocessor-arg=-xc-header --preprocessor-arg=-DRC_INVOKED")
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
