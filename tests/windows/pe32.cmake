# pe32.cmake: runs the 32-bit DLL itself, through the test loader in pe32/, under qemu-i386.
#
# This machine's kernel runs no 32-bit code, so no Wine can load the DLL; the
# loader calls it through pe32/call_thunk.S as 32-bit Windows would.
include(${CMAKE_CURRENT_LIST_DIR}/pe/test_loader.cmake)
tessik32_add_test_loader(pe32 i386 i686-linux-gnu
                         ${CMAKE_BINARY_DIR}/pe32/tessik32_dll_tests ${CMAKE_BINARY_DIR}/pe32/tessik32_dll_platform_tests)
if(NOT pe32_QEMU)
  return()
endif()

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
           COMMAND ${pe32_QEMU} ${pe32_PROGRAMS}/tessik32_dll_tests $<TARGET_FILE:tessik32> --gtest_filter=${filter})
endforeach()
# The resize once more with the stubs reporting no AVX2, for the DLL's SSE2 sweep.
add_test(NAME dll32.differential.resize-sse2
         COMMAND ${pe32_QEMU} ${pe32_PROGRAMS}/tessik32_dll_tests $<TARGET_FILE:tessik32>
                 --gtest_filter=Differential.Resize*)
set_tests_properties(dll32.differential.resize-sse2 PROPERTIES ENVIRONMENT TESSIK32_STUB_AVX2=0)
add_test(NAME dll32.platform
         COMMAND ${pe32_QEMU} ${pe32_PROGRAMS}/tessik32_dll_platform_tests $<TARGET_FILE:tessik32>)
