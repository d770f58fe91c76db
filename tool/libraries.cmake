# libraries.cmake: the Debian libraries the command's layers use, each found once; shared with the fuzzers, benchmarks and tests.
include_guard(GLOBAL)
find_package(PkgConfig REQUIRED)
# Debian's maintained decoders, as the input files are untrusted, each as
# PREFIX=its pkg-config module, found as the imported target PkgConfig::PREFIX.
# GLOBAL lets the tests write their fixtures with the same libraries.
set(commandLibraries
    SPNG=spng
    TURBOJPEG=libturbojpeg
    JPEGLIB=libjpeg  # underneath TurboJPEG, its API reads a JPEG file a piece at a time
    EXIF=libexif
    WEBP=libwebp
    WEBPMUX=libwebpmux
    WEBPDEMUX=libwebpdemux
    LCMS=lcms2
    DEFLATE=libdeflate
    ZLIB=zlib
    ISAL=libisal  # ISA-L's inflate, two and a half times zlib's speed, for a PNG's rows as they stream
    HEIF=libheif
    GIF=libgif
    TIFF=libtiff-4
    JXL=libjxl)
foreach(commandLibrary IN LISTS commandLibraries)
  string(REPLACE "=" ";" commandLibrary "${commandLibrary}")
  list(GET commandLibrary 0 libraryPrefix)
  list(GET commandLibrary 1 libraryModule)
  pkg_check_modules(${libraryPrefix} REQUIRED IMPORTED_TARGET GLOBAL ${libraryModule})
endforeach()
