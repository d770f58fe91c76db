# libraries.cmake: the Debian libraries the command's layers use, each found once; shared with the fuzzers, benchmarks and tests.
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
pkg_check_modules(WEBPDEMUX REQUIRED IMPORTED_TARGET GLOBAL libwebpdemux)
pkg_check_modules(LCMS REQUIRED IMPORTED_TARGET GLOBAL lcms2)
pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET GLOBAL libdeflate)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET GLOBAL zlib)
# ISA-L's inflate, two and a half times zlib's speed, for a PNG's rows as they stream.
pkg_check_modules(ISAL REQUIRED IMPORTED_TARGET GLOBAL libisal)
pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET GLOBAL libheif)
pkg_check_modules(GIF REQUIRED IMPORTED_TARGET GLOBAL libgif)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET GLOBAL libtiff-4)
pkg_check_modules(JXL REQUIRED IMPORTED_TARGET GLOBAL libjxl)
