# loader_project.cmake: what both test loader projects (pe32/, arm64/) share: GoogleTest, warnings, static linking, the PE core and the model.
#
# Included by each project's CMakeLists.txt after project(). Defines
# pe_loader (the image loader, the KERNEL32 stubs and the counting heap the
# library's heap tests read), pe_model (the model the suites compare
# against), and libraryTests, the library's unit suites, which the loader's
# programs run unchanged with the two functions forwarded into the DLL.
option(TESSIK32_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(sourceRoot ${CMAKE_CURRENT_LIST_DIR}/../../..)
set(supportFolder ${sourceRoot}/tests/support)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest 1.11 and later define the GTest:: names themselves.
if(NOT TARGET GTest::gtest)
  add_library(GTest::gtest ALIAS gtest)
endif()
find_package(Threads REQUIRED)

# Set after GoogleTest, so that only our own code carries them.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wall> $<$<COMPILE_LANGUAGE:CXX>:-Wextra>
                    $<$<COMPILE_LANGUAGE:CXX>:-Wpedantic>
                    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<BOOL:${TESSIK32_WARNINGS_AS_ERRORS}>>:-Werror>)
# Static: under qemu-i386, dynamically linked i686 programs hang once they
# start a thread, and the DLL's preferred base stays far from any library a
# program would otherwise load.
add_link_options(-static)

add_library(pe_loader STATIC ${CMAKE_CURRENT_LIST_DIR}/pe_image.cpp ${CMAKE_CURRENT_LIST_DIR}/kernel32.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/counting_heap_stubs.cpp)
target_include_directories(pe_loader PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${supportFolder})
target_link_libraries(pe_loader PUBLIC GTest::gtest Threads::Threads)

add_library(pe_model STATIC ${supportFolder}/model.cpp)
target_include_directories(pe_model PUBLIC ${supportFolder} ${sourceRoot}/include)

set(libraryTests ${sourceRoot}/tests/library/resize_test.cpp ${sourceRoot}/tests/library/crop_test.cpp
                 ${sourceRoot}/tests/library/differential_test.cpp ${sourceRoot}/tests/library/threads_test.cpp
                 ${sourceRoot}/tests/library/heap_test.cpp)
