// image_io.cpp: PNG through libspng and JPEG through TurboJPEG, both from Debian, for untrusted input files.
#include "image_io.h"

#include <spng.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace tessik32_tool {
namespace {

// The files are read in pieces of this size, so that an over-long file is
// caught when it passes the limit rather than after it has all been read.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

// Ancillary PNG chunks (text, colour profiles, ...) that the decoder keeps in
// memory are capped together at 64 MiB; the pixels need none of them, and a
// file stuffed with them should not cost more memory than that.
constexpr std::size_t kChunkCacheBytes = std::size_t{64} << 20;

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};

bool isPng(const std::vector<unsigned char> &bytes) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return bytes.size() >= sizeof kSignature && std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

// Every JPEG starts with the start-of-image marker followed by another marker.
bool isJpeg(const std::vector<unsigned char> &bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// Reads the whole file, unless its first piece already shows that it is no
// picture: then that piece is enough to refuse it, however long the file.
std::vector<unsigned char> readFile(const std::string &path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    throw Failure(path, std::string("cannot open: ") + std::strerror(errno));
  }
  struct stat status {};
  if (fstat(fileno(file.get()), &status) == 0 && S_ISDIR(status.st_mode)) {
    throw Failure(path, "is a directory, not a picture");
  }
  std::vector<unsigned char> bytes;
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
    if (used == 0 && !isPng(bytes) && !isJpeg(bytes)) {
      break;
    }
  }
  return bytes;
}

// Called with the header's size, before any pixel memory is taken.
void checkDeclaredSize(const std::string &path, std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) {
    throw Failure(path, "the picture declares no pixels");
  }
  // Each side is at most 2^32 - 1, so the product fits in 64 bits.
  if (width * height > kMaxPixels) {
    throw Failure(path, "the declared size " + std::to_string(width) + "x" + std::to_string(height) +
                            " is over the limit of " + std::to_string(kMaxPixels) + " pixels");
  }
}

struct SpngFree {
  void operator()(spng_ctx *context) const { spng_ctx_free(context); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngFree>;

Image decodePng(const std::string &path, const std::vector<unsigned char> &bytes) {
  SpngContext context(spng_ctx_new(0));
  if (!context) {
    throw std::bad_alloc();
  }
  // The chunk size limit stays at its default, the PNG maximum of 2^31 - 1.
  spng_set_chunk_limits(context.get(), 0x7fffffff, kChunkCacheBytes);
  spng_set_png_buffer(context.get(), bytes.data(), bytes.size());

  spng_ihdr header{};
  int error = spng_get_ihdr(context.get(), &header);
  if (error != 0) {
    throw Failure(path, std::string("not a valid PNG: ") + spng_strerror(error));
  }
  checkDeclaredSize(path, header.width, header.height);

  Image image;
  image.width = header.width;
  image.height = header.height;
  image.pixels.resize(std::size_t{header.width} * header.height);
  // Alpha comes from the colour type or from a transparency chunk; pictures
  // with neither come out with A = 255. Gamma is left as stored.
  error = spng_decode_image(context.get(), image.pixels.data(), image.pixels.size() * sizeof(std::uint32_t),
                            SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  if (error != 0) {
    throw Failure(path, std::string("corrupt or truncated PNG: ") + spng_strerror(error));
  }
  return image;
}

struct TurboJpegDestroy {
  void operator()(void *handle) const { tjDestroy(handle); }
};

Image decodeJpeg(const std::string &path, std::vector<unsigned char> &bytes) {
  std::unique_ptr<void, TurboJpegDestroy> decoder(tjInitDecompress());
  if (!decoder) {
    throw Failure(path, "cannot start the JPEG decoder");
  }
  // bytes.size() is at most kMaxFileBytes + kReadPiece, within unsigned long
  // on every platform.
  const auto size = static_cast<unsigned long>(bytes.size());
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colourSpace = 0;
  if (tjDecompressHeader3(decoder.get(), bytes.data(), size, &width, &height, &subsampling, &colourSpace) != 0) {
    throw Failure(path, std::string("not a valid JPEG: ") + tjGetErrorStr2(decoder.get()));
  }
  if (width <= 0 || height <= 0) {
    throw Failure(path, "the picture declares no pixels");
  }
  checkDeclaredSize(path, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));

  Image image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.pixels.resize(std::size_t{image.width} * image.height);
  // A warning (a truncated scan, corrupt entropy data) would otherwise come
  // back as a picture with grey or garbled parts: stop and refuse instead.
  // Progressive files are held to TurboJPEG's limit of 500 scans (encoders
  // write about 10), as a file of thousands of tiny scans would keep the
  // decoder busy for minutes.
  if (tjDecompress2(decoder.get(), bytes.data(), size, reinterpret_cast<unsigned char *>(image.pixels.data()), width,
                    0, height, TJPF_RGBA, TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0) {
    throw Failure(path, std::string("corrupt or truncated JPEG: ") + tjGetErrorStr2(decoder.get()));
  }
  return image;
}

// A file in the target's folder that is removed again unless it has been
// renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(const std::string &target, const std::string &folder) : target_(target) {
    std::string pattern = folder + "/.tessik32-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    descriptor_ = mkstemp(name.data());
    if (descriptor_ < 0) {
      throw Failure(target_, "cannot create a file in " + folder + ": " + std::strerror(errno));
    }
    name_ = name.data();
  }
  TemporaryFile(const TemporaryFile &) = delete;
  TemporaryFile &operator=(const TemporaryFile &) = delete;
  ~TemporaryFile() {
    if (descriptor_ >= 0) {
      close(descriptor_);
    }
    if (!renamed_) {
      unlink(name_.c_str());
    }
  }

  void write(const unsigned char *data, std::size_t size) {
    // mkstemp makes the file private; give it the mode a plain new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(descriptor_, 0666 & ~mask) != 0) {
      fail("cannot set the file's mode");
    }
    while (size > 0) {
      const ssize_t written = ::write(descriptor_, data, size);
      if (written < 0) {
        if (errno == EINTR) {
          continue;
        }
        fail("cannot write");
      }
      data += written;
      size -= static_cast<std::size_t>(written);
    }
    // Only a file that has reached the disk may replace the target.
    if (fsync(descriptor_) != 0) {
      fail("cannot write");
    }
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (close(descriptor) != 0) {
      fail("cannot write");
    }
  }

