# arm64.cmake: runs the ARM64 DLL itself, through the test loader in arm64/, under qemu-aarch64.
#
# No Windows for ARM runs here. The loader is a static aarch64 Linux program
# that qemu-aarch64 runs; it maps the DLL and calls it as Windows would (see
# arm64/pe_arm64.h and arm64/call_check.S). It is built as a project of its
# own with the aarch64 Linux toolchain, since this build's compiler makes
# Windows code.
find_program(TESSIK32_QEMU_AARCH64 qemu-aarch64-static)
find_program(TESSIK32_AARCH64_LINUX_CXX aarch64-linux-gnu-g++)
if(NOT TESSIK32_QEMU_AARCH64 OR NOT TESSIK32_AARCH64_LINUX_CXX)
  message(WARNING "qemu-aarch64-static or aarch64-linux-gnu-g++ not found: the ARM64 tessik32.dll is built, not run "
                  "(apt-get install qemu-user-static g++-aarch64-linux-gnu)")
  return()
endif()

include(ExternalProject)
set(loaderFolder ${CMAKE_BINARY_DIR}/pe-arm64)
ExternalProject_Add(tessik32_pe_arm64
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/windows/arm64
  BINARY_DIR ${loaderFolder}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/aarch64-linux-gnu.cmake
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
             -DTESSIK32_WARNINGS_AS_ERRORS=${TESSIK32_WARNINGS_AS_ERRORS}
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${loaderFolder} --parallel 2
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${loaderFolder}/tessik32_dll_arm64_tests)
add_dependencies(tessik32_pe_arm64 tessik32)

# The unit suites against the DLL: the differential suite, the longest, apart.
add_test(NAME dll-arm64.differential
         COMMAND ${TESSIK32_QEMU_AARCH64} ${loaderFolder}/tessik32_dll_arm64_tests $<TARGET_FILE:tessik32>
                 --gtest_filter=Differential.*)
add_test(NAME dll-arm64.units
         COMMAND ${TESSIK32_QEMU_AARCH64} ${loaderFolder}/tessik32_dll_arm64_tests $<TARGET_FILE:tessik32>
                 --gtest_filter=-Differential.*)
