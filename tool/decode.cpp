// decode.cpp: reads a file or standard input whole within the size limit and hands its bytes to the decoder its signature names.
#include "decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "decoders.h"
#include "handles.h"

namespace tessik32_tool {
namespace {

// Files that are not regular (pipes, standard input) are read in pieces of
// this size, so that an over-long stream is caught when it passes the limit.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

std::string tooLarge() { return "the file is larger than the limit of " + std::to_string(kMaxFileBytes) + " bytes"; }

// The file's bytes, in memory that is not zero-filled before the read fills
// it (and on huge pages when large, see image.h).
using FileBytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// Reads the whole file. A regular file's size is known beforehand: one over
// the limit is refused without reading a byte, and the buffer is taken once.
// Anything else is read until its end or until it passes the limit; its first
// piece already shows whether it can be a picture at all, and if not, that
// piece is enough to refuse it, however long the stream.
FileBytes readFile(const std::string &path) {
  const std::string name = displayName(path);
  const bool standardInput = path == "-";
  const int opened = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (opened < 0) {
    throw Failure(name, std::string("cannot open: ") + std::strerror(errno));
  }
  const Descriptor file(opened, !standardInput);
  struct stat status {};
  if (fstat(file.get(), &status) != 0) {
    throw Failure(name, std::string("cannot read: ") + std::strerror(errno));
  }
  if (S_ISDIR(status.st_mode)) {
    throw Failure(name, "is a directory, not a picture");
  }
  const bool regular = S_ISREG(status.st_mode);
  if (regular && static_cast<std::uint64_t>(status.st_size) > kMaxFileBytes) {
    throw Failure(name, tooLarge());
  }
  FileBytes bytes;
  // One byte more than the size, so that the end is seen in the same read
  // even if the file has grown since.
  const std::size_t piece = regular ? static_cast<std::size_t>(status.st_size) + 1 : kReadPiece;
  for (;;) {
    const std::size_t used = bytes.size();
    bytes.resize(used + piece);
    std::size_t got = 0;
    while (got < piece) {
      const ssize_t read = ::read(file.get(), bytes.data() + used + got, piece - got);
      if (read < 0 && errno == EINTR) {
        continue;
      }
      if (read < 0) {
        throw Failure(name, std::string("cannot read: ") + std::strerror(errno));
      }
      if (read == 0) {
        break;
      }
      got += static_cast<std::size_t>(read);
    }
    bytes.resize(used + got);
    if (bytes.size() > kMaxFileBytes) {
      throw Failure(name, tooLarge());
    }
    if (got < piece) {
      break;
    }
    if (used == 0 && !isPng(bytes.data(), bytes.size()) && !isJpeg(bytes.data(), bytes.size()) &&
        !isWebp(bytes.data(), bytes.size()) && !isHeif(bytes.data(), bytes.size())) {
      break;
    }
  }
  return bytes;
}

}  // namespace

bool isPng(const std::uint8_t *bytes, std::size_t size) {
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return size >= sizeof kSignature && std::memcmp(bytes, kSignature, sizeof kSignature) == 0;
}

// Every JPEG starts with the start-of-image marker followed by another marker.
bool isJpeg(const std::uint8_t *bytes, std::size_t size) {
  return size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

void checkDeclaredSize(const std::string &name, std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels) {
  if (width == 0 || height == 0) {
    throw Failure(name, "the picture declares no pixels");
  }
  // Each side is at most 2^32 - 1, so the product fits in 64 bits.
  if (width * height > maxPixels) {
    throw Failure(name, "the declared size " + std::to_string(width) + "x" + std::to_string(height) +
                            " is over the limit of " + std::to_string(maxPixels) + " pixels");
  }
}

Image decode(const std::uint8_t *bytes, std::size_t size, const std::string &name, std::uint64_t maxPixels) {
  DecodeOptions options;
  options.maxPixels = maxPixels;
  return decode(bytes, size, name, options);
}

Image decode(const std::uint8_t *bytes, std::size_t size, const std::string &name, const DecodeOptions &options) {
  if (size == 0) {
    throw Failure(name, "the file is empty, not a picture");
  }
  if (isPng(bytes, size)) {
    return decodePng(bytes, size, name, options.maxPixels);
  }
  if (isJpeg(bytes, size)) {
    return decodeJpeg(bytes, size, name, options);
  }
  if (isWebp(bytes, size)) {
    return decodeWebp(bytes, size, name, options.maxPixels);
  }
  if (isHeif(bytes, size)) {
    return decodeHeif(bytes, size, name, options);
  }
  throw Failure(name, "not a PNG, JPEG, WebP, HEIC or AVIF picture");
}

Image readImage(const std::string &path) { return readImage(path, DecodeOptions()); }

Image readImage(const std::string &path, const DecodeOptions &options) {
  const FileBytes bytes = readFile(path);
  return decode(bytes.data(), bytes.size(), displayName(path), options);
}

std::string displayName(const std::string &path) { return path == "-" ? "standard input" : path; }

}  // namespace tessik32_tool
