// png_row_inflater.h: a PNG's image data inflated a row at a time by ISA-L, a block of rows ahead on a thread of its own.
#ifndef TESSIK32_TOOL_PNG_ROW_INFLATER_H
#define TESSIK32_TOOL_PNG_ROW_INFLATER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "formats/png/png_image_data.h"

namespace tessik32_tool {

// The image data a row at a time, so that the rows need never be held
// together: next() gives each row as stored, its filter type byte first,
// until every one of the `rows` rows is out; finish() then checks the
// stream's end as inflatePngImageData() does. Inflating is most of a PNG's
// decoding, so it runs on a thread of its own a few blocks of rows ahead of
// the caller, who undoes the filters meanwhile (inline, should no thread
// start). Failures come out of next() and finish() as Failure.
class PngRowInflater {
 public:
  PngRowInflater(const PngImageData &data, std::size_t rowBytes, std::uint32_t rows);
  ~PngRowInflater();
  PngRowInflater(const PngRowInflater &) = delete;
  PngRowInflater &operator=(const PngRowInflater &) = delete;

  const std::uint8_t *next();
  void finish();

  // What the inflater holds besides the file: its blocks of rows.
  static std::uint64_t memoryFor(std::size_t rowBytes);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_PNG_ROW_INFLATER_H
