// tool_test.cpp: runs the tessik32 command on generated PNG and JPEG files and checks what it prints and writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spng.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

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
#include "tessik32.h"

namespace {

namespace fs = std::filesystem;
using testing_bitmaps::byteOf;
using testing_bitmaps::pixelFromBytes;
using testing_bitmaps::Random;

// Pixels as the command holds them: bytes R, G, B, A.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Row by row without padding: the pixel at (row, column) is pixels[row * width + column], so the
  // vector must hold width * height entries.
  std::vector<std::uint32_t> pixels;
};

// Copies the part into a new picture whose row length is its own width. The rectangle must lie
// inside the picture, as nothing here checks it.
Picture rectangleOf(const Picture &picture, std::uint32_t left, std::uint32_t top, std::uint32_t width,
                    std::uint32_t height) {
  Picture part{width, height, {}};
  for (std::uint32_t row = 0; row < height; ++row) {
    for (std::uint32_t column = 0; column < width; ++column) {
      part.pixels.push_back(picture.pixels[std::size_t{top + row} * picture.width + left + column]);
    }
  }
  return part;
}

// Gives the expected rectangle by calling the library directly on the pixels, to be held against
// what the command prints. A return other than 1 is recorded as a failure, but the caller still
// goes on with whatever rectangle was left.
model::Rectangle libraryCrop(const Picture &picture) {
  model::Rectangle found{};
  EXPECT_EQ(cropBitmapData(picture.pixels.data(), picture.width, picture.height, &found.left, &found.top,
                           &found.width, &found.height),
            1);
  return found;
}

// The line that crop must print, newline included: left 8, top 3, width 45 and height 41 give "8 3
// 45 41".
std::string printed(const model::Rectangle &rectangle) {
  return std::to_string(rectangle.left) + " " + std::to_string(rectangle.top) + " " +
         std::to_string(rectangle.width) + " " + std::to_string(rectangle.height) + "\n";
}

// Uniform bands of the first colour around content drawn from the others.
Picture bandedPicture(Random &random, std::uint32_t width, std::uint32_t height, std::uint32_t bandColumns,
                      std::uint32_t bandRows, const std::vector<std::uint32_t> &colours) {
  // The whole picture starts in colours[0], and the loops then overwrite the inside. There must be
  // at least two colours, and twice each band must fit its side, because the loop ends are
  // unsigned subtractions that would wrap.
  Picture picture{width, height, std::vector<std::uint32_t>(std::size_t{width} * height, colours[0])};
  for (std::uint32_t row = bandRows; row < height - bandRows; ++row) {
    for (std::uint32_t column = bandColumns; column < width - bandColumns; ++column) {
      picture.pixels[std::size_t{row} * width + column] =
          colours[random.between(1, static_cast<std::uint32_t>(colours.size() - 1))];
    }
  }
  return picture;
}

Picture noisePicture(Random &random, std::uint32_t width, std::uint32_t height) {
  return Picture{width, height, testing_bitmaps::noise(random, width, height)};
}

