// memory_reader.h: a file's bytes in memory, read in order as a decoding library's read callback asks for them.
#ifndef TESSIK32_TOOL_MEMORY_READER_H
#define TESSIK32_TOOL_MEMORY_READER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tessik32_tool {

struct MemoryReader {
  const std::uint8_t *bytes;
  std::size_t size;
  std::size_t position = 0;

  // Copies up to `length` bytes from the position on, fewer at the end (none
  // past it); returns how many.
  std::size_t read(void *out, std::size_t length) {
    const std::size_t step = std::min(length, position < size ? size - position : 0);
    std::memcpy(out, bytes + position, step);
    position += step;
    return step;
  }
};

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_MEMORY_READER_H