  void renameToTarget() {
    if (std::rename(name_.c_str(), target_.c_str()) != 0) {
      fail("cannot write the picture there");
    }
    renamed_ = true;
  }

 private:
  [[noreturn]] void fail(const char *what) const {
    throw Failure(target_, std::string(what) + ": " + std::strerror(errno));
  }

  std::string target_;
  std::string name_;
  int descriptor_ = -1;
  bool renamed_ = false;
};

struct FreeDeleter {
  void operator()(void *block) const { std::free(block); }
};

}  // namespace

Image readImage(const std::string &path) {
  std::vector<unsigned char> bytes = readFile(path);
  if (bytes.empty()) {
    throw Failure(path, "the file is empty, not a picture");
  }
  if (isPng(bytes)) {
    return decodePng(path, bytes);
  }
  if (isJpeg(bytes)) {
    return decodeJpeg(path, bytes);
  }
  throw Failure(path, "not a PNG or JPEG picture");
}

void writePng(const std::string &path, const Image &image) {
  bool opaque = true;
  for (std::uint32_t pixel : image.pixels) {
    opaque = opaque && reinterpret_cast<const unsigned char *>(&pixel)[3] == 255;
  }
  // The encoder takes rows in the file's own layout: RGB drops byte 3.
  std::vector<unsigned char> rows;
  const auto *pixelBytes = reinterpret_cast<const unsigned char *>(image.pixels.data());
  if (opaque) {
    rows.resize(image.pixels.size() * 3);
    for (std::size_t index = 0; index < image.pixels.size(); ++index) {
      std::memcpy(&rows[index * 3], pixelBytes + index * 4, 3);
    }
  } else {
    rows.assign(pixelBytes, pixelBytes + image.pixels.size() * 4);
  }

  SpngContext context(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!context) {
    throw std::bad_alloc();
  }
  spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = image.width;
  header.height = image.height;
  header.bit_depth = 8;
  header.color_type = opaque ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  int error = spng_set_ihdr(context.get(), &header);
  if (error == 0) {
    error = spng_encode_image(context.get(), rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  }
  std::size_t size = 0;
  std::unique_ptr<void, FreeDeleter> encoded;
  if (error == 0) {
    encoded.reset(spng_get_png_buffer(context.get(), &size, &error));
  }
  if (error != 0 || !encoded) {
    throw Failure(path, std::string("cannot encode the PNG: ") + spng_strerror(error));
  }

  const std::string::size_type slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  TemporaryFile file(path, folder);
  file.write(static_cast<const unsigned char *>(encoded.get()), size);
  file.renameToTarget();
}

Image copyRectangle(const Image &image, std::uint32_t left, std::uint32_t top, std::uint32_t width,
                    std::uint32_t height) {
  Image part;
  part.width = width;
  part.height = height;
  part.pixels.resize(std::size_t{width} * height);
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint32_t *source = image.pixels.data() + (std::size_t{top} + row) * image.width + left;
    std::memcpy(part.pixels.data() + std::size_t{row} * width, source, std::size_t{width} * sizeof(std::uint32_t));
  }
  return part;
}

}  // namespace tessik32_tool
