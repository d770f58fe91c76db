// png_decode_test.cpp: the command's PNG decoder against libspng on files of every colour type, depth and row filter, and its refusals.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitmaps.h"
#include "exif_fixture.h"
#include "formats/decode.h"
#include "model.h"
#include "pipeline/band_shrink.h"
#include "pipeline/shrink.h"
#include "warning_lines.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_bitmaps::Random;

// ---- a PNG writer that chooses each row's filter ----

void appendBigEndian(Bytes &bytes, std::uint32_t value) {
  // PNG stores its integers with the high byte first. The shift has to be signed, since the loop
  // ends when it drops from 0 to -8.
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Builds length, type, body and CRC, 12 bytes more than the body. The length counts the body
// alone, while the CRC covers type and body, which is why it starts 4 bytes in. Tests that want a
// bad checksum flip a bit of the finished chunk.
Bytes chunk(const char *type, const Bytes &body) {
  Bytes bytes;
  appendBigEndian(bytes, static_cast<std::uint32_t>(body.size()));
  bytes.insert(bytes.end(), type, type + 4);
  bytes.insert(bytes.end(), body.begin(), body.end());
  appendBigEndian(bytes, static_cast<std::uint32_t>(libdeflate_crc32(0, bytes.data() + 4, body.size() + 4)));
  return bytes;
}

Bytes zlib(const Bytes &raw) {
  libdeflate_compressor *compressor = libdeflate_alloc_compressor(6);
  // The buffer is first made as large as the worst case needs, then cut to the size the compressor
  // returns. The result starts with the 2-byte zlib header and ends with a 4-byte checksum, both
  // of which later tests damage.
  Bytes stream(libdeflate_zlib_compress_bound(compressor, raw.size()));
  stream.resize(libdeflate_zlib_compress(compressor, raw.data(), raw.size(), stream.data(), stream.size()));
  libdeflate_free_compressor(compressor);
  return stream;
}

// The filter predictors as the PNG format defines them.
int paethPredictor(int left, int above, int upperLeft) {
  // With left 10, above 20 and upper left 15 the estimate is 15, at distances 5, 5 and 0, so the
  // upper left sample is chosen.
  const int estimate = left + above - upperLeft;
  const int toLeft = std::abs(estimate - left), toAbove = std::abs(estimate - above),
            toUpperLeft = std::abs(estimate - upperLeft);
  // The order of the comparisons settles ties: left wins over above, and above over upper left. A
  // decoder must break ties the same way or its rows drift from the encoder's.
  if (toLeft <= toAbove && toLeft <= toUpperLeft) return left;
  return toAbove <= toUpperLeft ? above : upperLeft;
}

int predictor(int filter, int left, int above, int upperLeft) {
  switch (filter) {
    case 1: return left;
    case 2: return above;
    // The sum is taken in int, so 255 + 255 gives 255 and doesn't wrap at a byte.
    case 3: return (left + above) / 2;
    case 4: return paethPredictor(left, above, upperLeft);
    // Filter 0 lands here and leaves the samples as they are.
    default: return 0;
  }
}

// Rows of raw samples with their filter bytes, row y filtered with filters[y % size].
Bytes filtered(const std::vector<Bytes> &rows, unsigned pixelBytes, const std::vector<int> &filters) {
  Bytes out;
  // The row above the first one counts as zeros. There must be at least one row, and all rows must
  // be as long as the first.
  const Bytes zeros(rows[0].size());
  for (std::size_t y = 0; y < rows.size(); ++y) {
    const int filter = filters[y % filters.size()];
    const Bytes &row = rows[y], &above = y == 0 ? zeros : rows[y - 1];
    out.push_back(static_cast<std::uint8_t>(filter));
    for (std::size_t x = 0; x < row.size(); ++x) {
      // The left neighbour is the same byte of the previous pixel, so it lies pixelBytes back; for
      // samples under 8 bits that is simply the previous byte. Before the first pixel it counts as
      // 0.
      const int left = x >= pixelBytes ? row[x - pixelBytes] : 0;
      const int upperLeft = x >= pixelBytes ? above[x - pixelBytes] : 0;
      // The difference wraps modulo 256: a sample of 3 predicted as 10 is stored as 249.
      // Predictions use the raw neighbours and not the filtered ones, since those are what a
      // decoder has rebuilt by then.
      out.push_back(static_cast<std::uint8_t>(row[x] - predictor(filter, left, above[x], upperLeft)));
    }
  }
  return out;
}

// One kind of PNG: colourType and depth are the header's own codes (0 grey, 2 RGB, 3 palette, 4
// grey with alpha, 6 RGBA), and transparency asks for a tRNS chunk.
struct Layout {
  const char *name;
  std::uint8_t colourType, depth;
  bool transparency;
};

// Grey and palette pixels have a single sample; for a palette it is the index.
unsigned channelsOf(std::uint8_t colourType) {
  switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

// A file's parts before they are put together, so that a test can damage any.
struct PngParts {
  // These are chunk bodies without length or checksum. An empty palette or transparency means that
  // pngFile leaves the chunk out.
  Bytes header, palette, transparency;
  // Raw packed samples, without filter bytes; filtered adds those.
  std::vector<Bytes> rows;
  unsigned pixelBytes = 1;
};

// Random samples of the layout's depth; with transparency, about a quarter of
// the pixels hold the transparent colour (or, for a palette, its entries run
// out before the indexes do).
PngParts randomPng(const Layout &layout, std::uint32_t width, std::uint32_t height, Random &random) {
  PngParts parts;
  appendBigEndian(parts.header, width);
  appendBigEndian(parts.header, height);
  // After depth and colour type come compression method, filter method and interlacing, all 0.
  // Interlacing is the last byte, which the Adam7 tests set through header.back().
  parts.header.insert(parts.header.end(), {layout.depth, layout.colourType, 0, 0, 0});
  const unsigned channels = channelsOf(layout.colourType), bits = channels * layout.depth;
  // The distance the filters look back, never less than one byte: 1 for a 1-bit grey pixel, 6 for
  // 16-bit RGB.
  parts.pixelBytes = bits < 8 ? 1 : bits / 8;
  const std::uint32_t maximum = (1u << layout.depth) - 1;
  std::vector<std::uint32_t> key(channels);
  for (std::uint32_t &sample : key) sample = random.between(0, maximum);
  if (layout.colourType == 3) {
    // With transparency the palette may be shorter than the index range, while the pixels below
    // still draw from the whole range, so some indexes can point past its end.
    const std::uint32_t entries = layout.transparency ? random.between(1, maximum + 1) : maximum + 1;
    for (std::uint32_t entry = 0; entry < 3 * entries; ++entry) parts.palette.push_back(static_cast<std::uint8_t>(random.next()));
    // Alpha is written for just over half of the entries, and for no more than exist: 6 of 10, or
    // 1 of 1. Entries without an alpha value count as opaque.
    for (std::uint32_t entry = 0; layout.transparency && entry < entries / 2 + 1 && entry < entries; ++entry) {
      parts.transparency.push_back(static_cast<std::uint8_t>(random.next()));
    }
  } else if (layout.transparency) {
    // A transparent colour takes two bytes per channel whatever the depth, high byte first.
    for (std::uint32_t sample : key) {
      parts.transparency.push_back(static_cast<std::uint8_t>(sample >> 8));
      parts.transparency.push_back(static_cast<std::uint8_t>(sample));
    }
  }
  // Rounded up to whole bytes: 13 pixels of 1 bit take 2 bytes, and the 3 spare bits stay 0.
  const std::size_t rowBytes = (std::size_t{width} * bits + 7) / 8;
  for (std::uint32_t y = 0; y < height; ++y) {
    Bytes row(rowBytes);
    std::size_t bit = 0;
    for (std::uint32_t x = 0; x < width; ++x) {
      // Decided once per pixel, because a pixel is transparent only if all of its channels match
      // the key.
      const bool keyed = layout.transparency && layout.colourType != 3 && random.chance(25);
      for (unsigned channel = 0; channel < channels; ++channel, bit += layout.depth) {
        const std::uint32_t sample = keyed ? key[channel] : random.between(0, maximum);
        if (layout.depth == 16) {
          row[bit / 8] = static_cast<std::uint8_t>(sample >> 8);
          row[bit / 8 + 1] = static_cast<std::uint8_t>(sample);
        } else {
          // The leftmost sample sits in the highest bits: at depth 2 the second pixel has bit 2
          // and is shifted left by 8 - 2 - 2 = 4. The OR relies on the row starting as zeros.
          row[bit / 8] |= static_cast<std::uint8_t>(sample << (8 - layout.depth - bit % 8));
        }
      }
    }
    parts.rows.push_back(row);
  }
  return parts;
}

// The file, with the image data stream split into IDAT chunks of `piece` bytes.
Bytes pngFile(const PngParts &parts, const Bytes &stream, std::size_t piece, const Bytes &afterData = {},
              const Bytes &beforeData = {}) {
  // The fixed 8-byte PNG signature.
  Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const auto add = [&file](const Bytes &bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); };
  add(chunk("IHDR", parts.header));
  // The palette has to precede tRNS, and both have to precede the image data.
  if (!parts.palette.empty()) add(chunk("PLTE", parts.palette));
  if (!parts.transparency.empty()) add(chunk("tRNS", parts.transparency));
  add(beforeData);
  // The split ignores any structure in the stream, so its header, blocks and checksum may straddle
  // chunks. The piece must be at least 1, and the last chunk takes what is left.
  for (std::size_t start = 0; start < stream.size(); start += piece) {
    add(chunk("IDAT", Bytes(stream.begin() + static_cast<std::ptrdiff_t>(start),
                            stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), start + piece)))));
  }
  add(afterData);
  add(chunk("IEND", {}));
  return file;
}

