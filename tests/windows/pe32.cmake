# pe32.cmake: runs the 32-bit DLL itself, through the test loader in pe32/, under qemu-i386.
#
# This machine's kernel runs no 32-bit code, so no Wine can load the DLL. The
# loader is a static i686 Linux program that qemu-i386 runs; it maps the DLL
# and calls it as Windows would (see pe32/pe_image.h and pe32/call_thunk.S).
# It is built as a project of its own with the i686 Linux toolchain, since
# this build's compiler makes Windows programs.
find_program(TESSIK32_QEMU_I386 qemu-i386-static)
find_program(TESSIK32_I686_LINUX_CXX i686-linux-gnu-g++)
if(NOT TESSIK32_QEMU_I386 OR NOT TESSIK32_I686_LINUX_CXX)
  message(WARNING "qemu-i386-static or i686-linux-gnu-g++ not found: tessik32.dll is only checked as a file, "
                  "not run (apt-get install qemu-user-static g++-i686-linux-gnu)")
  return()
endif()

include(ExternalProject)
set(pe32Folder ${CMAKE_BINARY_DIR}/pe32)
ExternalProject_Add(tessik32_pe32
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/windows/pe32
  BINARY_DIR ${pe32Folder}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/i686-linux-gnu.cmake
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
             -DTESSIK32_WARNINGS_AS_ERRORS=${TESSIK32_WARNINGS_AS_ERRORS}
  # Two jobs at most, as for the rest of the build on a shared machine.
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${pe32Folder} --parallel 2
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${pe32Folder}/tessik32_dll_tests ${pe32Folder}/tessik32_dll_platform_tests)
add_dependencies(tessik32_pe32 tessik32)

# The unit suites against the DLL, split so that two CTest entries can run at
# once: the differential suite, the longest, in two halves, and everything
# else in a third, so that no test can fall between the filters.
set(dllSuites
    "differential.resize=Differential.Resize*"
    "differential.crop=Differential.*-Differential.Resize*"
    "units=-Differential.*")
foreach(suite IN LISTS dllSuites)
  string(REGEX REPLACE "=.*" "" name "${suite}")
  string(REGEX REPLACE "^[^=]*=" "" filter "${suite}")
  add_test(NAME dll32.${name}
           COMMAND ${TESSIK32_QEMU_I386} ${pe32Folder}/tessik32_dll_tests $<TARGET_FILE:tessik32>
                   --gtest_filter=${filter})
endforeach()
# The resize once more with the stubs reporting no AVX2, for the DLL's SSE2 sweep.
add_test(NAME dll32.differential.resize-sse2
         COMMAND ${TESSIK32_QEMU_I386} ${pe32Folder}/tessik32_dll_tests $<TARGET_FILE:tessik32>
                 --gtest_filter=Differential.Resize*)
set_tests_properties(dll32.differential.resize-sse2 PROPERTIES ENVIRONMENT TESSIK32_STUB_AVX2=0)
add_test(NAME dll32.platform
         COMMAND ${TESSIK32_QEMU_I386} ${pe32Folder}/tessik32_dll_platform_tests $<TARGET_FILE:tessik32>)
