// decode_test.cpp: the tessik32 command's reading of PNG checksums, animated PNGs, CMYK and YCCK JPEGs, and decoders' memory and threads.
// jpeglib.h needs size_t and FILE declared before it.
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "format_writers.h"
#include "tool_harness.h"

namespace {

using namespace fixtures;  // NOLINT(google-build-using-namespace): the tests' shared vocabulary

using Bytes = std::vector<unsigned char>;

// A chunk with its length and checksum; `damage` flips a bit of the checksum.
Bytes pngChunkBytes(const char *type, const Bytes &body, bool damage = false) {
  Bytes bytes(8 + body.size() + 4);
  putBigEndian(bytes, 0, static_cast<std::uint32_t>(body.size()), 4);
  std::copy(type, type + 4, bytes.begin() + 4);
  std::copy(body.begin(), body.end(), bytes.begin() + 8);
  putBigEndian(bytes, 8 + body.size(), crc32(&bytes[4], 4 + body.size()) ^ (damage ? 1u : 0u), 4);
  return bytes;
}

Bytes insertedAt(Bytes bytes, std::size_t at, const Bytes &chunk) {
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
  return bytes;
}

std::size_t chunkLength(const Bytes &bytes, std::size_t at) {
  return (std::size_t{bytes[at]} << 24 | std::size_t{bytes[at + 1]} << 16 | std::size_t{bytes[at + 2]} << 8 |
          bytes[at + 3]) +
         12;
}

// An RGB picture whose left half is the colour the transparency chunk names.
class PngChecksumTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    picture_ = Picture{8, 4, {}};
    for (std::uint32_t index = 0; index < 32; ++index) {
      picture_.pixels.push_back(index % 8 < 4 ? pixelFromBytes(255, 0, 0, 255) : pixelFromBytes(0, 0, 255, 255));
    }
    writePng(file("rgb.png"), picture_, PngLayout::Rgb8);
    png_ = readBytes(file("rgb.png"));
  }
  Picture picture_;
  Bytes png_;
};

// Every chunk's checksum is checked, ancillary ones included, before or after
// the pixels: a damaged transparency chunk no longer turns the picture opaque.
TEST_F(PngChecksumTest, ABadChecksumInAnyChunkIsRefused) {
  const Bytes red = {0, 255, 0, 0, 0, 0};  // the transparent colour, 16 bits a sample
  const std::size_t data = pngChunk(png_, "IDAT");
  const std::size_t end = pngChunk(png_, "IEND");
  writeBytes(file("trns.png"), insertedAt(png_, data, pngChunkBytes("tRNS", red)));
  writeBytes(file("bad-trns.png"), insertedAt(png_, data, pngChunkBytes("tRNS", red, true)));
  writeBytes(file("bad-text.png"), insertedAt(png_, end, pngChunkBytes("tEXt", {'a', 0, 'b'}, true)));
  Bytes badEnd = png_;
  badEnd.back() ^= 1;
  writeBytes(file("bad-end.png"), badEnd);

  // With a sound chunk, the red half is transparent.
  // Kept at its size, the picture is written as it was read.
  expectSuccess(run({"resize", "trns.png", "8x4", "out.png"}));
  const Picture decoded = pngPicture(file("out.png"));
  ASSERT_EQ(decoded.pixels.size(), 8u * 4u);
  EXPECT_EQ(decoded.pixels[0], pixelFromBytes(255, 0, 0, 0));
  EXPECT_EQ(decoded.pixels[7], pixelFromBytes(0, 0, 255, 255));

  for (const char *name : {"bad-trns.png", "bad-text.png", "bad-end.png"}) {
    const Outcome result = run({"crop", name});
    EXPECT_EQ(result.status, 1) << name;
    EXPECT_EQ(result.out, "") << name;
    EXPECT_EQ(result.err, "tessik32: " + std::string(name) + ": corrupt or truncated PNG: invalid chunk checksum\n");
  }
}