Bytes joined(Bytes first, const Bytes &second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Lets unique_ptr release the libspng context on each way out of spngPixels.
struct SpngFree {
  void operator()(spng_ctx *context) const { spng_ctx_free(context); }
};

// The reference the decoder is measured against. SPNG_DECODE_TRNS applies the tRNS chunk, and
// SPNG_FMT_RGBA8 brings each layout to four bytes per pixel, so one comparison serves them all.
std::vector<std::uint32_t> spngPixels(const Bytes &file) {
  std::unique_ptr<spng_ctx, SpngFree> context(spng_ctx_new(0));
  spng_set_png_buffer(context.get(), file.data(), file.size());
  spng_ihdr header{};
  EXPECT_EQ(spng_get_ihdr(context.get(), &header), 0);
  std::vector<std::uint32_t> pixels(std::size_t{header.width} * header.height);
  EXPECT_EQ(spng_decode_image(context.get(), pixels.data(), pixels.size() * 4, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS), 0);
  return pixels;
}

// The name passed here turns up at the front of failure messages, where the damage tests look for
// it.
tessik32_tool::Image decoded(const Bytes &file) { return tessik32_tool::decode(file.data(), file.size(), "test.png"); }

// The two ways an opaque picture is read: whole, or a row at a time into a
// sink that halves it each way. Damage must read alike in both.
struct ReadingCase {
  const char *name;
  Layout layout;
  // True when the rows go to a BandShrink as they are decoded, false when the whole picture is
  // returned.
  bool streamed;
};
const ReadingCase kReadings[] = {{"whole", {"rgba8", 6, 8, false}, false}, {"streamed", {"rgb8", 2, 8, false}, true}};

tessik32_tool::Image decodedAs(const Bytes &file, const ReadingCase &reading) {
  // The callback is given the decoded size and answers with the size wanted, here half of it
  // rounded down, so 16x12 becomes 8x6.
  tessik32_tool::BandShrink shrink(
      [](tessik32_tool::Size decoded, tessik32_tool::Orientation) {
        return tessik32_tool::Size{decoded.width / 2, decoded.height / 2};
      });
  tessik32_tool::DecodeOptions options;
  // Only the address is handed over, so shrink has to outlive the decode call. A null pointer
  // selects the whole reading.
  options.rows = reading.streamed ? &shrink : nullptr;
  return tessik32_tool::decode(file.data(), file.size(), "test.png", options);
}

// The pixels as sound files give them, read as `reading` reads them.
std::vector<std::uint32_t> expectedPixels(const Bytes &file, const ReadingCase &reading, std::uint32_t width,
                                          std::uint32_t height) {
  std::vector<std::uint32_t> pixels = spngPixels(file);
  if (!reading.streamed) return pixels;
  // The model's resize works on the full-size buffer, and its result is then taken from the top
  // left corner.
  EXPECT_EQ(model::resize(pixels, width / 2, height / 2, width, height), 1);
  std::vector<std::uint32_t> corner;
  for (std::uint32_t row = 0; row < height / 2; ++row) {
    // Rows of the small picture still lie a full width apart: for 16x12, eight pixels are taken
    // from offsets 0, 16, 32 and so on, 48 in all.
    corner.insert(corner.end(), pixels.begin() + row * width, pixels.begin() + row * width + width / 2);
  }
  return corner;
}

const Layout kLayouts[] = {
    {"grey1", 0, 1, false},      {"grey2", 0, 2, false},    {"grey4", 0, 4, false},  {"grey8", 0, 8, false},
    {"grey16", 0, 16, false},    {"grey1Key", 0, 1, true},  {"grey2Key", 0, 2, true}, {"grey4Key", 0, 4, true},
    {"grey8Key", 0, 8, true},    {"grey16Key", 0, 16, true}, {"rgb8", 2, 8, false},  {"rgb16", 2, 16, false},
    {"rgb8Key", 2, 8, true},     {"rgb16Key", 2, 16, true}, {"palette1", 3, 1, false}, {"palette2", 3, 2, false},
    {"palette4", 3, 4, false},   {"palette8", 3, 8, false}, {"palette1Alpha", 3, 1, true},
    {"palette2Alpha", 3, 2, true}, {"palette4Alpha", 3, 4, true}, {"palette8Alpha", 3, 8, true},
    {"greyAlpha8", 4, 8, false}, {"greyAlpha16", 4, 16, false}, {"rgba8", 6, 8, false}, {"rgba16", 6, 16, false},
};

// Every layout, in sizes that end rows inside a byte, each row filter in
// turn, the data in one IDAT chunk or in many: the pixels are libspng's.
TEST(PngDecoder, GivesLibspngsPixelsForEveryLayoutAndFilter) {
  Random random(20261215);
  // The first order runs through all five filters, the second puts Paeth on the first row, which
  // has nothing above it, and the third uses Up throughout.
  const std::vector<std::vector<int>> filterOrders = {{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0, 4, 4}, {2}};
  for (const Layout &layout : kLayouts) {
    // At 13 pixels, rows of 1, 2 and 4 bits end inside a byte. At a width of 1 no sample has a
    // left neighbour.
    for (const auto &[width, height] : {std::pair{13u, 11u}, std::pair{1u, 6u}, std::pair{70u, 9u}}) {
      for (std::size_t order = 0; order < filterOrders.size(); ++order) {
        SCOPED_TRACE(std::string(layout.name) + " " + std::to_string(width) + "x" + std::to_string(height) +
                     " filter order " + std::to_string(order));
        const PngParts parts = randomPng(layout, width, height, random);
        const Bytes stream = zlib(filtered(parts.rows, parts.pixelBytes, filterOrders[order]));
        // The second order gets 37-byte IDAT chunks, so the stream has to be carried across chunk
        // borders; the others use a single chunk.
        const Bytes file = pngFile(parts, stream, order == 1 ? 37 : stream.size());
        const tessik32_tool::Image image = decoded(file);
        // Asserted, since comparing the pixels tells little once the sizes differ.
        ASSERT_EQ(image.width, width);
        ASSERT_EQ(image.height, height);
        EXPECT_EQ(std::vector<std::uint32_t>(image.pixels.begin(), image.pixels.end()), spngPixels(file));
      }
    }
  }
}

// The orientation tag is read from an eXIf chunk after the image data too.
TEST(PngDecoder, ReadsAnExifChunkAfterTheImageData) {
  Random random(7);
  const PngParts parts = randomPng({"rgb8", 2, 8, false}, 5, 4, random);
  const Bytes stream = zlib(filtered(parts.rows, parts.pixelBytes, {1}));
  // The eXIf chunk goes in as afterData, between the last IDAT and IEND, so a decoder that stopped
  // at the end of the pixels would miss the tag.
  const Bytes file = pngFile(parts, stream, 20, chunk("eXIf", exif_fixture::tiffWithOrientation(6, true)));
  EXPECT_EQ(decoded(file).orientation, tessik32_tool::Orientation::kQuarterTurnRight);
}

// Damaged image data is refused, whichever way it is damaged.
TEST(PngDecoder, RefusesDamagedImageData) {
  for (const ReadingCase &reading : kReadings) {
    SCOPED_TRACE(reading.name);
    Random random(11);
    const PngParts parts = randomPng(reading.layout, 16, 12, random);
    // One filter byte plus the samples: 65 bytes for RGBA and 49 for RGB.
    const std::ptrdiff_t rowLength = 1 + 16 * static_cast<std::ptrdiff_t>(parts.pixelBytes);
    const Bytes rows = filtered(parts.rows, parts.pixelBytes, {0, 1, 2, 3, 4});
    const Bytes stream = zlib(rows);
    Bytes badChecksum = pngFile(parts, stream, 50);
    // The signature and the IHDR chunk take 8 + 25 = 33 bytes, the first IDAT chunk 12 + 50, and
    // the second one's length and type 8, so this is byte 10 of its body. The sum holds only while
    // neither PLTE nor tRNS is written.
    badChecksum[33 + 12 + 50 + 8 + 10] ^= 1;  // in the second IDAT chunk's body
    Bytes rowMissing(rows.begin(), rows.end() - rowLength);
    Bytes extraRow = rows;
    extraRow.insert(extraRow.end(), rows.begin(), rows.begin() + rowLength);
    Bytes unknownFilter = rows;
    // The filter byte of the fourth row; PNG defines filters 0 to 4 only.
    unknownFilter[static_cast<std::size_t>(rowLength) * 3] = 5;
    Bytes fileCut = pngFile(parts, stream, 50);
    // 12 of the 40 bytes are the IEND chunk; the other 28 come off the end of the IDAT chunks, so
    // image data is lost too.
    fileCut.resize(fileCut.size() - 40);
    Bytes wrongStreamChecksum = stream;
    // The stream ends with its Adler-32 checksum, so the compressed data stays intact and only the
    // final check can fail.
    wrongStreamChecksum.back() ^= 1;
    Bytes wrongHeaderCheck = stream;
    // The two zlib header bytes, read as one number, must be a multiple of 31, and flipping the
    // lowest bit breaks that.
    wrongHeaderCheck[1] ^= 1;
    // Apart from badChecksum and fileCut, the cases are damaged before pngFile computes the chunk
    // checksums. Those are therefore right, and the fault has to be found in the stream or in the
    // rows.
    const struct {
      const char *name;
      Bytes file;
      const char *reason;
    } cases[] = {
        {"badChecksumInImageData", badChecksum, "invalid chunk checksum"},
        {"streamCutShort", pngFile(parts, Bytes(stream.begin(), stream.end() - 9), 50), "damaged or cut short"},
        {"rowMissing", pngFile(parts, zlib(rowMissing), 50), "fewer bytes"},
        {"extraRow", pngFile(parts, zlib(extraRow), 50), "more than"},
        {"unknownFilter", pngFile(parts, zlib(unknownFilter), 50), "unknown filter"},
        {"fileCut", fileCut, "cut short"},
        {"streamChecksumCut", pngFile(parts, Bytes(stream.begin(), stream.end() - 1), 50), "damaged or cut short"},
        {"wrongStreamChecksum", pngFile(parts, wrongStreamChecksum, 50), "damaged or cut short"},
        {"wrongHeaderCheck", pngFile(parts, wrongHeaderCheck, 50), "damaged or cut short"},
    };
    for (const auto &testCase : cases) {
      SCOPED_TRACE(testCase.name);
      try {
        decodedAs(testCase.file, reading);
        // Reached only if nothing was thrown, which means that the damage was accepted.
        ADD_FAILURE() << "decoded";
      } catch (const tessik32_tool::Failure &failure) {
        const std::string message = failure.what();
        EXPECT_NE(message.find("test.png: corrupt or truncated PNG: "), std::string::npos) << message;
        // The reason is compared as well, so that a case can't pass by being refused for some
        // other fault.
        EXPECT_NE(message.find(testCase.reason), std::string::npos) << message;
      }
    }
  }
}

// What follows complete image data is forgiven, as other readers forgive it,
// with a warning: the pixels are those of the sound file.
TEST(PngDecoder, ForgivesWhatFollowsCompleteImageData) {
  for (const ReadingCase &reading : kReadings) {
    SCOPED_TRACE(reading.name);
    Random random(12);
    const PngParts parts = randomPng(reading.layout, 16, 12, random);
    const Bytes stream = zlib(filtered(parts.rows, parts.pixelBytes, {0, 1, 2, 3, 4}));
    const Bytes sound = pngFile(parts, stream, 50);
    Bytes trailing = stream;
    trailing.insert(trailing.end(), {1, 2, 3});
    // IEND has no body, so it is exactly the last 12 bytes.
    const Bytes withoutEnd(sound.begin(), sound.end() - 12);
    // The keyword a, its terminating zero, then the text.
    const Bytes text = chunk("tEXt", {'a', 0, 'b', 'c', 'd'});
    Bytes cutInText = pngFile(parts, stream, 50, text);
    // Takes away IEND and 3 of the 4 checksum bytes of the text chunk, so the file stops inside a
    // chunk that comes after complete image data.
    cutInText.resize(cutInText.size() - 12 - 3);
    // In idatApart a text chunk separates the extra IDAT from the others, although PNG wants them
    // consecutive; its two bytes must not be taken as part of the stream.
    const struct {
      const char *name;
      Bytes file;
      const char *warning;
    } cases[] = {
        {"dataAfterTheStream", pngFile(parts, trailing, 50), "goes on after the end of its stream"},
        {"idatApart", pngFile(parts, stream, 50, joined(text, chunk("IDAT", {7, 7}))), "stands apart"},
        {"noEndChunk", withoutEnd, "ends before its end chunk"},
        {"cutInsideAChunkAfterTheData", cutInText, "ends before its end chunk"},
    };
    // Worked out once from the sound file, since forgiving a fault must not change a single pixel.
    const std::vector<std::uint32_t> pixels = expectedPixels(sound, reading, 16, 12);
    for (const auto &testCase : cases) {
      SCOPED_TRACE(testCase.name);
      // Made before decoding and anew for each case, so that it gathers only this file's warnings.
      const warning_lines::Collect warnings;
      const tessik32_tool::Image image = decodedAs(testCase.file, reading);
      EXPECT_EQ(std::vector<std::uint32_t>(image.pixels.begin(), image.pixels.end()), pixels);
      // Exactly one line: a fault must be neither passed over in silence nor reported repeatedly.
      ASSERT_EQ(warnings.lines().size(), 1u) << warnings.joined();
      EXPECT_NE(warnings.joined().find(testCase.warning), std::string::npos) << warnings.joined();
    }
  }
}

Bytes textChunkBody(const char *keyword, const Bytes &compressed, bool international) {
  // The + 1 takes in the zero that ends the keyword. The same layout serves zTXt and iCCP, where
  // one method byte follows; iTXt needs a compression flag and two more empty strings.
  Bytes body(keyword, keyword + std::char_traits<char>::length(keyword) + 1);
  if (international) body.insert(body.end(), {1, 0, 0, 0});  // compressed, method 0, no language or translation
  else body.push_back(0);                                    // method 0
  body.insert(body.end(), compressed.begin(), compressed.end());
  return body;
}

// Text and profiles that inflate to many times the size of the small file
// holding them are read: only the chunk cache bounds what they inflate to.
TEST(PngDecoder, ReadsChunksThatInflatePastTheFilesSize) {
  Random random(13);
  const PngParts parts = randomPng({"rgb8", 2, 8, false}, 4, 3, random);
  const Bytes stream = zlib(filtered(parts.rows, parts.pixelBytes, {0}));
  // Runs of one byte value compress to almost nothing, which gives the high ratio this test
  // depends on.
  const Bytes xmp(9000, 'x'), profile(20000, 3);
  const Bytes zText = chunk("zTXt", textChunkBody("Comment", zlib(Bytes(20000, 'c')), false));
  const Bytes iText = chunk("iTXt", textChunkBody("XML:com.adobe.xmp", zlib(xmp), true));
  const Bytes iccp = chunk("iCCP", textChunkBody("p", zlib(profile), false));
  const Bytes file = pngFile(parts, stream, 100, {}, joined(joined(iccp, zText), iText));
  // Guards the premise: the three chunks inflate to 49000 bytes, so a limit tied to the file's
  // size would refuse them.
  ASSERT_LT(file.size(), 1000u);
  const tessik32_tool::Image image = decoded(file);
  // The reference file leaves the three chunks out, so libspng's own limits on them play no part.
  EXPECT_EQ(std::vector<std::uint32_t>(image.pixels.begin(), image.pixels.end()), spngPixels(pngFile(parts, stream, 100)));
  EXPECT_EQ(image.iccProfile, profile);
}

// A damaged colour profile is set aside with a warning; the picture is kept.
TEST(PngDecoder, SetsADamagedProfileAside) {
  Random random(14);
  const PngParts parts = randomPng({"rgb8", 2, 8, false}, 5, 4, random);
  const Bytes stream = zlib(filtered(parts.rows, parts.pixelBytes, {1}));
  Bytes badChecksum = chunk("iCCP", textChunkBody("p", zlib(Bytes(300, 1)), false));
  // The last byte belongs to the chunk's checksum, so the profile itself is still sound.
  badChecksum.back() ^= 1;
  Bytes cutStream = zlib(Bytes(300, 1));
  // Loses the 4-byte checksum and one byte of the compressed data.
  cutStream.resize(cutStream.size() - 5);
  // Each case breaks a different layer: the chunk checksum, the zlib header, the stream's end, the
  // name (empty before its zero), and the compression method (1, where only 0 is defined).
  const struct {
    const char *name;
    Bytes chunk;
  } cases[] = {
      {"badChecksum", badChecksum},
      {"notZlib", chunk("iCCP", textChunkBody("p", Bytes(40, 0x55), false))},
      {"streamCutShort", chunk("iCCP", textChunkBody("p", cutStream, false))},
      {"noName", chunk("iCCP", joined({0, 0}, zlib(Bytes(300, 1))))},
      {"unknownMethod", chunk("iCCP", joined({'p', 0, 1}, zlib(Bytes(300, 1))))},
  };
  const std::vector<std::uint32_t> pixels = spngPixels(pngFile(parts, stream, 100));
  for (const auto &testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const warning_lines::Collect warnings;
    const tessik32_tool::Image image = decoded(pngFile(parts, stream, 100, {}, testCase.chunk));
    EXPECT_EQ(std::vector<std::uint32_t>(image.pixels.begin(), image.pixels.end()), pixels);
    // Nothing of a damaged profile may be handed on, not even the part that did inflate.
    EXPECT_TRUE(image.iccProfile.empty());
    EXPECT_NE(warnings.joined().find("the colour profile is damaged"), std::string::npos) << warnings.joined();
  }
}

// An interlaced picture's data is held to the same rules as any other's:
// data after its rows, or a stream cut short of its checksum, is refused, and
// bytes after its stream are forgiven with a warning; whole, it is libspng's.
TEST(PngDecoder, RefusesDamagedInterlacedDataAsAnyOther) {
  Random random(12);
  PngParts parts = randomPng({"rgba8", 6, 8, false}, 13, 11, random);
  parts.header.back() = 1;  // Adam7
  // Each pass's pixels, row by row, each row unfiltered.
  static const std::uint32_t kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  Bytes rows;
  // A pass is first column, first row, column step and row step. The stream holds the seven small
  // pictures one after another, so the rows have to be gathered in this order.
  for (const auto &pass : kPasses) {
    for (std::uint32_t y = pass[1]; y < 11; y += pass[3]) {
      // A pass that starts beyond the last column has no rows at all, not even filter bytes. At a
      // width of 13 no pass starts that far out.
      if (pass[0] >= 13) break;
      rows.push_back(0);
      for (std::uint32_t x = pass[0]; x < 13; x += pass[2]) {
        // Four bytes per RGBA pixel, so the column is multiplied by 4.
        rows.insert(rows.end(), parts.rows[y].begin() + 4 * x, parts.rows[y].begin() + 4 * x + 4);
      }
    }
  }
  const Bytes stream = zlib(rows);
  const Bytes whole = pngFile(parts, stream, 40);
  const tessik32_tool::Image image = decoded(whole);
  EXPECT_EQ(std::vector<std::uint32_t>(image.pixels.begin(), image.pixels.end()), spngPixels(whole));
  Bytes extraRow = rows;
  // The first pass takes columns 0 and 8, so its first row is 1 + 2 * 4 = 9 bytes. Added again at
  // the end, it makes one row too many.
  extraRow.insert(extraRow.end(), rows.begin(), rows.begin() + 9);
  Bytes trailing = stream;
  trailing.insert(trailing.end(), {1, 2, 3});
  const struct {
    const char *name;
    Bytes file;
    const char *reason;
  } cases[] = {
      {"extraRow", pngFile(parts, zlib(extraRow), 40), "more than"},
      {"lastByteCut", pngFile(parts, Bytes(stream.begin(), stream.end() - 1), 40), "damaged or cut short"},
  };
  for (const auto &testCase : cases) {
    SCOPED_TRACE(testCase.name);
    try {
      decoded(testCase.file);
      ADD_FAILURE() << "decoded";
    } catch (const tessik32_tool::Failure &failure) {
      EXPECT_NE(std::string(failure.what()).find(testCase.reason), std::string::npos) << failure.what();
    }
  }
  // Created after the refused cases, so that it holds only what the trailing bytes bring about.
  const warning_lines::Collect warnings;
  const tessik32_tool::Image forgiven = decoded(pngFile(parts, trailing, 40));
  EXPECT_EQ(forgiven.pixels, image.pixels);
  EXPECT_NE(warnings.joined().find("goes on after the end of its stream"), std::string::npos) << warnings.joined();
}

// A transparent colour beyond what the samples can hold is read by its low
// bits, as libpng reads it: a 1-bit picture's 255 picks white, 0xfffe black.
// Whole, shrunk while decoded and interlaced, the pixels are alike, and the
// fault is noted once.
TEST(PngDecoder, ReadsAnOutOfRangeTransparentColourByItsLowBits) {
  // Only the low bits of the key, as many as the depth, count: 0x0101 at depth 2 picks sample 1,
  // and 0x0105 at depth 8 picks sample 5.
  const struct {
    const char *name;
    std::uint8_t colourType, depth;
    std::uint16_t key;
  } cases[] = {
      {"grey1White", 0, 1, 0x00ff}, {"grey1Black", 0, 1, 0xfffe}, {"grey2White", 0, 2, 0x00ff},
      {"grey2HighBits", 0, 2, 0x0101}, {"grey4White", 0, 4, 0x00ff}, {"grey4HighBits", 0, 4, 0x0101},
      {"grey8HighByte", 0, 8, 0x0105}, {"rgb8HighByte", 2, 8, 0x0105},
  };
  // At 18 pixels, rows of 1, 2 and 4 bits take 3, 5 and 9 bytes, the first two ending inside a
  // byte. The diagonals reach 17 + 9 = 26, enough for the 8-bit cases to contain the sample 5 that
  // their key picks.
  constexpr std::uint32_t kWidth = 18, kHeight = 10;
  // First column, first row, column step and row step of each Adam7 pass.
  static const std::uint32_t kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  for (const auto &testCase : cases) {
    const std::uint32_t maximum = (1u << testCase.depth) - 1, channels = channelsOf(testCase.colourType);
    // Every sample value, each on a diagonal; an RGB pixel has it in each channel.
    const auto sampleAt = [maximum](std::uint32_t x, std::uint32_t y) { return (x + y) % (maximum + 1); };
    // Packs row y from firstColumn on, taking each step-th column. The arguments 0 and 1 give a
    // plain row, and a pass's own start and step give an interlaced one.
    const auto packed = [&](std::uint32_t y, std::uint32_t firstColumn, std::uint32_t step) {
      Bytes row;
      std::size_t bit = 0;
      for (std::uint32_t x = firstColumn; x < kWidth; x += step) {
        for (std::uint32_t channel = 0; channel < channels; ++channel, bit += testCase.depth) {
          // A new zero byte begins at each multiple of 8 bits, so a row ends with its last used
          // byte, and the OR below has clean bits to fill. This holds for depths up to 8.
          if (bit % 8 == 0) row.push_back(0);
          row.back() |= static_cast<std::uint8_t>(sampleAt(x, y) << (8 - testCase.depth - bit % 8));
        }
      }
      return row;
    };
    PngParts parts;
    appendBigEndian(parts.header, kWidth);
    appendBigEndian(parts.header, kHeight);
    parts.header.insert(parts.header.end(), {testCase.depth, testCase.colourType, 0, 0, 0});
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
      // RGB needs one key sample per channel, and each gets the same value.
      parts.transparency.insert(parts.transparency.end(), {static_cast<std::uint8_t>(testCase.key >> 8),
                                                           static_cast<std::uint8_t>(testCase.key)});
    }
    std::vector<std::uint32_t> pixels;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      parts.rows.push_back(packed(y, 0, 1));
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        // 255 divides evenly by 1, 3, 15 and 255, so the scaling is exact: sample 2 at depth 2
        // becomes 2 * 85 = 170.
        const auto value = static_cast<std::uint8_t>(sampleAt(x, y) * (255 / maximum));
        // One comparison is enough for RGB too, because pixel and key both repeat one value in all
        // their channels.
        const bool keyed = sampleAt(x, y) == testCase.key % (maximum + 1);
        const std::uint8_t rgba[4] = {value, value, value, static_cast<std::uint8_t>(keyed ? 0 : 255)};
        std::uint32_t pixel;
        // Copying the bytes keeps red first in memory on any byte order, which is how the decoded
        // pixels are laid out.
        std::memcpy(&pixel, rgba, 4);
        pixels.push_back(pixel);
      }
    }
    parts.pixelBytes = channels * testCase.depth < 8 ? 1 : channels * testCase.depth / 8;
    const Bytes plain = pngFile(parts, zlib(filtered(parts.rows, parts.pixelBytes, {0, 1, 4})), 40);
    Bytes passRows;
    for (const auto &pass : kPasses) {
      // Passes that begin outside the picture add nothing, and the rest begin each row on a new
      // byte after its filter byte.
      for (std::uint32_t y = pass[1]; y < kHeight && pass[0] < kWidth; y += pass[3]) {
        passRows.push_back(0);
        const Bytes row = packed(y, pass[0], pass[2]);
        passRows.insert(passRows.end(), row.begin(), row.end());
      }
    }
    // Only the copy is marked as interlaced; apart from the header, both files describe the same
    // picture.
    PngParts interlacedParts = parts;
    interlacedParts.header.back() = 1;  // Adam7
    const Bytes interlaced = pngFile(interlacedParts, zlib(passRows), 40);
    // Shrunk while decoded, the picture is the whole one's shrink, alpha weighted.
    tessik32_tool::Image whole = decoded(plain), shrunk;
    // The expected streamed result comes from shrinking the whole decoded picture, so decoding row
    // by row has to agree with it to the pixel. Both calls run before any warnings are collected.
    ASSERT_TRUE(tessik32_tool::shrinkPicture(whole, kWidth / 2, kHeight / 2, shrunk));
    const struct {
      const char *name;
      // Held by reference, so plain and interlaced must outlive this array.
      const Bytes &file;
      bool streamed;
      std::vector<std::uint32_t> pixels;
    } readings[] = {
        {"whole", plain, false, pixels},
        {"interlaced", interlaced, false, pixels},
        {"streamed", plain, true, std::vector<std::uint32_t>(shrunk.pixels.begin(), shrunk.pixels.end())},
    };
    for (const auto &reading : readings) {
      SCOPED_TRACE(std::string(testCase.name) + " " + reading.name);
      const warning_lines::Collect warnings;
      // decodedAs looks only at the streamed flag, so the layout can stay empty.
      const tessik32_tool::Image image = decodedAs(reading.file, {reading.name, {}, reading.streamed});
      EXPECT_EQ(std::vector<std::uint32_t>(image.pixels.begin(), image.pixels.end()), reading.pixels);
      // One warning for the whole file, even though the key is compared with many pixels and, when
      // interlaced, over several passes.
      EXPECT_EQ(warnings.lines().size(), 1u) << warnings.joined();
      EXPECT_NE(warnings.joined().find("out of the samples' range"), std::string::npos) << warnings.joined();
    }
  }
}

}  // namespace
