# static_library.cmake: the library as a static archive whose only global symbols are the two operations.
#
# The objects are joined into one relocatable object, and then its hidden
# symbols, which are all the helpers, are made local. A program that links the
# archive sees cropBitmapData and resizeBitmapData and nothing it could clash
# with. Without ELF tools for that, the archive holds the objects as they are,
# their helpers hidden from any shared object the program makes.
if(WIN32)
  add_library(tessik32_platform OBJECT src/heap_windows.cpp)
else()
  add_library(tessik32_platform OBJECT src/heap_posix.cpp)
endif()
target_include_directories(tessik32_platform PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(tessik32_platform PRIVATE TESSIK32_BUILDING)
set_target_properties(tessik32_platform PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                                                   POSITION_INDEPENDENT_CODE ON)
tessik32_warnings(tessik32_platform)

set(objects $<TARGET_OBJECTS:tessik32_operations> $<TARGET_OBJECTS:tessik32_platform>)
if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF" AND CMAKE_LINKER AND CMAKE_OBJCOPY)
  set(joined ${PROJECT_BINARY_DIR}/tessik32.o)
  add_custom_command(OUTPUT ${joined}
                     COMMAND ${CMAKE_LINKER} -r -o ${joined}.tmp ${objects}
                     COMMAND ${CMAKE_OBJCOPY} --localize-hidden ${joined}.tmp ${joined}
                     COMMAND ${CMAKE_COMMAND} -E rm ${joined}.tmp
                     DEPENDS ${objects} COMMAND_EXPAND_LISTS VERBATIM
                     COMMENT "Joining the library's objects into one, its helpers made local")
  add_library(tessik32 STATIC ${joined})
else()
  add_library(tessik32 STATIC ${objects})
endif()
# The archive needs only the C library, so C programs link it with the C
# compiler.
set_target_properties(tessik32 PROPERTIES LINKER_LANGUAGE C EXPORT_NAME tessik32_static)
# On Windows the header then declares the functions without dllimport.
target_compile_definitions(tessik32 INTERFACE TESSIK32_STATIC)
add_library(tessik32::tessik32_static ALIAS tessik32)
