// jxl_library.h: libjxl, loaded when the command first reads or writes a JPEG XL picture rather than when it starts.
#ifndef TESSIK32_TOOL_JXL_LIBRARY_H
#define TESSIK32_TOOL_JXL_LIBRARY_H

#include <jxl/decode.h>
#include <jxl/encode.h>

#include "formats/lazy_library.h"

namespace tessik32_tool {

// Every libjxl function the command calls.
#define TESSIK32_JXL_FUNCTIONS(X)          \
  X(JxlDecoderCreate)                      \
  X(JxlDecoderDestroy)                     \
  X(JxlDecoderSetKeepOrientation)          \
  X(JxlDecoderSetUnpremultiplyAlpha)       \
  X(JxlDecoderSubscribeEvents)             \
  X(JxlDecoderSetInput)                    \
  X(JxlDecoderCloseInput)                  \
  X(JxlDecoderProcessInput)                \
  X(JxlDecoderGetBasicInfo)                \
  X(JxlDecoderGetColorAsEncodedProfile)    \
  X(JxlDecoderGetICCProfileSize)           \
  X(JxlDecoderGetColorAsICCProfile)        \
  X(JxlDecoderImageOutBufferSize)          \
  X(JxlDecoderSetImageOutBuffer)           \
  X(JxlEncoderCreate)                      \
  X(JxlEncoderDestroy)                     \
  X(JxlEncoderInitBasicInfo)               \
  X(JxlEncoderSetBasicInfo)                \
  X(JxlColorEncodingSetToSRGB)             \
  X(JxlEncoderSetColorEncoding)            \
  X(JxlEncoderSetICCProfile)               \
  X(JxlEncoderFrameSettingsCreate)         \
  X(JxlEncoderSetFrameLossless)            \
  X(JxlEncoderSetFrameDistance)            \
  X(JxlEncoderAddImageFrame)               \
  X(JxlEncoderCloseInput)                  \
  X(JxlEncoderProcessOutput)

// The functions, each under libjxl's own name.
struct JxlLibrary {
  TESSIK32_JXL_FUNCTIONS(TESSIK32_LAZY_POINTER)
};

// libjxl, loaded at the first call from any thread and kept: it brings
// Brotli and Highway with it, whose loading a command that meets no JPEG XL
// file should not pay for.
const LazyLibrary<JxlLibrary> &lazyJxl();

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_JXL_LIBRARY_H