// An animated PNG gives its first frame, the picture in its image data; the
// other frames' chunks are skipped.
TEST_F(PngChecksumTest, AnAnimatedPngGivesItsFirstFrame) {
  Picture second = picture_;
  for (std::uint32_t &pixel : second.pixels) pixel = pixelFromBytes(0, 200, 0, 255);
  writePng(file("second.png"), second, PngLayout::Rgb8);
  const Bytes secondPng = readBytes(file("second.png"));
  const std::size_t secondData = pngChunk(secondPng, "IDAT");

  Bytes control(8);
  putBigEndian(control, 0, 2, 4);  // two frames, played forever
  Bytes frame(26);
  putBigEndian(frame, 4, 8, 4);  // width, height, at 0, 0
  putBigEndian(frame, 8, 4, 4);
  putBigEndian(frame, 20, 1, 2);  // a delay of 1/10 s
  putBigEndian(frame, 22, 10, 2);
  Bytes secondFrame = frame;
  putBigEndian(secondFrame, 0, 1, 4);
  Bytes frameData(4);
  putBigEndian(frameData, 0, 2, 4);
  frameData.insert(frameData.end(), secondPng.begin() + static_cast<std::ptrdiff_t>(secondData + 8),
                   secondPng.begin() + static_cast<std::ptrdiff_t>(secondData + chunkLength(secondPng, secondData) - 4));

  Bytes animated = insertedAt(png_, pngChunk(png_, "IEND"), pngChunkBytes("fdAT", frameData));
  animated = insertedAt(animated, pngChunk(animated, "fdAT"), pngChunkBytes("fcTL", secondFrame));
  animated = insertedAt(animated, pngChunk(animated, "IDAT"), pngChunkBytes("fcTL", frame));
  animated = insertedAt(animated, pngChunk(animated, "fcTL"), pngChunkBytes("acTL", control));
  writeBytes(file("animated.png"), animated);

  expectSuccess(run({"resize", "animated.png", "8x4", "out.png"}));
  expectSamePicture(pngPicture(file("out.png")), picture_);
}

// ---- decoders' own memory ----

// A lossless WebP of 16383 x 16383 pixels, every one the same, in 30 bytes:
// no transforms, no colour cache, and five prefix codes of one symbol each,
// so that its pixels take no bits at all.
Bytes flatLosslessWebp() {
  Bytes stream{0x2f};
  std::uint64_t bits = 0;
  int count = 0;
  const auto put = [&](std::uint64_t value, int width) {
    bits |= value << count;
    count += width;
    while (count >= 8) {
      stream.push_back(static_cast<unsigned char>(bits & 0xFF));
      bits >>= 8;
      count -= 8;
    }
  };
  put(16382, 14), put(16382, 14), put(0, 1), put(0, 3);  // the sides less one, no alpha, version 0
  put(0, 1), put(0, 1), put(0, 1);  // no transform, no colour cache, one set of codes
  for (int code = 0; code < 5; ++code) {
    // A simple code of one symbol: 0, but 255 for alpha.
    put(1, 1), put(0, 1);
    if (code == 3) {
      put(1, 1), put(255, 8);
    } else {
      put(0, 1), put(0, 1);
    }
  }
  put(0, 7);
  Bytes file{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 0, 0, 0, 0};
  file[16] = static_cast<unsigned char>(stream.size());
  file.insert(file.end(), stream.begin(), stream.end());
  if (stream.size() % 2 == 1) file.push_back(0);
  file[4] = static_cast<unsigned char>(file.size() - 8);
  return file;
}

// Decoders' buffers count against the memory a picture may take (1088 MiB,
// the pixels at the limit and a sixteenth): libwebp's lossless decoder keeps
// a second copy of the pixels, and 16-bit PNG rows inflated whole take twice
// the pixels' memory (an interlaced PNG is decoded whole even for a
// thumbnail; any other streams its rows). Files that would pass it are
// refused from their headers, before anything is decoded; a file within it
// is not.
TEST_F(ToolTest, ADecodingThatWouldPassTheMemoryLimitIsRefusedFirst) {
  Bytes png16 = pngHeaderOnly(10000, 10000);
  png16[24] = 16, png16[25] = 6;  // 16-bit RGBA
  putBigEndian(png16, 29, fixtures::crc32(&png16[12], 17), 4);
  Bytes interlaced16 = png16;
  interlaced16[28] = 1;
  putBigEndian(interlaced16, 29, fixtures::crc32(&interlaced16[12], 17), 4);
  Bytes png8 = pngHeaderOnly(16000, 16000);
  // An empty image data chunk, then the end.
  const Bytes end = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E,
                     0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  for (Bytes *png : {&png16, &interlaced16, &png8}) png->insert(png->end(), end.begin(), end.end());
  struct Case {
    const char *name;
    Bytes file;
    bool refused;
  };
  const Case cases[] = {
      {"flat.webp", flatLosslessWebp(), true},
      {"deep.png", interlaced16, true},
      {"streamed.png", png16, false},  // its rows go to the shrink as they come
      {"wide.png", png8, false},       // 1000 MiB of pixels, its rows inflated in their memory
  };
  for (const Case &test : cases) {
    writeBytes(file(test.name), test.file);
    const Outcome result = run({"thumb", test.name, "100", "out.png"});
    EXPECT_EQ(result.status, 1) << test.name;
    EXPECT_EQ(result.err.find("over the limit of 1088 MiB") != std::string::npos, test.refused)
        << test.name << ": " << result.err;
    if (!kSanitized) {
      EXPECT_LT(result.peakKilobytes, 200 * 1024) << test.name;
    }
  }
}

