// png_image_data.cpp: walks a PNG's chunks, checking each, reads its colour profile, and inflates the image data with libdeflate.
#include "formats/png/png_image_data.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>

#include "picture/byte_order.h"
#include "picture/diagnostics.h"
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
constexpr std::uint32_t kProfile = fourCc("iCCP");

// A chunk is critical when the first letter of its type is upper case.
constexpr bool isCritical(std::uint32_t type) { return (type & 0x20000000u) == 0; }

[[noreturn]] void refuse(const std::string &reason) {
  throw Failure("corrupt or truncated PNG: " + reason);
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
  ChunkWalk(const std::uint8_t *bytes, std::size_t size)
      : bytes_(bytes), size_(size) {}

  // Whether a whole chunk follows, rather than the end of the file or part of
  // a chunk.
  bool wholeChunkAhead() const {
    return size_ - offset_ >= kChunkFrameBytes &&
           bigEndian32(bytes_ + offset_) <= size_ - offset_ - kChunkFrameBytes;
  }

  // The chunk that starts here, its length held to the format's limit and to
  // the end of the file.
  Chunk peek() const {
    if (size_ - offset_ < kChunkFrameBytes) {
      refuse("the file ends before its end chunk");
    }
    Chunk chunk;
    chunk.length = bigEndian32(bytes_ + offset_);
    chunk.type = bigEndian32(bytes_ + offset_ + 4);
    chunk.body = bytes_ + offset_ + 8;
    if (chunk.length > kLongestChunk) {
      refuse("a chunk is longer than the format allows");
    }
    if (chunk.length > size_ - offset_ - kChunkFrameBytes) {
      refuse("the file ends inside a chunk");
    }
    return chunk;
  }
  void skip() { offset_ += kChunkFrameBytes + peek().length; }

  // The checksum covers the chunk's type and body.
  static bool intact(const Chunk &chunk) {
    return libdeflate_crc32(0, chunk.body - 4, std::size_t{chunk.length} + 4) == bigEndian32(chunk.body + chunk.length);
  }
  void check(const Chunk &chunk) const {
    if (!intact(chunk)) {
      refuse("invalid chunk checksum");
    }
  }

 private:
  const std::uint8_t *bytes_;
  std::size_t size_;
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
// is skipped, as the decoder of the chunks before the image data does. The
// pixels are all in by then, so what other readers forgive is forgiven here
// too and noted: a file that ends before its end chunk, and an IDAT chunk
// apart from the others, which is not part of the picture.
void readChunksAfter(ChunkWalk &walk, bool hasExif, PngImageData &data) {
  for (; walk.wholeChunkAhead(); walk.skip()) {
    const Chunk chunk = walk.peek();
    walk.check(chunk);
    if (chunk.type == kImageEnd) {
      if (chunk.length != 0) {
        refuse("the end chunk holds data");
      }
      return;
    }
    if (chunk.type == kImageData) {
      data.dataApart = true;
    } else if (isCritical(chunk.type)) {
      refuse("a critical chunk follows the image data");
    }
    if (chunk.type == kExif && !hasExif) {
      hasExif = true;
      if (isExif(chunk)) {
        data.exifAfter.assign(chunk.body, chunk.body + chunk.length);
      }
    }
  }
  data.endMissing = true;
}

struct DecompressorFree {
  void operator()(libdeflate_decompressor *decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// The profile an iCCP chunk holds: a name of 1 to 79 bytes and a zero byte,
// the compression method (0, zlib) and the compressed profile, inflated to at
// most `most` bytes. Empty when any of that is wrong.
std::vector<std::uint8_t> inflateProfile(const Chunk &chunk, std::size_t most) {
  const std::uint8_t *end = chunk.body + chunk.length;
  const std::uint8_t *zero = std::find(chunk.body, std::min(end, chunk.body + 80), std::uint8_t{0});
  if (zero == chunk.body || zero >= end - 1 || zero[1] != 0) {
    return {};
  }
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    throw std::bad_alloc();
  }
  std::vector<std::uint8_t> profile;
  stream.next_in = const_cast<std::uint8_t *>(zero + 2);  // zlib's old interface is not const
  stream.avail_in = static_cast<uInt>(end - zero - 2);
  int status = Z_OK;
  while (status == Z_OK && profile.size() < most) {
    const std::size_t used = profile.size();
    profile.resize(std::min(most, std::max<std::size_t>(4096, used * 2)));
    stream.next_out = profile.data() + used;
    stream.avail_out = static_cast<uInt>(profile.size() - used);
    status = inflate(&stream, Z_NO_FLUSH);
    profile.resize(profile.size() - stream.avail_out);
  }
  inflateEnd(&stream);
  return status == Z_STREAM_END ? profile : std::vector<std::uint8_t>();
}

}  // namespace

PngPrelude readPngPrelude(const std::uint8_t *bytes, std::size_t size, std::size_t mostProfileBytes) {
  ChunkWalk walk(bytes, size);
  PngPrelude prelude;
  bool profileSeen = false;
  for (Chunk chunk = walk.peek(); chunk.type != kImageData && chunk.type != kImageEnd; chunk = walk.peek()) {
    if (chunk.type == kProfile && !profileSeen) {
      profileSeen = true;
      prelude.profileStart = static_cast<std::size_t>(chunk.body - bytes) - 8;
      prelude.profileEnd = prelude.profileStart + kChunkFrameBytes + chunk.length;
      if (ChunkWalk::intact(chunk)) {
        prelude.profile = inflateProfile(chunk, mostProfileBytes);
      }
      if (prelude.profile.empty()) {
        warn("the colour profile is damaged; the colours are taken as sRGB");
      }
    }
    walk.skip();
  }
  return prelude;
}

PngImageData readPngImageData(const std::uint8_t *bytes, std::size_t size, bool hasExif) {
  ChunkWalk walk(bytes, size);
  // The chunks before the image data were checked as they were read.
  while (walk.peek().type != kImageData) {
    walk.skip();
  }
  PngImageData data;
  for (; walk.wholeChunkAhead() && walk.peek().type == kImageData; walk.skip()) {
    const Chunk chunk = walk.peek();
    walk.check(chunk);
    data.pieces.push_back({chunk.body, chunk.length});
    data.streamSize += chunk.length;
  }
  readChunksAfter(walk, hasExif, data);
  return data;
}

void inflatePngImageData(const PngImageData &data, std::uint8_t *joinAt, std::uint8_t *out, std::size_t outSize) {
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
    refuse("the image data holds more than the picture's rows");
  }
  if (result != LIBDEFLATE_SUCCESS) {
    refuse("the image data is damaged or cut short");
  }
  if (written != outSize) {
    refuse("the image data holds fewer bytes than the picture's rows");
  }
  if (read != data.streamSize) {
    warn("the image data goes on after the end of its stream; the rest is ignored");
  }
}

}  // namespace tessik32_tool
