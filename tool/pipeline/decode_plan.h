// decode_plan.h: how large a picture is decoded, and whether it is shrunk while it is decoded, decided once for every command.
#ifndef TESSIK32_TOOL_DECODE_PLAN_H
#define TESSIK32_TOOL_DECODE_PLAN_H

#include <functional>
#include <string>

#include "formats/decode.h"
#include "picture/image.h"
#include "picture/memory_budget.h"
#include "pipeline/resample.h"

namespace tessik32_tool {

// The first step of every command: the file (or standard input, "-")
// decoded, and a picture of inks turned into RGB, so that every later step
// works on R, G, B, A. Throws Failure.
Image readPicture(const std::string &path, const DecodeOptions &options = {});

// What a command does with the picture after it is decoded: all that the
// decoding needs to know to decode no more than the shrink uses.
struct ShrinkRequest {
  // The size the picture is shrunk to, given its size as shown: upright
  // when it is turned first, as stored otherwise. May throw.
  std::function<Size(Size)> target;
  ResampleOptions resample;
  // Turn the picture as its EXIF orientation tag says before the shrink.
  bool turnsUpright = false;
  // A step between the decoding and the shrink (a trim) needs the whole
  // picture, and the shrink's size is not known before it.
  bool wholeFirst = false;
  // Let the decoder reduce the picture (a JPEG or a lossy WebP, by 1/2, 1/4
  // or 1/8) to no less than twice the target each way, twice `box` with
  // wholeFirst, and use a thumbnail the file stores (HEIC, AVIF) that covers
  // `box`: close to the full-size result, not the same.
  bool reduce = false;
  Size box{kAnySide, kAnySide};
  // What the decoding takes is held on the ticket, if given.
  MemoryTicket *memory = nullptr;
};

// The file read as the request asks, through readPicture, and turned upright
// if asked. Without wholeFirst, a picture whose decoder can hand out its rows
// and that needs no turning comes back shrunk to its target already: its
// shrink runs band by band while it is decoded, with the very pixels of
// shrinking it whole, so that the decoded picture is never held whole.
// Throws Failure, or what `target` throws.
Image readForShrink(const std::string &path, const ShrinkRequest &request);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_DECODE_PLAN_H
