// png_image_data.cpp: walks a PNG's chunks from its image data to its end, checking each, and inflates the image data with libdeflate.
#include "formats/png/png_image_data.h"

#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <new>

#include "picture/byte_order.h"
#include "picture/image.h"

namespace tessik32_tool {
namespace {

constexpr std::size_t kSignatureBytes = 8;
// Length, type and checksum around each chunk's body.
constexpr std::size_t kChunkFrameBytes = 12;
// The PNG format's own limit on a chunk's length.
constexpr std::uint32_t kLongestChunk = 0x7fffffff;

constexpr std::uint32_t kImageData = fourCc("IDAT");
constexpr std::uint32_t kImageEnd = fourCc("IEND");
constexpr std::uint32_t kExif = fourCc("eXIf");

// A chunk is critical when the first letter of its type is upper case.
constexpr bool isCritical(std::uint32_t type) { return (type & 0x20000000u) == 0; }

[[noreturn]] void refuse(const std::string &name, const std::string &reason) {
  throw Failure(name, "corrupt or truncated PNG: " + reason);
}

struct Chunk {
  std::uint32_t type = 0;
  const std::uint8_t *body = nullptr;
  std::uint32_t length = 0;
};

// Steps through the chunks from the first after the signature, each one's
// length held to the format's limit and to the end of the file.
class ChunkWalk {
 public:
  ChunkWalk(const std::uint8_t *bytes, std::size_t size, const std::string &name)
      : bytes_(bytes), size_(size), name_(name) {}

  Chunk next() {
    if (size_ - offset_ < kChunkFrameBytes) {
      refuse(name_, "the file ends before its end chunk");
    }
    Chunk chunk;
    chunk.length = bigEndian32(bytes_ + offset_);
    chunk.type = bigEndian32(bytes_ + offset_ + 4);
    chunk.body = bytes_ + offset_ + 8;
    if (chunk.length > kLongestChunk) {
      refuse(name_, "a chunk is longer than the format allows");
    }
    if (chunk.length > size_ - offset_ - kChunkFrameBytes) {
      refuse(name_, "the file ends inside a chunk");
    }
    offset_ += kChunkFrameBytes + chunk.length;
    return chunk;
  }

  // The checksum covers the chunk's type and body.
  void check(const Chunk &chunk) const {
    if (libdeflate_crc32(0, chunk.body - 4, std::size_t{chunk.length} + 4) != bigEndian32(chunk.body + chunk.length)) {
      refuse(name_, "invalid chunk checksum");
    }
  }

 private:
  const std::uint8_t *bytes_;
  std::size_t size_;
  const std::string &name_;
  std::size_t offset_ = kSignatureBytes;
};

// An eXIf chunk's body is TIFF data, which starts with its byte order.
bool isExif(const Chunk &chunk) {
  static const std::uint8_t kLittle[4] = {'I', 'I', 42, 0};
  static const std::uint8_t kBig[4] = {'M', 'M', 0, 42};
  return chunk.length >= 4 && (std::equal(kLittle, kLittle + 4, chunk.body) || std::equal(kBig, kBig + 4, chunk.body));
}

// Reads the chunks after the image data up to the end chunk. Only critical
// chunks are refused there: an ancillary one in the wrong place or malformed
// is skipped, as the decoder of the chunks before the image data does.
void readChunksAfter(ChunkWalk &walk, Chunk chunk, const std::string &name, bool hasExif, PngImageData &data) {
  for (;;) {
    walk.check(chunk);
    if (chunk.type == kImageEnd) {
      if (chunk.length != 0) {
        refuse(name, "the end chunk holds data");
      }
      return;
    }
    if (chunk.type == kImageData) {
      refuse(name, "an IDAT chunk stands apart from the others");
    }
    if (isCritical(chunk.type)) {
      refuse(name, "a critical chunk follows the image data");
    }
    if (chunk.type == kExif && !hasExif) {
      hasExif = true;
      if (isExif(chunk)) {
        data.exifAfter.assign(chunk.body, chunk.body + chunk.length);
      }
    }
    chunk = walk.next();
  }
}

struct DecompressorFree {
  void operator()(libdeflate_decompressor *decompressor) const { libdeflate_free_decompressor(decompressor); }
};

}  // namespace

PngImageData readPngImageData(const std::uint8_t *bytes, std::size_t size, const std::string &name, bool hasExif) {
  ChunkWalk walk(bytes, size, name);
  // The chunks before the image data were checked as they were read.
  Chunk chunk = walk.next();
  while (chunk.type != kImageData) {
    chunk = walk.next();
  }
  PngImageData data;
  for (; chunk.type == kImageData; chunk = walk.next()) {
    walk.check(chunk);
    data.pieces.push_back({chunk.body, chunk.length});
    data.streamSize += chunk.length;
  }
  readChunksAfter(walk, chunk, name, hasExif, data);
  return data;
}

void inflatePngImageData(const PngImageData &data, std::uint8_t *joinAt, std::uint8_t *out, std::size_t outSize,
                         const std::string &name) {
  const std::uint8_t *stream = data.pieces[0].bytes;
  if (data.joinBytes() != 0) {
    std::uint8_t *end = joinAt;
    for (const PngImageData::Piece &piece : data.pieces) {
      end = std::copy(piece.bytes, piece.bytes + piece.size, end);
    }
    stream = joinAt;
  }
  const std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(libdeflate_alloc_decompressor());
  if (!decompressor) {
    throw std::bad_alloc();
  }
  std::size_t read = 0;
  std::size_t written = 0;
  const libdeflate_result result = libdeflate_zlib_decompress_ex(decompressor.get(), stream, data.streamSize, out,
                                                                 outSize, &read, &written);
  if (result == LIBDEFLATE_INSUFFICIENT_SPACE) {
    refuse(name, "the image data holds more than the picture's rows");
  }
  if (result != LIBDEFLATE_SUCCESS) {
    refuse(name, "the image data is damaged or cut short");
  }
  if (written != outSize) {
    refuse(name, "the image data holds fewer bytes than the picture's rows");
  }
  if (read != data.streamSize) {
    refuse(name, "the image data goes on after the end of its stream");
  }
}

}  // namespace tessik32_tool
