// jpeg_reader.h: libjpeg's decompressor for untrusted files, reading from memory or from a file a piece at a time.
#ifndef TESSIK32_TOOL_JPEG_READER_H
#define TESSIK32_TOOL_JPEG_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessik32_tool {

// What the header says.
struct JpegHeader {
  int width = 0;
  int height = 0;
  // CMYK or YCCK: the samples come out as C, M, Y, K rather than R, G, B, A.
  bool inks = false;
  // A file in several scans is held whole as coefficients, 128 bytes a block.
  std::uint64_t coefficientBytes = 0;
};

// One JPEG's decompression. A warning that leaves the pixels whole (stray
// bytes between segments) is kept for warnings(); any other (a truncated
// scan, corrupt entropy data) ends it as an error, since it would otherwise
// give a picture with grey or garbled parts. Progressive files are held to
// 500 scans (encoders write about 10), and their scans together to 32 times
// the picture's blocks, as hundreds of scans that each cover the picture would
// keep the decoder busy for minutes: the bound is checked as each scan starts,
// before its work. The methods return false with message() set on any failure.
class JpegReader {
 public:
  // The whole file in memory.
  JpegReader(const std::uint8_t *bytes, std::size_t size);
  // The file's first `size` bytes in memory, then the rest read from
  // `descriptor` in pieces, so that a large file is never held whole.
  JpegReader(const std::uint8_t *start, std::size_t size, int descriptor);
  ~JpegReader();
  JpegReader(const JpegReader &) = delete;
  JpegReader &operator=(const JpegReader &) = delete;

  bool readHeader(JpegHeader &header);
  // Caps the decoder's own memory. A file stored in several scans (progressive
  // ones) is held whole as coefficients at full size, even when decoded at
  // 1/8; over the cap, start() fails rather than taking it.
  void limitMemory(std::uint64_t bytes);
  // Whether the last failure was that cap, or the bound on scans and their
  // work, rather than damage.
  bool overLimit() const;
  // Whether the last failure was the file's descriptor failing to read.
  bool readFailed() const;
  // Decodes at 1/denominator (1, 2, 4 or 8) into rows of `width` 4-byte
  // pixels, `width` x `height` being the reduced size (each side rounded up).
  bool decode(int denominator, bool inks, std::uint8_t *pixels, int width, int height);

  // The same a band at a time: start(), then readRows() until every row is
  // read, then finish(). Each readRows() fills the next `count` rows, packed
  // from `pixels` on.
  bool start(int denominator, bool inks, int width, int height);
  bool readRows(std::uint8_t *pixels, int count);
  bool finish();
  const std::string &message() const { return message_; }
  // libjpeg's harmless warnings so far, each once.
  const std::vector<std::string> &warnings() const;

  struct State;

 private:
  // Keeps libjpeg's message of the step just taken, and passes its outcome on.
  bool noted(bool succeeded);

  std::unique_ptr<State> state_;
  std::string message_;
};

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_JPEG_READER_H
