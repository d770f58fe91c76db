// tiff_library.cpp: finds libtiff and its functions with the dynamic loader, once.
#include "formats/tiff/tiff_library.h"

namespace tessik32_tool {

// The name since libtiff 4.5, the first with the open options the command
// uses; it changes only when libtiff's interface breaks.
TESSIK32_LAZY_LIBRARY(TiffLibrary, lazyTiff, "libtiff.so.6", "cannot read TIFF without libtiff", TESSIK32_TIFF_FUNCTIONS)

}  // namespace tessik32_tool