// A file that can't be opened reads as no bytes, so an output the command failed to write shows up
// later as a failed comparison.
std::vector<unsigned char> readBytes(const fs::path &path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Creates the file or replaces what it held; an empty vector leaves a file of zero bytes, which
// the empty input case relies on.
void writeBytes(const fs::path &path, const std::vector<unsigned char> &bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---- PNG fixtures, written in each of the layouts a file may use ----

enum class PngLayout { Rgba8, Rgb8, Grey8, GreyAlpha8, PaletteWithAlpha, Rgba16, Rgb8Interlaced };

// What a layout can hold of a colour: the decoded pixel that a file storing it gives.
std::uint32_t representable(PngLayout layout, std::uint32_t pixel) {
  // The grey layouts keep the red byte, just as writePngFixture stores it, and the two must stay
  // in step. The pixel (10, 20, 30, 40) becomes (10, 20, 30, 255) as Rgb8, (10, 10, 10, 255) as
  // Grey8 and (10, 10, 10, 40) as GreyAlpha8.
  const std::uint8_t red = byteOf(pixel, 0), alpha = byteOf(pixel, 3);
  switch (layout) {
    case PngLayout::Rgb8:
    case PngLayout::Rgb8Interlaced:
      return pixelFromBytes(red, byteOf(pixel, 1), byteOf(pixel, 2), 255);
    case PngLayout::Grey8:
      return pixelFromBytes(red, red, red, 255);
    case PngLayout::GreyAlpha8:
      return pixelFromBytes(red, red, red, alpha);
    // The 8-bit and 16-bit RGBA layouts and the palette with its alpha table hold all four bytes
    // exactly.
    default:
      return pixel;
  }
}

struct SpngFree {
  void operator()(spng_ctx *context) const { spng_ctx_free(context); }
};

// Packs the pixels as the layout stores them, encodes them in memory and writes the result. The
// ASSERTs leave this function alone, so after one fails the calling test still runs on without its
// fixture.
void writePngFixture(const fs::path &path, const Picture &picture, PngLayout layout) {
  std::unique_ptr<spng_ctx, SpngFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
  // Has to be set before encoding, as the finished file is fetched from the context's own buffer
  // below.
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
      // Nothing is packed here: the palette indexes are appended further down, once each colour
      // has been given its number.
      case PngLayout::PaletteWithAlpha:
        break;
    }
  }
  // The default serves both Rgba8 and Rgba16, which differ in bit depth alone; the lines below
  // replace it for the other layouts.
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (layout == PngLayout::Rgb8 || layout == PngLayout::Rgb8Interlaced) header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  if (layout == PngLayout::Grey8) header.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  if (layout == PngLayout::GreyAlpha8) header.color_type = SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
  // The interlaced pixels are packed in plain row order like the rest, and libspng arranges them
  // into the Adam7 passes.
  header.interlace_method = layout == PngLayout::Rgb8Interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  if (layout == PngLayout::PaletteWithAlpha) {
    header.color_type = SPNG_COLOR_TYPE_INDEXED;
    spng_plte palette{};
    spng_trns transparency{};
    // Colours are numbered in order of first appearance, so pixels A, B, A store 0, 1, 0. An index
    // is one byte, so the picture may hold at most 256 different colours; the crop test draws from
    // 12.
    std::map<std::uint32_t, unsigned char> indexes;
    for (std::uint32_t pixel : picture.pixels) {
      auto found = indexes.find(pixel);
      if (found == indexes.end()) {
        // The size is read before the insertion, so the first colour gets 0 and the indexes have
        // no gaps.
        const auto index = static_cast<unsigned char>(indexes.size());
        found = indexes.emplace(pixel, index).first;
        palette.entries[index] = {byteOf(pixel, 0), byteOf(pixel, 1), byteOf(pixel, 2), 0};
        // A PNG palette entry has no alpha of its own; that goes into the tRNS chunk under the
        // same index.
        transparency.type3_alpha[index] = byteOf(pixel, 3);
      }
      data.push_back(found->second);
    }
    palette.n_entries = static_cast<std::uint32_t>(indexes.size());
    transparency.n_type3_entries = palette.n_entries;
    // The header goes first because libspng checks the palette against it, and the transparency
    // table against the palette.
    ASSERT_EQ(spng_set_ihdr(context.get(), &header), 0);
    ASSERT_EQ(spng_set_plte(context.get(), &palette), 0);
    ASSERT_EQ(spng_set_trns(context.get(), &transparency), 0);
  } else {
    ASSERT_EQ(spng_set_ihdr(context.get(), &header), 0);
  }
  // SPNG_FMT_PNG says that the data already has the header's layout, so no conversion hides a
  // packing mistake. Finalizing adds the end chunk, without which the file would be incomplete.
  ASSERT_EQ(spng_encode_image(context.get(), data.data(), data.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
  std::size_t size = 0;
  int error = 0;
  // The buffer passes to the caller here, so it is copied into a vector and then released with
  // free.
  auto *encoded = static_cast<unsigned char *>(spng_get_png_buffer(context.get(), &size, &error));
  ASSERT_EQ(error, 0);
  writeBytes(path, std::vector<unsigned char>(encoded, encoded + size));
  std::free(encoded);
}

// Decodes a PNG the command wrote; an empty picture if it is not one.
Picture decodePng(const fs::path &path) {
  // libspng reads from this memory without copying it, so the bytes are declared before the
  // context and outlive it.
  const std::vector<unsigned char> bytes = readBytes(path);
  std::unique_ptr<spng_ctx, SpngFree> context(spng_ctx_new(0));
  spng_set_png_buffer(context.get(), bytes.data(), bytes.size());
  spng_ihdr header{};
  // A missing file or one that isn't a PNG ends here with a 0 x 0 picture, which then fails the
  // size check in expectSamePicture.
  if (spng_get_ihdr(context.get(), &header) != 0) return {};
  Picture picture{header.width, header.height, std::vector<std::uint32_t>(std::size_t{header.width} * header.height)};
  // RGBA8 with SPNG_DECODE_TRNS brings any PNG layout to the four-byte pixels of Picture, with
  // alpha from a tRNS chunk applied. The buffer size is in bytes, hence the factor of 4.
  if (spng_decode_image(context.get(), picture.pixels.data(), picture.pixels.size() * 4, SPNG_FMT_RGBA8,
                        SPNG_DECODE_TRNS) != 0) {
    return {};
  }
  return picture;
}

// The CRC that PNG chunks carry, one bit at a time: it starts from all ones and is inverted at the
// end, so no data at all gives 0.
std::uint32_t crc32(const unsigned char *data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t index = 0; index < size; ++index) {
    crc ^= data[index];
    // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Overwrites bytes that must already exist, highest first: 20000 is 0x4E20, so with a size of 2 it
// becomes 0x4E, 0x20. Bits above the given size are dropped.
void putBigEndian(std::vector<unsigned char> &bytes, std::size_t at, std::uint32_t value, int size) {
  for (int index = 0; index < size; ++index) {
    bytes[at + static_cast<std::size_t>(index)] = static_cast<unsigned char>(value >> (8 * (size - 1 - index)));
  }
}

// A lone signature and header chunk declaring a truecolour picture of the given size.
std::vector<unsigned char> pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
  // Eight signature bytes, the length 13 and the chunk type make 16 bytes, so the header's data
  // starts at offset 16.
  std::vector<unsigned char> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // Room for 13 data bytes and a 4-byte checksum, 33 bytes in all. The new bytes are zero, which
  // leaves compression, filter and interlace at their ordinary values.
  bytes.resize(bytes.size() + 13 + 4);
  putBigEndian(bytes, 16, width, 4);
  putBigEndian(bytes, 20, height, 4);
  bytes[24] = 8;  // bit depth
  bytes[25] = 2;  // truecolour
  // A chunk's checksum covers its type and data, 4 + 13 = 17 bytes from offset 12. With it
  // correct, the size is what a reader must object to, not a damaged header.
  putBigEndian(bytes, 29, crc32(&bytes[12], 17), 4);
  return bytes;
}

// Offset of the first byte of the first chunk of the given type.
std::size_t pngChunk(const std::vector<unsigned char> &bytes, const char *type) {
  // Starts after the 8-byte signature. The offset returned is that of the length field, so the
  // type is at +4 and the data at +8.
  for (std::size_t at = 8; at + 8 <= bytes.size();) {
    const std::uint32_t length = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                                 (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
    if (std::equal(type, type + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at + 4))) return at;
    // Length, type and checksum take 4 bytes each besides the data: from the header chunk at 8
    // with 13 bytes of data, the next chunk is at 33.
    at += 12 + length;
  }
  // The failure is recorded but doesn't stop the caller, which goes on with offset 0.
  ADD_FAILURE() << "no " << type << " chunk";
  return 0;
}

// ---- JPEG fixtures ----

struct TurboJpegDestroy {
  void operator()(void *handle) const { tjDestroy(handle); }
};

// A null buffer lets TurboJPEG allocate one, which is copied and then given back with tjFree. The
// pitch of 0 means rows without padding. Alpha is ignored, since a JPEG has none.
std::vector<unsigned char> encodeJpeg(const Picture &picture, int subsampling) {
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

// Gives the pixels the command is expected to see. Comparing with the picture before compression
// would fail, as JPEG is lossy. TurboJPEG fills alpha with 255 when it decodes to RGBA.
Picture decodeJpeg(const std::vector<unsigned char> &bytes) {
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
std::size_t jpegFrameHeader(const std::vector<unsigned char> &bytes) {
  // Skips the two-byte start marker, then looks for the first 0xFF, 0xC0 pair. The fixtures patch
  // fields at fixed distances from this offset.
  for (std::size_t at = 2; at + 1 < bytes.size(); ++at) {
    if (bytes[at] == 0xFF && bytes[at + 1] == 0xC0) return at;
  }
  ADD_FAILURE() << "no baseline frame header";
  return 0;
}

// ---- running the command ----

struct Outcome {
  bool exited = false;  // false when a signal ended it
  // Stays at -1 when a signal ended the command, so it can't pass for an exit status.
  int status = -1;
  std::string out;
  std::string err;
};

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in this string in place, which gives each test a folder of its own
    // and lets tests run side by side.
    std::string pattern = (fs::temp_directory_path() / "tessik32-tool-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // The command works one level below the root, so the captured stdout and stderr files stay out
    // of snapshot().
    work_ = root_ / "work";
    fs::create_directory(work_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path file(const std::string &name) const { return work_ / name; }

  // Runs the command in the work folder, so that names in messages are as given.
  Outcome run(const std::vector<std::string> &arguments) const {
    // Files rather than pipes let the parent wait first and read afterwards: a pipe that filled up
    // would block the command while nobody read from it.
    const fs::path out = root_ / "stdout", err = root_ / "stderr";
    // execv searches no PATH and runs after the chdir, so this must be a path that still holds
    // from the work folder.
    std::vector<std::string> words = {TESSIK32_COMMAND};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    // The pointers lead into the strings in words, so that vector must stay unchanged until execv,
    // and the list must end in a null.
    for (auto &word : words) argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    // The child leaves through execv or _exit. A plain exit would run the test program's own exit
    // handlers and flush its buffered output a second time.
    if (child == 0) {
      const int outFile = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int errFile = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (outFile < 0 || errFile < 0 || dup2(outFile, 1) < 0 || dup2(errFile, 2) < 0 || chdir(work_.c_str()) != 0) {
        _exit(127);
      }
      execv(argv[0], argv.data());
      // Reached if execv fails. Like the failed setup above it gives 127, which the success checks
      // and the check for status 2 reject.
      _exit(127);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    Outcome result;
    result.exited = WIFEXITED(status);
    // WEXITSTATUS has a meaning only after a normal exit, so the signal case is sorted out first.
    result.status = result.exited ? WEXITSTATUS(status) : -1;
    const auto text = [](const fs::path &path) {
      const std::vector<unsigned char> bytes = readBytes(path);
      return std::string(bytes.begin(), bytes.end());
    };
    result.out = text(out);
    result.err = text(err);
    return result;
  }

  // Every file and folder under the work folder, with each file's bytes.
  std::map<std::string, std::vector<unsigned char>> snapshot() const {
    std::map<std::string, std::vector<unsigned char>> entries;
    for (const auto &entry : fs::recursive_directory_iterator(work_)) {
      // A folder is stored as a lone '/', so it differs from an empty file, which has no bytes.
      // Comparing two snapshots thus finds added, removed and changed entries.
      entries[fs::relative(entry.path(), work_).string()] =
          entry.is_regular_file() ? readBytes(entry.path()) : std::vector<unsigned char>{'/'};
    }
    return entries;
  }

  fs::path root_;
  fs::path work_;
};

void expectSuccess(const Outcome &result) {
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 0);
  // Standard error must be empty as well, so a command that works but prints a warning fails here.
  EXPECT_EQ(result.err, "");
}

void expectSamePicture(const Picture &actual, const Picture &expected) {
  // Differing sizes stop the check before the pixels are looked at. The pixels are compared as one
  // truth value, so that a mismatch doesn't print whole vectors.
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  EXPECT_TRUE(actual.pixels == expected.pixels);
}

// ---- crop ----

struct CropCase {
  const char *name;
  PngLayout layout;
  bool alphaOnly;  // every pixel black, the picture drawn in alpha alone
};

// GoogleTest finds this by argument lookup and shows the case's name in failures instead of the
// struct's raw bytes.
void PrintTo(const CropCase &testCase, std::ostream *stream) { *stream << testCase.name; }

class CropTest : public ToolTest, public ::testing::WithParamInterface<CropCase> {};

// The rectangle printed is the library's on the pixels the file holds, and the
// file written is that rectangle, whatever layout the input used.
TEST_P(CropTest, PrintsTheLibrarysRectangleAndWritesIt) {
  const CropCase &testCase = GetParam();
  // The seed depends on the case alone, so a failure repeats: Rgba8 gives 0, its alpha-only
  // variant 1 and Rgb8 31.
  Random random(static_cast<std::uint64_t>(testCase.layout) * 31 + testCase.alphaOnly);
  std::vector<std::uint32_t> colours;
  // The first colour fills the bands and the other eleven the content, well within what one
  // palette can hold.
  for (int index = 0; index < 12; ++index) {
    const auto value = static_cast<std::uint32_t>(random.next());
    const std::uint32_t colour = testCase.alphaOnly ? pixelFromBytes(0, 0, 0, byteOf(value, 3)) : value;
    // Colours are reduced to what the layout can hold before the picture is drawn. Otherwise the
    // library would be asked about pixels that the file can't give back.
    colours.push_back(representable(testCase.layout, colour));
  }
  // With 61 x 47 pixels, bands of 9 columns and 4 rows leave the content in columns 9 to 51 and
  // rows 4 to 42.
  const Picture picture = bandedPicture(random, 61, 47, 9, 4, colours);
  writePngFixture(file("in.png"), picture, testCase.layout);

  const Outcome result = run({"crop", "in.png", "--output", "out.png"});
  expectSuccess(result);
  const model::Rectangle expected = libraryCrop(picture);
  EXPECT_EQ(result.out, printed(expected));
  // Bands 9 columns wide each keep their innermost column.
  EXPECT_EQ(expected.left, 8u);
  expectSamePicture(decodePng(file("out.png")),
                    rectangleOf(picture, expected.left, expected.top, expected.width, expected.height));
}

// The last case reuses the Rgba8 layout with black throughout, so the borders can be found through
// alpha alone. The names become part of the test names, so they must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Layouts, CropTest,
                         ::testing::Values(CropCase{"rgba8", PngLayout::Rgba8, false},
                                           CropCase{"rgb8", PngLayout::Rgb8, false},
                                           CropCase{"grey8", PngLayout::Grey8, false},
                                           CropCase{"greyAlpha8", PngLayout::GreyAlpha8, false},
                                           CropCase{"paletteWithAlpha", PngLayout::PaletteWithAlpha, false},
                                           CropCase{"rgba16", PngLayout::Rgba16, false},
                                           CropCase{"rgb8Interlaced", PngLayout::Rgb8Interlaced, false},
                                           CropCase{"alphaOnly", PngLayout::Rgba8, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- resize ----

struct ResizeCase {
  std::uint32_t width, height;
};

void PrintTo(const ResizeCase &testCase, std::ostream *stream) {
  *stream << testCase.width << "x" << testCase.height;
}

class ResizeTest : public ToolTest, public ::testing::WithParamInterface<ResizeCase> {};

// The file holds the target corner the library leaves, alpha carried from the
// source pixels at the same places.
TEST_P(ResizeTest, WritesTheTargetCorner) {
  Random random(GetParam().width * 1000 + GetParam().height);
  const Picture picture = noisePicture(random, 40, 30);
  writePngFixture(file("in.png"), picture, PngLayout::Rgba8);
  const std::string target = std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height);

  expectSuccess(run({"resize", "in.png", target, "out.png"}));
  // The model works in place, so it gets a copy; the source picture was already written to the
  // file.
  std::vector<std::uint32_t> expected = picture.pixels;
  ASSERT_EQ(model::resize(expected, GetParam().width, GetParam().height, picture.width, picture.height), 1);
  // The shrunk pixels sit in the top left corner of a buffer that keeps the source's row length of
  // 40. The rectangle must therefore be cut using the source's width, not the target's.
  expectSamePicture(decodePng(file("out.png")),
                    rectangleOf(Picture{picture.width, picture.height, expected}, 0, 0, GetParam().width,
                                GetParam().height));
}

// The targets run from the picture's own size, through one less on each side and one side kept,
// down to a single pixel. None exceeds 40 x 30, because a larger target is refused.
INSTANTIATE_TEST_SUITE_P(Targets, ResizeTest,
                         ::testing::Values(ResizeCase{40, 30}, ResizeCase{39, 29}, ResizeCase{20, 15},
                                           ResizeCase{7, 30}, ResizeCase{40, 1}, ResizeCase{1, 1}));

// ---- thumb ----

struct ThumbCase {
  const char *name;
  std::uint32_t width, height;  // of the picture
  std::uint32_t bandColumns, bandRows;
  std::uint32_t boxWidth, boxHeight;
  // Stated as numbers and not computed, so a rounding mistake in the command can't be repeated in
  // the test.
  std::uint32_t expectedWidth, expectedHeight;  // worked out by hand from the trimmed rectangle
};

void PrintTo(const ThumbCase &testCase, std::ostream *stream) { *stream << testCase.name; }

class ThumbTest : public ToolTest, public ::testing::WithParamInterface<ThumbCase> {};

// The thumbnail has the trimmed rectangle's aspect, as large as fits the box,
// and holds the library's shrink of that rectangle.
TEST_P(ThumbTest, FitsTheBoxWithTheTrimmedAspect) {
  const ThumbCase &testCase = GetParam();
  Random random(testCase.width * 7919 + testCase.height);
  Picture picture = noisePicture(random, testCase.width, testCase.height);
  const std::uint32_t black = pixelFromBytes(0, 0, 0, 255);
  // Paints black bars over the noise on all four sides. With zero bands no condition holds and the
  // noise is left whole. In the 120 x 100 case, columns 0 to 19 and 100 to 119 and rows 0 to 9 and
  // 90 to 99 turn black.
  for (std::uint32_t row = 0; row < picture.height; ++row) {
    for (std::uint32_t column = 0; column < picture.width; ++column) {
      if (row < testCase.bandRows || row >= picture.height - testCase.bandRows || column < testCase.bandColumns ||
          column >= picture.width - testCase.bandColumns) {
        picture.pixels[std::size_t{row} * picture.width + column] = black;
      }
    }
  }
  writePngFixture(file("in.png"), picture, PngLayout::Rgba8);
  const std::string box = std::to_string(testCase.boxWidth) + "x" + std::to_string(testCase.boxHeight);

  expectSuccess(run({"thumb", "in.png", box, "out.png"}));
  const Picture thumbnail = decodePng(file("out.png"));
  // A wrong size is noted but doesn't end the test; expectSamePicture stops at it before comparing
  // pixels.
  EXPECT_EQ(thumbnail.width, testCase.expectedWidth);
  EXPECT_EQ(thumbnail.height, testCase.expectedHeight);

  const model::Rectangle found = libraryCrop(picture);
  // The trim comes before the shrink, and the trimmed copy has its own row length, so the model is
  // given the found width and height as its source size.
  Picture trimmed = rectangleOf(picture, found.left, found.top, found.width, found.height);
  ASSERT_EQ(model::resize(trimmed.pixels, testCase.expectedWidth, testCase.expectedHeight, found.width, found.height),
            1);
  expectSamePicture(thumbnail, rectangleOf(trimmed, 0, 0, testCase.expectedWidth, testCase.expectedHeight));
}

// In exactFit the width binds at 150, half of 300, so the height is 100 although the box allows
// 200. In trimmedFirst 82 x 82 halves to 41 x 41; without the trim, 120 x 100 would give 41 x 34.
INSTANTIATE_TEST_SUITE_P(
    Boxes, ThumbTest,
    ::testing::Values(
        // 300 x 200 into 100 x 100: the width binds, 200 / 3 = 66.7 rounds up.
        ThumbCase{"wideInSquare", 300, 200, 0, 0, 100, 100, 100, 67},
        ThumbCase{"tallInSquare", 200, 300, 0, 0, 100, 100, 67, 100},
        ThumbCase{"exactFit", 300, 200, 0, 0, 150, 200, 150, 100},
        // Bands of 20 columns and 10 rows around 80 x 80 trim to 82 x 82.
        ThumbCase{"trimmedFirst", 120, 100, 20, 10, 41, 60, 41, 41},
        // 4 x 3 into 2 x 2: a height of 1.5 rounds half up to 2.
        ThumbCase{"halfRoundsUp", 4, 3, 0, 0, 2, 2, 2, 2},
        // 0.03 of a pixel still gives one.
        ThumbCase{"thinWide", 1000, 3, 0, 0, 10, 10, 10, 1},
        ThumbCase{"thinTall", 3, 1000, 0, 0, 10, 10, 1, 10},
        // A rectangle that fits keeps its size: nothing is enlarged.
        ThumbCase{"neverEnlarges", 50, 40, 0, 0, 400, 300, 50, 40}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- JPEG input ----

class JpegTest : public ToolTest, public ::testing::WithParamInterface<int> {};

// A JPEG's pixels are those TurboJPEG decodes, cropped and shrunk like a PNG's.
TEST_P(JpegTest, IsDecodedLikeAnyPicture) {
  // A smooth gradient inside grey bands, as a photo would be compressed.
  Picture picture{96, 64, std::vector<std::uint32_t>(96 * 64, pixelFromBytes(40, 40, 40, 255))};
  // Red runs from 24 * 3 = 72 to 71 * 3 = 213 and green from 16 * 4 = 64 to 47 * 4 = 188, so
  // neither cast wraps and the gradient has no jumps.
  for (std::uint32_t row = 16; row < 48; ++row) {
    for (std::uint32_t column = 24; column < 72; ++column) {
      picture.pixels[std::size_t{row} * 96 + column] = pixelFromBytes(
          static_cast<std::uint8_t>(column * 3), static_cast<std::uint8_t>(row * 4), 200, 255);
    }
  }
  const std::vector<unsigned char> jpeg = encodeJpeg(picture, GetParam());
  writeBytes(file("in.jpg"), jpeg);
  // Both sides start from the same compressed bytes, so losses from compression and subsampling
  // are alike in the expected and the actual pixels.
  const Picture decoded = decodeJpeg(jpeg);

  const Outcome cropped = run({"crop", "in.jpg", "--output", "out.png"});
  expectSuccess(cropped);
  const model::Rectangle expected = libraryCrop(decoded);
  EXPECT_EQ(cropped.out, printed(expected));
  expectSamePicture(decodePng(file("out.png")),
                    rectangleOf(decoded, expected.left, expected.top, expected.width, expected.height));

  expectSuccess(run({"thumb", "in.jpg", "24x24", "thumb.png"}));
  const Picture thumbnail = decodePng(file("thumb.png"));
  // The exact size hangs on where compression leaves the borders, so the test asks only that the
  // thumbnail fits the box and touches it on at least one side.
  EXPECT_LE(thumbnail.width, 24u);
  EXPECT_LE(thumbnail.height, 24u);
  EXPECT_TRUE(thumbnail.width == 24 || thumbnail.height == 24);
}

// Full colour resolution, colour halved both ways, and no colour at all; a grey JPEG must still
// come out as RGBA pixels.
INSTANTIATE_TEST_SUITE_P(Subsamplings, JpegTest, ::testing::Values(TJSAMP_444, TJSAMP_420, TJSAMP_GRAY));

// ---- failures ----

struct BadCase {
  const char *name;
  // The words after the command's name, which refer to the files that makeFixtures creates or
  // deliberately leaves out.
  std::vector<std::string> arguments;
  const char *namedFile;  // the file the message must name
  const char *reason;     // a part of the reason it must give
};

void PrintTo(const BadCase &testCase, std::ostream *stream) { *stream << testCase.name; }

class BadInputTest : public ToolTest, public ::testing::WithParamInterface<BadCase> {
 protected:
  // Every fixture the cases refer to, made fresh in each test's folder.
  void makeFixtures() {
    Random random(5);
    const Picture picture = noisePicture(random, 40, 30);
    writePngFixture(file("good.png"), picture, PngLayout::Rgba8);
    const std::vector<unsigned char> png = readBytes(file("good.png"));

    // Serves as the output in some cases. Its three bytes are no picture, so a refused command
    // that had opened it for writing would show in the snapshot.
    writeBytes(file("existing.png"), {'o', 'l', 'd'});
    writeBytes(file("empty.png"), {});
    writeBytes(file("notes.txt"), {'h', 'e', 'l', 'l', 'o', '\n'});
    fs::create_directory(file("folder"));
    // The first half keeps the signature and header intact, so the file is recognised as a PNG and
    // fails later, for want of data.
    writeBytes(file("cut.png"), std::vector<unsigned char>(png.begin(), png.begin() + png.size() / 2));

    std::vector<unsigned char> badChecksum = png;
    // The length and type take 8 bytes, so this is byte 12 of the compressed data. XOR with a
    // non-zero value is sure to change it, and the stored checksum no longer fits.
    badChecksum[pngChunk(png, "IDAT") + 20] ^= 0x55;
    writeBytes(file("checksum.png"), badChecksum);

    // A broken compression header under a correct checksum.
    std::vector<unsigned char> badData = png;
    const std::size_t data = pngChunk(png, "IDAT");
    const std::uint32_t length = (std::uint32_t{png[data]} << 24) | (std::uint32_t{png[data + 1]} << 16) |
                                 (std::uint32_t{png[data + 2]} << 8) | png[data + 3];
    // The first two data bytes are the zlib header, and two zeros are not a valid one.
    badData[data + 8] = 0;
    badData[data + 9] = 0;
    // The checksum covers the 4 type bytes and the data, and is stored right behind them. Without
    // this repair the file would fail on its checksum, as checksum.png does, and never reach the
    // decompressor.
    putBigEndian(badData, data + 8 + length, crc32(&badData[data + 4], 4 + length), 4);
    writeBytes(file("stream.png"), badData);

    // 20000 x 20000 is 400000000 pixels, over the limit of 268435456. With no image data behind
    // it, the file must be refused from its header.
    writeBytes(file("huge.png"), pngHeaderOnly(20000, 20000));
    // One row more than 16384 x 16384, which is exactly the limit.
    writeBytes(file("justover.png"), pngHeaderOnly(16384, 16385));

    const std::vector<unsigned char> jpeg = encodeJpeg(picture, TJSAMP_420);
    // libjpeg treats missing scan data as a warning and can fill in the rest, but the command is
    // expected to refuse such a file.
    writeBytes(file("cut.jpg"), std::vector<unsigned char>(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3));
    // Counted from the marker: marker 2 bytes, length 2, precision 1, height 2, width 2, component
    // count 1, then the first component's id and sampling. That puts its table number at offset
    // 12.
    std::vector<unsigned char> noTable = jpeg;
    // The first component's quantisation table becomes one never defined.
    noTable[jpegFrameHeader(jpeg) + 12] = 3;
    writeBytes(file("table.jpg"), noTable);
    std::vector<unsigned char> hugeJpeg = jpeg;
    // The height is at +5 and the width at +7, two bytes each. A JPEG header has no checksum, so
    // nothing else needs repair.
    putBigEndian(hugeJpeg, jpegFrameHeader(jpeg) + 5, 20000, 2);
    putBigEndian(hugeJpeg, jpegFrameHeader(jpeg) + 7, 20000, 2);
    writeBytes(file("huge.jpg"), hugeJpeg);
  }
};

// A clean refusal: a normal exit with a non-zero status, one line naming the
// file and the reason, and the folder exactly as it was: no output, no
// leftover temporary file, no existing file touched.
TEST_P(BadInputTest, IsRefusedWithAMessageAndNoFileChanged) {
  // The fixtures must be in place before the first snapshot, or they would count as changes made
  // by the command.
  makeFixtures();
  const auto before = snapshot();
  const Outcome result = run(GetParam().arguments);
  EXPECT_TRUE(result.exited) << "ended by a signal";
  EXPECT_NE(result.status, 0);
  EXPECT_EQ(result.out, "");
  // A position of 0 means that the message begins with the program and file names, not merely that
  // it contains them.
  EXPECT_EQ(result.err.find("tessik32: " + std::string(GetParam().namedFile) + ": "), 0u) << result.err;
  EXPECT_NE(result.err.find(GetParam().reason), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_TRUE(snapshot() == before) << "the folder changed";
}

// Picture errors and bad sizes name the input, even where the size is the word at fault, while the
// last three cases name the output path. Several cases aim at existing.png, to show that a refusal
// leaves an old output alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTest,
    ::testing::Values(
        BadCase{"missingFile", {"crop", "missing.png"}, "missing.png", "No such file"},
        BadCase{"folderAsInput", {"thumb", "folder", "10x10", "out.png"}, "folder", "directory"},
        BadCase{"emptyFile", {"crop", "empty.png", "--output", "out.png"}, "empty.png", "empty"},
        BadCase{"notAPicture", {"thumb", "notes.txt", "10x10", "out.png"}, "notes.txt", "not a PNG or JPEG"},
        BadCase{"truncatedPng", {"thumb", "cut.png", "10x10", "existing.png"}, "cut.png", "truncated"},
        BadCase{"pngChecksum", {"resize", "checksum.png", "5x5", "out.png"}, "checksum.png", "checksum"},
        BadCase{"pngStream", {"crop", "stream.png", "--output", "out.png"}, "stream.png", "corrupt"},
        BadCase{"pngOverLimit", {"crop", "huge.png"}, "huge.png", "over the limit of 268435456 pixels"},
        BadCase{"pngJustOverLimit", {"crop", "justover.png"}, "justover.png", "16384x16385 is over the limit"},
        BadCase{"truncatedJpeg", {"thumb", "cut.jpg", "10x10", "out.png"}, "cut.jpg", "Premature end"},
        BadCase{"jpegTable", {"resize", "table.jpg", "5x5", "existing.png"}, "table.jpg", "table"},
        BadCase{"jpegOverLimit", {"crop", "huge.jpg"}, "huge.jpg", "20000x20000 is over the limit"},
        BadCase{"zeroTarget", {"resize", "good.png", "0x5", "out.png"}, "good.png", "at least 1"},
        BadCase{"zeroBox", {"thumb", "good.png", "10x0", "out.png"}, "good.png", "at least 1"},
        BadCase{"malformedTarget", {"resize", "good.png", "10by10", "out.png"}, "good.png", "not a size"},
        BadCase{"targetTooWide", {"resize", "good.png", "41x30", "out.png"}, "good.png", "larger than the picture"},
        BadCase{"targetTooTall", {"resize", "good.png", "40x31", "existing.png"}, "good.png", "larger than the picture"},
        BadCase{"outputFolderMissing", {"thumb", "good.png", "10x10", "nowhere/out.png"}, "nowhere/out.png",
                "No such file"},
        BadCase{"outputIsAFolder", {"crop", "good.png", "--output", "folder"}, "folder", "Is a directory"},
        BadCase{"outputUnderAFile", {"resize", "good.png", "5x5", "notes.txt/out.png"}, "notes.txt/out.png",
                "Not a directory"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the command line itself ----

TEST_F(ToolTest, HelpAndVersionGoToStandardOutput) {
  struct Case {
    std::vector<std::string> arguments;
    const char *start;
  };
  // The version macro must be a string literal, as it is joined to its neighbours at compile time.
  const Case cases[] = {{{"--version"}, "tessik32 " TESSIK32_VERSION "\n"},
                        {{"--help"}, "usage: tessik32 COMMAND"},
                        {{"crop", "--help"}, "usage: tessik32 crop IMAGE"},
                        {{"resize", "--help"}, "usage: tessik32 resize IMAGE"},
                        {{"thumb", "--help"}, "usage: tessik32 thumb IMAGE"}};
  for (const Case &testCase : cases) {
    const Outcome result = run(testCase.arguments);
    expectSuccess(result);
    // rfind with position 0 tries just the start of the output, so the help text after the usage
    // line can change without breaking this test.
    EXPECT_EQ(result.out.rfind(testCase.start, 0), 0u) << result.out;
  }
}

TEST_F(ToolTest, CommandLineMistakesExitWithTwo) {
  // No picture is made here; the cases differ in their words alone: no command, an unknown command
  // or option, too few or too many names, and --output without its value.
  const std::vector<std::string> cases[] = {
      {}, {"shrink", "a.png"}, {"crop"}, {"crop", "a.png", "b.png"}, {"crop", "a.png", "--size"},
      {"crop", "a.png", "--output"}, {"resize", "a.png", "10x10"}, {"thumb", "a.png", "10x10", "b.png", "c.png"}};
  for (const auto &arguments : cases) {
    const Outcome result = run(arguments);
    EXPECT_TRUE(result.exited);
    // Mistakes in the command line have the fixed status 2, whereas the bad input cases above ask
    // just for a non-zero one.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

}  // namespace
