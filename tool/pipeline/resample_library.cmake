# resample_library.cmake: the command's resampler and cover crop as a small shared library of two C functions, for the Python package.
# It loads wherever the module does, and exports only those two.
add_library(tessik32_resample SHARED ${PROJECT_SOURCE_DIR}/tool/pipeline/resample.cpp
                                     ${PROJECT_SOURCE_DIR}/tool/pipeline/resample_avx2.cpp
                                     ${PROJECT_SOURCE_DIR}/tool/pipeline/resample_weights.cpp
                                     ${PROJECT_SOURCE_DIR}/tool/pipeline/cover.cpp
                                     ${PROJECT_SOURCE_DIR}/tool/pipeline/resample_abi.cpp)
target_include_directories(tessik32_resample PRIVATE ${PROJECT_SOURCE_DIR}/tool)
set_target_properties(tessik32_resample PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                                                   PREFIX "${CMAKE_SHARED_LIBRARY_PREFIX}")
tessik32_warnings(tessik32_resample)
if(MINGW AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # As for the library's AVX2 sweep: GCC leaves the stack unaligned for
  # 256-bit spills on Windows, so the moves are assembled unaligned.
  set_source_files_properties(${PROJECT_SOURCE_DIR}/tool/pipeline/resample_avx2.cpp PROPERTIES
                              COMPILE_OPTIONS "-Wa,-muse-unaligned-vector-move")
endif()
if(WIN32)
  # The C++ runtime linked in: the wheel carries no other DLL.
  set_target_properties(tessik32_resample PROPERTIES PREFIX "")
  target_link_options(tessik32_resample PRIVATE -static)
elseif(NOT APPLE)
  # The system's libstdc++, which every Linux has, asked for no symbol
  # newer than manylinux2014 allows (GLIBCXX 3.4.19, CXXABI 1.3.7): hence no
  # sized delete, and no strings or exceptions of the library's own.
  target_compile_options(tessik32_resample PRIVATE -fno-sized-deallocation)
  target_link_options(tessik32_resample PRIVATE
                      "LINKER:--version-script=${PROJECT_SOURCE_DIR}/tool/pipeline/resample_library.map")
  if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (TESSIK32_SANITIZE OR TESSIK32_BUILD_FUZZERS)))
    target_link_options(tessik32_resample PRIVATE "LINKER:--no-undefined")
  endif()
endif()
