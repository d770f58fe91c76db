// tool_harness.h: the command's test fixtures (pictures as PNG and JPEG files) and a runner in a folder of its own.
#ifndef TESSIK32_TESTS_TOOL_HARNESS_H
#define TESSIK32_TESTS_TOOL_HARNESS_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spng.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bitmaps.h"
#include "model.h"
#include "resample_model.h"
#include "tessik32.h"

namespace tool_harness {


namespace fs = std::filesystem;
using testing_bitmaps::byteOf;
using testing_bitmaps::pixelFromBytes;
using testing_bitmaps::Random;

// Pixels as the command holds them: bytes R, G, B, A.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> pixels;
};

inline Picture rectangleOf(const Picture &picture, std::uint32_t left, std::uint32_t top, std::uint32_t width,
                    std::uint32_t height) {
  Picture part{width, height, {}};
  for (std::uint32_t row = 0; row < height; ++row) {
    for (std::uint32_t column = 0; column < width; ++column) {
      part.pixels.push_back(picture.pixels[std::size_t{top + row} * picture.width + left + column]);
    }
  }
  return part;
}

inline model::Rectangle libraryCrop(const Picture &picture) {
  model::Rectangle found{};
  EXPECT_EQ(cropBitmapData(picture.pixels.data(), picture.width, picture.height, &found.left, &found.top,
                           &found.width, &found.height),
            1);
  return found;
}

inline std::string printed(const model::Rectangle &rectangle) {
  return std::to_string(rectangle.left) + " " + std::to_string(rectangle.top) + " " +
         std::to_string(rectangle.width) + " " + std::to_string(rectangle.height) + "\n";
}

// Uniform bands of the first colour around content drawn from the others.
inline Picture bandedPicture(Random &random, std::uint32_t width, std::uint32_t height, std::uint32_t bandColumns,
                      std::uint32_t bandRows, const std::vector<std::uint32_t> &colours) {
  Picture picture{width, height, std::vector<std::uint32_t>(std::size_t{width} * height, colours[0])};
  for (std::uint32_t row = bandRows; row < height - bandRows; ++row) {
    for (std::uint32_t column = bandColumns; column < width - bandColumns; ++column) {
      picture.pixels[std::size_t{row} * width + column] =
          colours[random.between(1, static_cast<std::uint32_t>(colours.size() - 1))];
    }
  }
  return picture;
}

inline Picture noisePicture(Random &random, std::uint32_t width, std::uint32_t height) {
  return Picture{width, height, testing_bitmaps::noise(random, width, height)};
}