// libwebp rebuilds a lossy picture's rows on a second thread while it reads
// the bitstream. Where no thread may start (a user at the limit of their
// processes), the picture is still made, the same, on one thread.
TEST_F(ToolTest, AWebpIsMadeWhereNoThreadMayStart) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's runtime starts threads of its own";
  // Wide enough for libwebp to take a second thread.
  writePng(file("in.png"), photo(640, 480, 0, 7), PngLayout::Rgb8);
  expectSuccess(run({"resize", "in.png", "640x480", "in.webp"}));
  expectSuccess(run({"thumb", "in.webp", "100x100", "threads.png"}));
  RunOptions options;
  options.processes = 1;
  if (geteuid() == 0) {
    const passwd *nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    for (const char *name : {"", "in.webp"}) {
      ASSERT_EQ(chown(file(name).c_str(), nobody->pw_uid, nobody->pw_gid), 0) << name;
    }
    options.asNobody = true;
  }
  expectSuccess(run({"thumb", "in.webp", "100x100", "alone.png"}, options));
  EXPECT_EQ(readBytes(file("alone.png")), readBytes(file("threads.png")));
}

// The pictures a batch makes at once share its memory: with room for one
// picture at a time, two jobs run one after the other, and the batch takes
// no more at its peak than one job alone. The two are held to one picture's
// peak, not to a run with room for both, whose jobs need not overlap on a
// busy machine.
TEST_F(ToolTest, ABatchsPicturesWaitForRoomInItsMemory) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer keeps freed memory aside, so peaks are its own";
  const Picture clear{3000, 3000, std::vector<std::uint32_t>(std::size_t{3000} * 3000, 0)};
  writePng(file("a.png"), clear, PngLayout::Rgba8);
  fs::copy_file(file("a.png"), file("b.png"));
  const auto peak = [&](const char *memory, std::vector<std::string> inputs) {
    std::vector<std::string> arguments{"thumb", "-j", "2", "--memory", memory, "-s", "10", "-o", "%s-out.png",
                                       "--filter", "library"};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    const Outcome result = run(arguments);
    expectSuccess(result);
    return result.peakKilobytes;
  };
  // Each picture holds 34 MiB of pixels and, with the library's filter, as
  // much again for its alpha: two at once would stand well above one.
  const long one = peak("80M", {"a.png"}), apart = peak("80M", {"a.png", "b.png"});
  EXPECT_LT(apart * 4, one * 5) << apart << " KB for two pictures, " << one << " KB for one";
  EXPECT_EQ(run({"thumb", "--memory", "4X", "-s", "10", "a.png"}).status, 2);
  EXPECT_EQ(run({"thumb", "--memory", "100K", "-s", "10", "a.png"}).status, 2);
  EXPECT_EQ(run({"thumb", "--memory", "1G", "a.png", "10", "out.png"}).status, 2);
}

// ---- progressive JPEGs' work ----

// A grey side x side JPEG of a gradient, progressive by `script` (no script:
// libjpeg's own, as encoders write).
Bytes progressiveJpeg(int side, const std::vector<jpeg_scan_info> &script) {
  const auto size = static_cast<std::uint32_t>(side);
  Bytes samples(std::size_t{size} * size);
  for (std::uint32_t line = 0; line < size; ++line) {
    for (std::uint32_t column = 0; column < size; ++column) {
      samples[std::size_t{line} * size + column] = static_cast<unsigned char>((line ^ column) * 7);
    }
  }
  return format_writers::libjpegBytes(size, size, 1, JCS_GRAYSCALE, samples, [&](jpeg_compress_struct &compressor) {
    jpeg_simple_progression(&compressor);
    if (!script.empty()) {
      compressor.scan_info = script.data();
      compressor.num_scans = static_cast<int>(script.size());
    }
  });
}

