# arm64.cmake: runs the ARM64 DLL itself, through the test loader in arm64/, under qemu-aarch64.
#
# No Windows for ARM runs here; the loader calls the DLL through
# arm64/call_check.S, which checks the registers Windows on ARM64 reserves.
include(${CMAKE_CURRENT_LIST_DIR}/pe/test_loader.cmake)
tessik32_add_test_loader(arm64 aarch64 aarch64-linux-gnu ${CMAKE_BINARY_DIR}/arm64/tessik32_dll_arm64_tests)
if(NOT arm64_QEMU)
  return()
endif()

# The unit suites against the DLL: the differential suite, the longest, apart.
foreach(suite IN ITEMS "differential=Differential.*" "units=-Differential.*")
  string(REGEX REPLACE "=.*" "" name "${suite}")
  string(REGEX REPLACE "^[^=]*=" "" filter "${suite}")
  add_test(NAME dll-arm64.${name}
           COMMAND ${arm64_QEMU} ${arm64_PROGRAMS}/tessik32_dll_arm64_tests $<TARGET_FILE:tessik32>
                   --gtest_filter=${filter})
endforeach()
