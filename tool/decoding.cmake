# decoding.cmake: the command's decoding step as a library of its own, shared by the command and the decoder fuzzer.
include_guard(GLOBAL)
find_package(PkgConfig REQUIRED)
# Debian's maintained decoders, as the input files are untrusted; GLOBAL lets the
# tests write their fixtures with the same libraries.
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET GLOBAL spng)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET GLOBAL libturbojpeg)
# The library underneath TurboJPEG, whose API reads a JPEG file a piece at a time.
pkg_check_modules(JPEGLIB REQUIRED IMPORTED_TARGET GLOBAL libjpeg)
pkg_check_modules(EXIF REQUIRED IMPORTED_TARGET GLOBAL libexif)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET GLOBAL libwebp)
pkg_check_modules(WEBPMUX REQUIRED IMPORTED_TARGET GLOBAL libwebpmux)
pkg_check_modules(LCMS REQUIRED IMPORTED_TARGET GLOBAL lcms2)
pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET GLOBAL libdeflate)
pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET GLOBAL libheif)

add_library(tessik32_decoding STATIC ${CMAKE_CURRENT_LIST_DIR}/image.cpp ${CMAKE_CURRENT_LIST_DIR}/decode.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/decode_png.cpp ${CMAKE_CURRENT_LIST_DIR}/png_image_data.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/png_rows.cpp ${CMAKE_CURRENT_LIST_DIR}/decode_jpeg.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/jpeg_reader.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/decode_webp.cpp ${CMAKE_CURRENT_LIST_DIR}/orientation.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/colour.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/decode_heif.cpp ${CMAKE_CURRENT_LIST_DIR}/heif_boxes.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/heif_library.cpp)
target_include_directories(tessik32_decoding PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tessik32_decoding PUBLIC PkgConfig::SPNG PkgConfig::TURBOJPEG PkgConfig::JPEGLIB PkgConfig::EXIF PkgConfig::WEBP PkgConfig::LCMS
                                               PkgConfig::DEFLATE ${CMAKE_DL_LIBS})
# libheif's header only: the library itself is loaded when a HEIF file first
# comes (heif_library.h), since loading it starts every codec it has.
target_include_directories(tessik32_decoding SYSTEM PUBLIC $<TARGET_PROPERTY:PkgConfig::HEIF,INTERFACE_INCLUDE_DIRECTORIES>)
tessik32_warnings(tessik32_decoding)
