// jxl_library.cpp: finds libjxl and its functions with the dynamic loader, once.
#include "formats/jxl/jxl_library.h"

namespace tessik32_tool {

// libjxl's name changes with each 0.x release: the build names the one it
// was built against.
TESSIK32_LAZY_LIBRARY(JxlLibrary, lazyJxl, TESSIK32_JXL_SONAME, "cannot read or write JPEG XL without libjxl", TESSIK32_JXL_FUNCTIONS)

}  // namespace tessik32_tool