inline std::vector<unsigned char> readBytes(const fs::path &path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void writeBytes(const fs::path &path, const std::vector<unsigned char> &bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---- PNG fixtures, written in each of the layouts a file may use ----

enum class PngLayout { Rgba8, Rgb8, Grey8, GreyAlpha8, PaletteWithAlpha, Rgba16, Rgb8Interlaced };

// What a layout can hold of a colour: the decoded pixel that a file storing it gives.
inline std::uint32_t representable(PngLayout layout, std::uint32_t pixel) {
  const std::uint8_t red = byteOf(pixel, 0), alpha = byteOf(pixel, 3);
  switch (layout) {
    case PngLayout::Rgb8:
    case PngLayout::Rgb8Interlaced:
      return pixelFromBytes(red, byteOf(pixel, 1), byteOf(pixel, 2), 255);
    case PngLayout::Grey8:
      return pixelFromBytes(red, red, red, 255);
    case PngLayout::GreyAlpha8:
      return pixelFromBytes(red, red, red, alpha);
    default:
      return pixel;
  }
}

struct SpngFree {
  void operator()(spng_ctx *context) const { spng_ctx_free(context); }
};

inline void writePngFixture(const fs::path &path, const Picture &picture, PngLayout layout) {
  std::unique_ptr<spng_ctx, SpngFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = picture.width;
  header.height = picture.height;
  header.bit_depth = layout == PngLayout::Rgba16 ? 16 : 8;
  std::vector<unsigned char> data;
  for (std::uint32_t pixel : picture.pixels) {
    const unsigned char bytes[4] = {byteOf(pixel, 0), byteOf(pixel, 1), byteOf(pixel, 2), byteOf(pixel, 3)};
    switch (layout) {
      case PngLayout::Rgba8:
        data.insert(data.end(), bytes, bytes + 4);
        break;
      case PngLayout::Rgb8:
      case PngLayout::Rgb8Interlaced:
        data.insert(data.end(), bytes, bytes + 3);
        break;
      case PngLayout::Grey8:
        data.push_back(bytes[0]);
        break;
      case PngLayout::GreyAlpha8:
        data.insert(data.end(), {bytes[0], bytes[3]});
        break;
      case PngLayout::Rgba16:
        // v * 257 has the byte v in both halves, whatever the byte order.
        for (unsigned char byte : bytes) data.insert(data.end(), {byte, byte});
        break;
      case PngLayout::PaletteWithAlpha:
        break;
    }
  }
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (layout == PngLayout::Rgb8 || layout == PngLayout::Rgb8Interlaced) header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  if (layout == PngLayout::Grey8) header.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  if (layout == PngLayout::GreyAlpha8) header.color_type = SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
  header.interlace_method = layout == PngLayout::Rgb8Interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  if (layout == PngLayout::PaletteWithAlpha) {
    header.color_type = SPNG_COLOR_TYPE_INDEXED;
    spng_plte palette{};
    spng_trns transparency{};
    std::map<std::uint32_t, unsigned char> indexes;
    for (std::uint32_t pixel : picture.pixels) {
      auto found = indexes.find(pixel);
      if (found == indexes.end()) {
        const auto index = static_cast<unsigned char>(indexes.size());
        found = indexes.emplace(pixel, index).first;
        palette.entries[index] = {byteOf(pixel, 0), byteOf(pixel, 1), byteOf(pixel, 2), 0};
        transparency.type3_alpha[index] = byteOf(pixel, 3);
      }
      data.push_back(found->second);
    }
    palette.n_entries = static_cast<std::uint32_t>(indexes.size());
    transparency.n_type3_entries = palette.n_entries;
    ASSERT_EQ(spng_set_ihdr(context.get(), &header), 0);
    ASSERT_EQ(spng_set_plte(context.get(), &palette), 0);
    ASSERT_EQ(spng_set_trns(context.get(), &transparency), 0);
  } else {
    ASSERT_EQ(spng_set_ihdr(context.get(), &header), 0);
  }
  ASSERT_EQ(spng_encode_image(context.get(), data.data(), data.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
  std::size_t size = 0;
  int error = 0;
  auto *encoded = static_cast<unsigned char *>(spng_get_png_buffer(context.get(), &size, &error));
  ASSERT_EQ(error, 0);
  writeBytes(path, std::vector<unsigned char>(encoded, encoded + size));
  std::free(encoded);
}

// Decodes a PNG the command wrote; an empty picture if it is not one.
inline Picture decodePng(const fs::path &path) {
  const std::vector<unsigned char> bytes = readBytes(path);
  std::unique_ptr<spng_ctx, SpngFree> context(spng_ctx_new(0));
  spng_set_png_buffer(context.get(), bytes.data(), bytes.size());
  spng_ihdr header{};
  if (spng_get_ihdr(context.get(), &header) != 0) return {};
  Picture picture{header.width, header.height, std::vector<std::uint32_t>(std::size_t{header.width} * header.height)};
  if (spng_decode_image(context.get(), picture.pixels.data(), picture.pixels.size() * 4, SPNG_FMT_RGBA8,
                        SPNG_DECODE_TRNS) != 0) {
    return {};
  }
  return picture;
}

inline std::uint32_t crc32(const unsigned char *data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t index = 0; index < size; ++index) {
    crc ^= data[index];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void putBigEndian(std::vector<unsigned char> &bytes, std::size_t at, std::uint32_t value, int size) {
  for (int index = 0; index < size; ++index) {
    bytes[at + static_cast<std::size_t>(index)] = static_cast<unsigned char>(value >> (8 * (size - 1 - index)));
  }
}

// A lone signature and header chunk declaring a truecolour picture of the given size.
inline std::vector<unsigned char> pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
  std::vector<unsigned char> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  bytes.resize(bytes.size() + 13 + 4);
  putBigEndian(bytes, 16, width, 4);
  putBigEndian(bytes, 20, height, 4);
  bytes[24] = 8;  // bit depth
  bytes[25] = 2;  // truecolour
  putBigEndian(bytes, 29, crc32(&bytes[12], 17), 4);
  return bytes;
}

// Offset of the first byte of the first chunk of the given type.
inline std::size_t pngChunk(const std::vector<unsigned char> &bytes, const char *type) {
  for (std::size_t at = 8; at + 8 <= bytes.size();) {
    const std::uint32_t length = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                                 (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
    if (std::equal(type, type + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at + 4))) return at;
    at += 12 + length;
  }
  ADD_FAILURE() << "no " << type << " chunk";
  return 0;
}

// ---- JPEG fixtures ----

struct TurboJpegDestroy {
  void operator()(void *handle) const { tjDestroy(handle); }
};

inline std::vector<unsigned char> encodeJpeg(const Picture &picture, int subsampling) {
  std::unique_ptr<void, TurboJpegDestroy> encoder(tjInitCompress());
  unsigned char *jpeg = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(encoder.get(), reinterpret_cast<const unsigned char *>(picture.pixels.data()),
                        static_cast<int>(picture.width), 0, static_cast<int>(picture.height), TJPF_RGBA, &jpeg, &size,
                        subsampling, 90, 0),
            0);
  std::vector<unsigned char> bytes(jpeg, jpeg + size);
  tjFree(jpeg);
  return bytes;
}

inline Picture decodeJpeg(const std::vector<unsigned char> &bytes) {
  std::unique_ptr<void, TurboJpegDestroy> decoder(tjInitDecompress());
  int width = 0, height = 0, subsampling = 0, colourSpace = 0;
  EXPECT_EQ(tjDecompressHeader3(decoder.get(), bytes.data(), bytes.size(), &width, &height, &subsampling,
                                &colourSpace),
            0);
  Picture picture{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                  std::vector<std::uint32_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
  EXPECT_EQ(tjDecompress2(decoder.get(), bytes.data(), bytes.size(),
                          reinterpret_cast<unsigned char *>(picture.pixels.data()), width, 0, height, TJPF_RGBA, 0),
            0);
  return picture;
}

// Offset of the baseline frame header's marker.
inline std::size_t jpegFrameHeader(const std::vector<unsigned char> &bytes) {
  for (std::size_t at = 2; at + 1 < bytes.size(); ++at) {
    if (bytes[at] == 0xFF && bytes[at + 1] == 0xC0) return at;
  }
  ADD_FAILURE() << "no baseline frame header";
  return 0;
}

// ---- running the command ----

// Whether the command is built with a sanitizer, which reserves terabytes of
// address space and keeps freed memory aside: limits on memory and peak
// sizes then measure the sanitizer, not the command.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct Outcome {
  bool exited = false;  // false when a signal ended it
  int status = -1;
  std::string out;
  std::string err;
  long peakKilobytes = 0;  // the command's largest resident size
};

struct RunOptions {
  fs::path input;          // standard input, if not empty
  bool asNobody = false;   // without root's rights: as the user and group nobody
  rlim_t addressSpace = 0; // the most virtual memory the command may take, in bytes, if not 0
  // Called with the command's process id once it has started, before it is waited for.
  std::function<void(pid_t)> whileRunning;
};

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tessik32-tool-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    work_ = root_ / "work";
    fs::create_directory(work_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path file(const std::string &name) const { return work_ / name; }

  // Only the programs that run the command know its path; unit tests link
  // the layers instead.
#ifdef TESSIK32_COMMAND
  // Runs the command in the work folder, so that names in messages are as given.
  Outcome run(const std::vector<std::string> &arguments, const RunOptions &options = {}) const {
    const fs::path out = root_ / "stdout", err = root_ / "stderr";
    std::vector<std::string> words = {TESSIK32_COMMAND};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (auto &word : words) argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    uid_t nobodyUser = 0;
    gid_t nobodyGroup = 0;
    if (options.asNobody) {
      const passwd *nobody = getpwnam("nobody");
      EXPECT_NE(nobody, nullptr) << "no user nobody to run as";
      if (nobody == nullptr) return {};
      nobodyUser = nobody->pw_uid;
      nobodyGroup = nobody->pw_gid;
    }
    const pid_t child = fork();
    if (child == 0) {
      const int outFile = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int errFile = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (outFile < 0 || errFile < 0 || dup2(outFile, 1) < 0 || dup2(errFile, 2) < 0 || chdir(work_.c_str()) != 0) {
        _exit(127);
      }
      const rlimit space{options.addressSpace, options.addressSpace};
      if (options.addressSpace != 0 && setrlimit(RLIMIT_AS, &space) != 0) _exit(127);
      if (!options.input.empty()) {
        const int inFile = open(options.input.c_str(), O_RDONLY);
        if (inFile < 0 || dup2(inFile, 0) < 0) _exit(127);
      }
      // The folder is entered first: the user nobody may not pass through the
      // private folder around it, but works in it by a relative name.
      if (options.asNobody && (setgroups(0, nullptr) != 0 || setgid(nobodyGroup) != 0 || setuid(nobodyUser) != 0)) {
        _exit(126);
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (options.whileRunning) options.whileRunning(child);
    int status = 0;
    rusage usage{};
    EXPECT_EQ(wait4(child, &status, 0, &usage), child);
    Outcome result;
    result.peakKilobytes = usage.ru_maxrss;
    result.exited = WIFEXITED(status);
    result.status = result.exited ? WEXITSTATUS(status) : -1;
    const auto text = [](const fs::path &path) {
      const std::vector<unsigned char> bytes = readBytes(path);
      return std::string(bytes.begin(), bytes.end());
    };
    result.out = text(out);
    result.err = text(err);
    return result;
  }
#endif

  // Every file, link and folder under the work folder, with each file's bytes.
  std::map<std::string, std::vector<unsigned char>> snapshot() const {
    std::map<std::string, std::vector<unsigned char>> entries;
    // Names are taken as they stand: a link is an entry of its own, which
    // holds where it points.
    for (const auto &entry : fs::recursive_directory_iterator(work_)) {
      std::vector<unsigned char> content{'/'};
      if (entry.is_symlink()) {
        const std::string target = "@" + fs::read_symlink(entry.path()).string();
        content.assign(target.begin(), target.end());
      } else if (entry.is_regular_file()) {
        content = readBytes(entry.path());
      }
      entries[entry.path().lexically_relative(work_).string()] = content;
    }
    return entries;
  }

  fs::path root_;
  fs::path work_;
};

// Every fully transparent pixel made R = G = B = A = 0: the picture as the
// command's crop compares it.
inline Picture transparentAsOne(Picture picture) {
  for (std::uint32_t &pixel : picture.pixels) {
    if (byteOf(pixel, 3) == 0) pixel = 0;
  }
  return picture;
}

// What resize and thumb make of a picture with --filter library: the
// library's box filter run on colour weighted by alpha and, in a second
// buffer, on alpha itself, then the colour divided back, each rounding to
// nearest worked out in floating point here. An opaque picture is the
// library's shrink alone, and a picture kept at its size stays as it is.
inline Picture libraryShrink(const Picture &picture, std::uint32_t width, std::uint32_t height) {
  if (width == picture.width && height == picture.height) return picture;
  bool opaque = true;
  for (std::uint32_t pixel : picture.pixels) opaque = opaque && byteOf(pixel, 3) == 255;
  std::vector<std::uint32_t> colour = picture.pixels, alpha;
  if (!opaque) {
    for (std::uint32_t &pixel : colour) {
      const double weight = byteOf(pixel, 3) / 255.0;
      const auto weighted = [&](int channel) {
        return static_cast<std::uint8_t>(std::floor(byteOf(pixel, channel) * weight + 0.5));
      };
      alpha.push_back(pixelFromBytes(byteOf(pixel, 3), 0, 0, 0));
      pixel = pixelFromBytes(weighted(0), weighted(1), weighted(2), 0);
    }
    EXPECT_EQ(model::resize(alpha, width, height, picture.width, picture.height), 1);
  }
  EXPECT_EQ(model::resize(colour, width, height, picture.width, picture.height), 1);
  Picture result = rectangleOf(Picture{picture.width, picture.height, colour}, 0, 0, width, height);
  if (!opaque) {
    for (std::uint32_t row = 0; row < height; ++row) {
      for (std::uint32_t column = 0; column < width; ++column) {
        std::uint32_t &pixel = result.pixels[std::size_t{row} * width + column];
        const std::uint8_t shrunkAlpha = byteOf(alpha[std::size_t{row} * picture.width + column], 0);
        const auto unweighted = [&](int channel) {
          return static_cast<std::uint8_t>(
              shrunkAlpha == 0 ? 0 : std::floor(byteOf(pixel, channel) * 255.0 / shrunkAlpha + 0.5));
        };
        pixel = pixelFromBytes(unweighted(0), unweighted(1), unweighted(2), shrunkAlpha);
      }
    }
  }
  return result;
}

// What resize and thumb make of a picture with their default filter, by the
// resampler's float64 model; to be compared with expectNearPicture.
inline Picture expectedShrink(const Picture &picture, std::uint32_t width, std::uint32_t height) {
  if (width == picture.width && height == picture.height) return picture;
  return Picture{width, height,
                 resample_model::resample(picture.pixels, picture.width, picture.height, width, height,
                                          tessik32_tool::Filter::kLanczos3, false)};
}

inline void expectSuccess(const Outcome &result) {
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
}

inline void expectSamePicture(const Picture &actual, const Picture &expected) {
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  EXPECT_TRUE(actual.pixels == expected.pixels);
}

// Within `levels` of the model's picture: alpha, and colour as shown over
// black (times alpha), which is all a viewer can see of it.
inline void expectNearPicture(const Picture &actual, const Picture &expected, double levels = 1.0) {
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  EXPECT_LE(resample_model::largestSeenDifference(actual.pixels, expected.pixels), levels);
}

}  // namespace tool_harness

#endif  // TESSIK32_TESTS_TOOL_HARNESS_H
