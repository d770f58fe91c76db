// decode.cpp: reads a file whole within the size limit and hands its bytes to the decoder its signature names.
#include "decode.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "decoders.h"

namespace tessik32_tool {
namespace {

// The files are read in pieces of this size, so that an over-long file is
// caught when it passes the limit rather than after it has all been read.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};

// Reads the whole file, unless its first piece already shows that it is no
// picture: then that piece is enough to refuse it, however long the file.
std::vector<std::uint8_t> readFile(const std::string &path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    throw Failure(path, std::string("cannot open: ") + std::strerror(errno));
  }
  struct stat status {};
  if (fstat(fileno(file.get()), &status) == 0 && S_ISDIR(status.st_mode)) {
    throw Failure(path, "is a directory, not a picture");
  }
  std::vector<std::uint8_t> bytes;
  for (;;) {
    const std::size_t used = bytes.size();
    if (used > kMaxFileBytes) {
      throw Failure(path, "the file is larger than the limit of " + std::to_string(kMaxFileBytes) + " bytes");
    }
    bytes.resize(used + kReadPiece);
    const std::size_t got = std::fread(bytes.data() + used, 1, kReadPiece, file.get());
    bytes.resize(used + got);
    if (got < kReadPiece) {
      if (std::ferror(file.get())) {
        throw Failure(path, std::string("cannot read: ") + std::strerror(errno));
      }
      break;
    }
    if (used == 0 && !isPng(bytes.data(), bytes.size()) && !isJpeg(bytes.data(), bytes.size())) {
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

void checkDeclaredSize(const std::string &name, std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) {
    throw Failure(name, "the picture declares no pixels");
  }
  // Each side is at most 2^32 - 1, so the product fits in 64 bits.
  if (width * height > kMaxPixels) {
    throw Failure(name, "the declared size " + std::to_string(width) + "x" + std::to_string(height) +
                            " is over the limit of " + std::to_string(kMaxPixels) + " pixels");
  }
}

Image decode(const std::uint8_t *bytes, std::size_t size, const std::string &name) {
  if (size == 0) {
    throw Failure(name, "the file is empty, not a picture");
  }
  if (isPng(bytes, size)) {
    return decodePng(bytes, size, name);
  }
  if (isJpeg(bytes, size)) {
    return decodeJpeg(bytes, size, name);
  }
  throw Failure(name, "not a PNG or JPEG picture");
}

Image readImage(const std::string &path) {
  const std::vector<std::uint8_t> bytes = readFile(path);
  return decode(bytes.data(), bytes.size(), path);
}

}  // namespace tessik32_tool