// Each scan costs the decoder a pass over the blocks it covers. A valid file
// whose 316 scans each cover every block (every AC coefficient on its own,
// refined bit by bit) is refused a little way in, before that work is spent;
// an encoder's own progressive file of the same picture is not.
TEST_F(ToolTest, AProgressiveJpegsWorkIsBoundedBeforeItIsSpent) {
  std::vector<jpeg_scan_info> script{{1, {0}, 0, 0, 0, 0}};
  for (int coefficient = 1; coefficient < 64; ++coefficient) {
    script.push_back({1, {0}, coefficient, coefficient, 0, 4});
    for (int bit = 4; bit > 0; --bit) script.push_back({1, {0}, coefficient, coefficient, bit, bit - 1});
  }
  writeBytes(file("bomb.jpg"), progressiveJpeg(1024, script));
  writeBytes(file("honest.jpg"), progressiveJpeg(1024, {}));

  const Outcome refused = run({"thumb", "bomb.jpg", "100", "out.png"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("bomb.jpg: the progressive JPEG's"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(file("out.png")));
  expectSuccess(run({"thumb", "honest.jpg", "100", "out.png"}));
}

// ---- CMYK and YCCK JPEGs ----

struct InkCase {
  const char *name;
  J_COLOR_SPACE stored;
  bool adobe;  // written with Adobe's segment, samples inverted as Adobe's programs store them
};

void PrintTo(const InkCase &testCase, std::ostream *stream) { *stream << testCase.name; }

// Inks as printers count them, 255 for full ink, and the light they leave.
struct Patch {
  std::uint8_t ink[4];
  std::uint8_t light[3];
};

// 0.5 of each ink over no black, and half black alone: (255 - 128) * 255 / 255.
const Patch kPatches[] = {{{255, 0, 0, 0}, {0, 255, 255}},     {{0, 255, 0, 0}, {255, 0, 255}},
                          {{0, 0, 255, 0}, {255, 255, 0}},     {{0, 0, 0, 255}, {0, 0, 0}},
                          {{0, 0, 0, 0}, {255, 255, 255}},     {{128, 0, 0, 128}, {64, 127, 127}}};

// Six 16 x 16 patches side by side, each a flat colour.
Bytes inkJpeg(const InkCase &testCase) {
  Bytes row;
  for (const Patch &patch : kPatches) {
    for (int column = 0; column < 16; ++column) {
      for (std::uint8_t ink : patch.ink) row.push_back(testCase.adobe ? 255 - ink : ink);
    }
  }
  Bytes samples;
  for (int line = 0; line < 16; ++line) samples.insert(samples.end(), row.begin(), row.end());
  return format_writers::libjpegBytes(16 * 6, 16, 4, JCS_CMYK, samples, [&](jpeg_compress_struct &compressor) {
    jpeg_set_colorspace(&compressor, testCase.stored);
    compressor.write_Adobe_marker = testCase.adobe ? TRUE : FALSE;
    jpeg_set_quality(&compressor, 100, TRUE);
  });
}

class InkJpegTest : public ToolTest, public ::testing::WithParamInterface<InkCase> {};

// Each patch comes out as the light its inks leave, within what the
// compression changes, and opaque.
TEST_P(InkJpegTest, BecomesRgb) {
  writeBytes(file("in.jpg"), inkJpeg(GetParam()));
  expectSuccess(run({"resize", "in.jpg", "96x16", "out.png"}));
  const Picture decoded = pngPicture(file("out.png"));
  ASSERT_EQ(decoded.width, 16u * 6);
  ASSERT_EQ(decoded.height, 16u);
  for (std::size_t patch = 0; patch < std::size(kPatches); ++patch) {
    const std::uint32_t middle = decoded.pixels[8 * decoded.width + patch * 16 + 8];
    for (int channel = 0; channel < 3; ++channel) {
      EXPECT_NEAR(byteOf(middle, channel), kPatches[patch].light[channel], 4) << "patch " << patch;
    }
    EXPECT_EQ(byteOf(middle, 3), 255);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, InkJpegTest,
                         ::testing::Values(InkCase{"adobeCmyk", JCS_CMYK, true}, InkCase{"adobeYcck", JCS_YCCK, true},
                                           InkCase{"plainCmyk", JCS_CMYK, false}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
