// heif_library.cpp: finds libheif and its functions with the dynamic loader, once.
#include "formats/heif/heif_library.h"

namespace tessik32_tool {

// libheif has kept this name through all of its 1.x releases.
TESSIK32_LAZY_LIBRARY(HeifLibrary, lazyHeif, "libheif.so.1", "cannot read or write HEIC and AVIF without libheif", TESSIK32_HEIF_FUNCTIONS)

}  // namespace tessik32_tool
