# test_loader.cmake: tessik32_add_test_loader(), which builds a test loader (pe32/ or arm64/) whose programs run the DLL under qemu.
#
# No Windows runs here. A test loader is a static Linux program for the DLL's
# processor that qemu's user-mode emulation runs; it maps the DLL and calls it
# as Windows would (see pe/pe_image.h). It is built as a project of its own
# with the matching Linux toolchain, since this build's compiler makes
# Windows code.
#
# tessik32_add_test_loader(<folder> <qemu processor> <Linux triplet>) builds
# windows/<folder> with cmake/toolchains/<triplet>.cmake into the build
# tree's <folder>/, and sets, in the caller, <folder>_QEMU to the qemu that
# runs its programs and <folder>_PROGRAMS to the folder they are in; when qemu
# or the compiler is missing, it warns and leaves <folder>_QEMU empty.
include(ExternalProject)

function(tessik32_add_test_loader folder processor triplet)
  find_program(TESSIK32_QEMU_${processor} qemu-${processor}-static)
  find_program(TESSIK32_${processor}_LINUX_CXX ${triplet}-g++)
  if(NOT TESSIK32_QEMU_${processor} OR NOT TESSIK32_${processor}_LINUX_CXX)
    message(WARNING "qemu-${processor}-static or ${triplet}-g++ not found: tessik32.dll is built and not run "
                    "(apt-get install qemu-user-static g++-${triplet})")
    set(${folder}_QEMU "" PARENT_SCOPE)
    return()
  endif()
  set(programs ${CMAKE_BINARY_DIR}/${folder})
  ExternalProject_Add(tessik32_test_loader_${folder}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tests/windows/${folder}
    BINARY_DIR ${programs}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/${triplet}.cmake
               -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
               -DTESSIK32_WARNINGS_AS_ERRORS=${TESSIK32_WARNINGS_AS_ERRORS}
    # Two jobs at most, as for the rest of the build on a shared machine.
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${programs} --parallel 2
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${ARGN})
  add_dependencies(tessik32_test_loader_${folder} tessik32)
  set(${folder}_QEMU ${TESSIK32_QEMU_${processor}} PARENT_SCOPE)
  set(${folder}_PROGRAMS ${programs} PARENT_SCOPE)
endfunction()
