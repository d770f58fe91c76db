// tiff_library.h: libtiff, loaded when the command first meets a TIFF picture rather than when it starts.
#ifndef TESSIK32_TOOL_TIFF_LIBRARY_H
#define TESSIK32_TOOL_TIFF_LIBRARY_H

#include <tiffio.h>

#include "formats/lazy_library.h"

namespace tessik32_tool {

// Every libtiff function the command calls.
#define TESSIK32_TIFF_FUNCTIONS(X)        \
  X(TIFFOpenOptionsAlloc)                 \
  X(TIFFOpenOptionsFree)                  \
  X(TIFFOpenOptionsSetMaxSingleMemAlloc)  \
  X(TIFFOpenOptionsSetErrorHandlerExtR)   \
  X(TIFFOpenOptionsSetWarningHandlerExtR) \
  X(TIFFClientOpenExt)                    \
  X(TIFFClose)                            \
  X(TIFFGetField)                         \
  X(TIFFGetFieldDefaulted)                \
  X(TIFFSetField)                         \
  X(TIFFIsTiled)                          \
  X(TIFFTileSize)                         \
  X(TIFFStripSize)                        \
  X(TIFFComputeStrip)                     \
  X(TIFFReadTile)                         \
  X(TIFFReadEncodedStrip)                 \
  X(TIFFRGBAImageOK)                      \
  X(TIFFRGBAImageBegin)                   \
  X(TIFFRGBAImageGet)                     \
  X(TIFFRGBAImageEnd)

// The functions, each under libtiff's own name.
struct TiffLibrary {
  TESSIK32_TIFF_FUNCTIONS(TESSIK32_LAZY_POINTER)
};

// libtiff, loaded at the first call from any thread and kept: it brings
// several compression libraries with it, whose loading a command that meets
// no TIFF file should not pay for.
const LazyLibrary<TiffLibrary> &lazyTiff();

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_TIFF_LIBRARY_H
