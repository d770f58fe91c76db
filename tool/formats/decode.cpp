// decode.cpp: reads a file or standard input within the size limit and hands it to the decoder its signature names in the registry.
#include "formats/decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "formats/codecs.h"
#include "formats/registry.h"
#include "picture/diagnostics.h"
#include "picture/handles.h"

namespace tessik32_tool {
namespace {

// Files that are not regular (pipes, standard input) are read in pieces of
// this size, so that an over-long stream is caught when it passes the limit.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

// A JPEG file's segments before its first scan (its EXIF data, colour
// profile and tables) are read in pieces of this size.
constexpr std::size_t kHeaderPiece = std::size_t{64} << 10;

std::string tooLarge() { return "the file is larger than the limit of " + std::to_string(kMaxFileBytes) + " bytes"; }

// The file's bytes, in memory that is not zero-filled before the read fills
// it (and on huge pages when large, see image.h).
using FileBytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// Appends up to `piece` bytes of the file; returns whether the file ended
// (fewer came). A file that passes the size limit, having grown since it was
// measured or being a stream, is refused.
bool readPiece(int descriptor, FileBytes &bytes, std::size_t piece) {
  const std::size_t used = bytes.size();
  // Never more than one byte past the limit, which is enough to see that a
  // stream passes it; and the memory grows by doubling only up to there, so
  // that a stream refused at the limit never had twice the limit taken.
  piece = std::min<std::size_t>(piece, kMaxFileBytes + 1 - used);
  if (used + piece > bytes.capacity()) {
    const std::size_t doubled = std::max(2 * bytes.capacity(), used + piece);
    bytes.reserve(doubled >= kMaxFileBytes ? kMaxFileBytes + 1 : doubled);
  }
  bytes.resize(used + piece);
  std::size_t got = 0;
  while (got < piece) {
    const ssize_t read = ::read(descriptor, bytes.data() + used + got, piece - got);
    if (read < 0 && errno == EINTR) {
      continue;
    }
    if (read < 0) {
      throw Failure(std::string("cannot read: ") + std::strerror(errno));
    }
    if (read == 0) {
      break;
    }
    got += static_cast<std::size_t>(read);
  }
  bytes.resize(used + got);
  if (bytes.size() > kMaxFileBytes) {
    throw Failure(tooLarge());
  }
  return got < piece;
}

}  // namespace

void checkDeclaredSize(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels) {
  if (width == 0 || height == 0) {
    throw Failure("the picture declares no pixels");
  }
  // Each side is at most 2^32 - 1, so the product fits in 64 bits.
  if (width * height > maxPixels) {
    throw Failure("the declared size " + std::to_string(width) + "x" + std::to_string(height) +
                  " is over the limit of " + std::to_string(maxPixels) + " pixels");
  }
}

std::uint64_t decodeMemoryLimit(std::uint64_t maxPixels) { return maxPixels * 4 + maxPixels / 4; }

void holdDecodeMemory(std::uint64_t bytes, std::uint64_t pixelBytes, bool alpha, const DecodeOptions &options) {
  if (options.memory != nullptr) {
    options.memory->hold(std::max(bytes, alpha ? 2 * pixelBytes : pixelBytes));
  }
}

void chargeDecodeMemory(std::uint64_t bytes, std::uint64_t pixelBytes, bool alpha,
                        const DecodeOptions &options) {
  const std::uint64_t limit = decodeMemoryLimit(options.maxPixels);
  if (bytes > limit) {
    throw Failure("decoding the picture would take " + std::to_string(bytes >> 20) +
                  " MiB, over the limit of " + std::to_string(limit >> 20) + " MiB");
  }
  holdDecodeMemory(bytes, pixelBytes, alpha, options);
}

namespace {

// Decodes in the scope that names the picture.
Image decodeBytes(const std::uint8_t *bytes, std::size_t size, const DecodeOptions &options) {
  if (size == 0) {
    throw Failure("the file is empty, not a picture");
  }
  const Format *format = formatOfBytes(bytes, size);
  if (format == nullptr) {
    throw Failure("not a " + readableNames() + " picture");
  }
  return format->decode(bytes, size, options);
}

}  // namespace

Image decode(const std::uint8_t *bytes, std::size_t size, const std::string &name, std::uint64_t maxPixels) {
  DecodeOptions options;
  options.maxPixels = maxPixels;
  return decode(bytes, size, name, options);
}

Image decode(const std::uint8_t *bytes, std::size_t size, const std::string &name, const DecodeOptions &options) {
  const PictureName scope(name);
  return decodeBytes(bytes, size, options);
}

Image readImage(const std::string &path) { return readImage(path, DecodeOptions()); }

// A regular file's size is known beforehand: one over the limit is refused
// without reading a byte. A file whose format's decoder reads files itself (a
// JPEG) is read only up to what that decoder needs first, and the decoder
// reads the rest a piece at a time, so that a large photo is never held
// whole; any other file is read whole, a regular one in one read into a
// buffer taken once. Anything else is read until its end or until it passes
// the limit; its first piece already shows whether it can be a picture at
// all, and if not, that piece is enough to refuse it, however long the stream.
Image readImage(const std::string &path, const DecodeOptions &options) {
  const PictureName scope(displayName(path));
  const bool standardInput = path == "-";
  const int opened = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (opened < 0) {
    throw Failure(std::string("cannot open: ") + std::strerror(errno));
  }
  const Descriptor file(opened, !standardInput);
  struct stat status {};
  if (fstat(file.get(), &status) != 0) {
    throw Failure(std::string("cannot read: ") + std::strerror(errno));
  }
  if (S_ISDIR(status.st_mode)) {
    throw Failure("is a directory, not a picture");
  }
  const bool regular = S_ISREG(status.st_mode);
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (regular && size > kMaxFileBytes) {
    throw Failure(tooLarge());
  }
  FileBytes bytes;
  bool ended = false;
  if (regular && size > kHeaderPiece) {
    ended = readPiece(file.get(), bytes, kHeaderPiece);
    const Format *format = formatOfBytes(bytes.data(), bytes.size());
    const FileReading *reading = format != nullptr ? format->fileReading : nullptr;
    while (!ended && reading != nullptr && !reading->headerComplete(bytes.data(), bytes.size())) {
      ended = readPiece(file.get(), bytes, kHeaderPiece);
    }
    if (!ended && reading != nullptr) {
      return reading->decode(bytes.data(), bytes.size(), file.get(), options);
    }
  }
  // One byte more than the size, so that the end is seen in the same read
  // even if the file has grown since.
  const std::size_t piece = regular ? static_cast<std::size_t>(size) + 1 - std::min<std::size_t>(bytes.size(), size)
                                    : kReadPiece;
  while (!ended) {
    ended = readPiece(file.get(), bytes, piece);
    if (!ended && !regular && formatOfBytes(bytes.data(), bytes.size()) == nullptr) {
      break;
    }
  }
  return decodeBytes(bytes.data(), bytes.size(), options);
}

std::string displayName(const std::string &path) { return path == "-" ? "standard input" : path; }

}  // namespace tessik32_tool
