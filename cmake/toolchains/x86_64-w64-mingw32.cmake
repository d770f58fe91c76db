# x86_64-w64-mingw32.cmake: cross-builds the 64-bit Windows DLL and tests with MinGW, run under Debian's wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TESSIK32_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Tests run through the 64-bit Wine loader with a prefix of their own inside
# the build tree, so no user's Wine setup is touched or needed.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../wine-run;${CMAKE_BINARY_DIR}/wineprefix)
