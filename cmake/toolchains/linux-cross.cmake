# linux-cross.cmake: what both Linux cross toolchains share; expects TESSIK32_TRIPLET and TESSIK32_QEMU.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TESSIK32_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TESSIK32_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${TESSIK32_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No binfmt handler runs the target's code on the build machine, so programs
# run in qemu's user-mode emulation; -L lets dynamically linked ones find the
# target's loader and libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR ${TESSIK32_QEMU};-L;/usr/${TESSIK32_TRIPLET})
