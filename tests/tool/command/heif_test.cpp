// heif_test.cpp: HEIC and AVIF in and out of the command, on files libheif's encoders write in the test.
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "colour_fixture.h"
#include "exif_fixture.h"
#include "tool_harness.h"

namespace {

using namespace fixtures;
using colour_fixture::Bytes;

constexpr std::uint32_t kWidth = 64, kHeight = 48;

// Four flat quadrants, so that lossy coding keeps each one's colour at its
// centre and where each lands shows the turn. Alpha differs per quadrant
// when `alpha`.
const std::uint32_t kQuadrants[4] = {pixelFromBytes(200, 40, 40, 255), pixelFromBytes(40, 180, 60, 255),
                                     pixelFromBytes(50, 60, 200, 255), pixelFromBytes(230, 220, 90, 255)};
const std::uint8_t kAlphas[4] = {255, 160, 80, 255};

Picture quadrants(bool alpha) {
  Picture picture{kWidth, kHeight, std::vector<std::uint32_t>(std::size_t{kWidth} * kHeight)};
  for (std::uint32_t row = 0; row < kHeight; ++row) {
    for (std::uint32_t column = 0; column < kWidth; ++column) {
      const int quadrant = (row >= kHeight / 2 ? 2 : 0) + (column >= kWidth / 2 ? 1 : 0);
      std::uint32_t pixel = kQuadrants[quadrant];
      if (alpha) pixel = (pixel & 0x00FFFFFFu) | std::uint32_t{kAlphas[quadrant]} << 24;
      picture.pixels[std::size_t{row} * kWidth + column] = pixel;
    }
  }
  return picture;
}

struct HeifFile {
  heif_compression_format compression = heif_compression_HEVC;
  bool alpha = false;
  int orientation = 1;   // as EXIF numbers it
  int exifTag = 0;       // an EXIF orientation tag to add besides, or 0
  Bytes profile;         // an ICC profile, or empty
  int nclxPrimaries = 0; // a colour description instead, or 0
};

heif_error append(heif_context *, const void *data, std::size_t size, void *bytes) {
  const auto *begin = static_cast<const std::uint8_t *>(data);
  static_cast<Bytes *>(bytes)->insert(static_cast<Bytes *>(bytes)->end(), begin, begin + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// The quadrants, stored as given and to be shown as `orientation` says.
Bytes heifBytes(const HeifFile &wanted) {
  const Picture picture = quadrants(wanted.alpha);
  heif_context *context = heif_context_alloc();
  heif_image *image = nullptr;
  EXPECT_EQ(heif_image_create(kWidth, kHeight, heif_colorspace_RGB,
                              wanted.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image)
                .code,
            heif_error_Ok);
  heif_image_add_plane(image, heif_channel_interleaved, kWidth, kHeight, 8);
  int stride = 0;
  std::uint8_t *rows = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  const int pixelBytes = wanted.alpha ? 4 : 3;
  for (std::uint32_t row = 0; row < kHeight; ++row) {
    for (std::uint32_t column = 0; column < kWidth; ++column) {
      for (int byte = 0; byte < pixelBytes; ++byte) {
        rows[row * stride + column * pixelBytes + byte] =
            static_cast<std::uint8_t>(byteOf(picture.pixels[row * kWidth + column], byte));
      }
    }
  }
  if (!wanted.profile.empty()) {
    heif_image_set_raw_color_profile(image, "prof", wanted.profile.data(), wanted.profile.size());
  }
  heif_encoder *encoder = nullptr;
  EXPECT_EQ(heif_context_get_encoder_for_format(context, wanted.compression, &encoder).code, heif_error_Ok);
  heif_encoder_set_lossy_quality(encoder, 90);
  heif_encoding_options *options = heif_encoding_options_alloc();
  options->image_orientation = static_cast<heif_orientation>(wanted.orientation);
  heif_image_handle *handle = nullptr;
  EXPECT_EQ(heif_context_encode_image(context, image, encoder, options, &handle).code, heif_error_Ok);
  if (wanted.exifTag != 0) {
    const Bytes tiff = exif_fixture::tiffWithOrientation(static_cast<std::uint16_t>(wanted.exifTag), true);
    heif_context_add_exif_metadata(context, handle, tiff.data(), static_cast<int>(tiff.size()));
  }
  Bytes bytes;
  heif_writer writer{1, append};
  EXPECT_EQ(heif_context_write(context, &writer, &bytes).code, heif_error_Ok);
  heif_image_handle_release(handle);
  heif_encoding_options_free(options);
  heif_encoder_release(encoder);
  heif_image_release(image);
  heif_context_free(context);
  if (wanted.nclxPrimaries != 0) {
    // This libheif writes its default description whatever it is asked, so
    // the description box is set here: primaries, then sRGB's curve.
    const std::string box = "colrnclx";
    const auto found = std::search(bytes.begin(), bytes.end(), box.begin(), box.end());
    EXPECT_NE(found, bytes.end());
    if (found != bytes.end()) {
      found[8] = 0, found[9] = static_cast<std::uint8_t>(wanted.nclxPrimaries), found[10] = 0, found[11] = 13;
    }
  }
  return bytes;
}

// Where the pixel shown at (x, y) of a picture shown width x height is stored,
// for each EXIF orientation.
void storedAt(int orientation, std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y,
              std::uint32_t &storedX, std::uint32_t &storedY) {
  switch (orientation) {
    case 2: storedX = width - 1 - x; storedY = y; break;
    case 3: storedX = width - 1 - x; storedY = height - 1 - y; break;
    case 4: storedX = x; storedY = height - 1 - y; break;
    case 5: storedX = y; storedY = x; break;
    case 6: storedX = y; storedY = width - 1 - x; break;
    case 7: storedX = height - 1 - y; storedY = width - 1 - x; break;
    case 8: storedX = height - 1 - y; storedY = x; break;
    default: storedX = x; storedY = y; break;
  }
}

// Each quadrant's centre, shown as `orientation` says, against the colour
// stored there (passed through `colours`), within lossy coding's error.
void expectQuadrants(const Picture &shown, int orientation, bool alpha, const Picture &colours) {
  const bool swapped = orientation >= 5;
  ASSERT_EQ(shown.width, swapped ? kHeight : kWidth);
  ASSERT_EQ(shown.height, swapped ? kWidth : kHeight);
  for (std::uint32_t y : {shown.height / 4, shown.height * 3 / 4}) {
    for (std::uint32_t x : {shown.width / 4, shown.width * 3 / 4}) {
      std::uint32_t storedX = 0, storedY = 0;
      storedAt(orientation, shown.width, shown.height, x, y, storedX, storedY);
      const std::uint32_t expected = colours.pixels[std::size_t{storedY} * kWidth + storedX];
      const std::uint32_t actual = shown.pixels[std::size_t{y} * shown.width + x];
      for (int byte = 0; byte < (alpha ? 4 : 3); ++byte) {
        EXPECT_NEAR(byteOf(actual, byte), byteOf(expected, byte), 10)
            << "byte " << byte << " at " << x << "," << y << " of orientation " << orientation;
      }
    }
  }
}

class HeifTest : public ThumbCommandTest {};

struct InputCase {
  const char *name;
  HeifFile file;
};

// HEIC and AVIF come out upright by their own transformations, alpha kept,
// an EXIF tag beside them ignored.
TEST_F(HeifTest, ReadsThePrimaryImageTurnedWithAlpha) {
  const InputCase cases[] = {
      {"HEIC", {heif_compression_HEVC, false, 1, 0, {}, 0}},
      {"HEIC turned a quarter", {heif_compression_HEVC, false, 6, 0, {}, 0}},
      {"HEIC mirrored", {heif_compression_HEVC, false, 2, 0, {}, 0}},
      {"HEIC transposed with alpha", {heif_compression_HEVC, true, 5, 0, {}, 0}},
      {"HEIC with an EXIF tag that must not turn it again", {heif_compression_HEVC, false, 8, 6, {}, 0}},
      {"AVIF with alpha", {heif_compression_AV1, true, 1, 0, {}, 0}},
      {"AVIF turned a half", {heif_compression_AV1, false, 3, 0, {}, 0}},
  };
  for (const InputCase &test : cases) {
    SCOPED_TRACE(test.name);
    writeBytes(file("in.heif"), heifBytes(test.file));
    const Outcome result = run({"thumb", "in.heif", "100x100", "out.png"});
    fixtures::expectSuccess(result);
    expectQuadrants(pngPicture(file("out.png")), test.file.orientation, test.file.alpha, quadrants(test.file.alpha));
  }
}

// The profile, or a colour description other than sRGB's, is converted as
// for any other format.
TEST_F(HeifTest, ColoursAreConvertedFromTheirProfileOrDescription) {
  const Picture stored = quadrants(false);
  HeifFile tagged;
  tagged.profile = colour_fixture::swappedChannels();
  HeifFile described;
  described.compression = heif_compression_AV1;
  described.nclxPrimaries = 12;  // Display P3's primaries, with sRGB's curve
  const struct {
    HeifFile file;
    Bytes profile;
  } cases[] = {{tagged, tagged.profile}, {described, colour_fixture::displayP3()}};
  for (const auto &test : cases) {
    writeBytes(file("in.heif"), heifBytes(test.file));
    const Outcome result = run({"thumb", "in.heif", "100x100", "out.png"});
    fixtures::expectSuccess(result);
    expectQuadrants(pngPicture(file("out.png")), 1, false, colour_fixture::toSrgb(stored, test.profile));
  }
}

// The stored size is checked before anything is decoded.
TEST_F(HeifTest, DeclaredSizeOverTheLimitIsRefused) {
  Bytes bytes = heifBytes(HeifFile{});
  // Every item's size box, as the primary image may be a grid of tiles.
  const std::string box = "ispe";
  auto found = std::search(bytes.begin(), bytes.end(), box.begin(), box.end());
  ASSERT_NE(found, bytes.end());
  for (; found != bytes.end(); found = std::search(found + 1, bytes.end(), box.begin(), box.end())) {
    // The box's version and flags, then width and height, big-endian: 20000
    // a side is under libheif's own limit and over the command's 2^28 pixels.
    for (int side = 0; side < 2; ++side) {
      const auto at = found + 8 + side * 4;
      at[0] = 0, at[1] = 0, at[2] = 20000 >> 8, at[3] = 20000 & 0xFF;
    }
  }
  writeBytes(file("huge.heic"), bytes);
  const Outcome result = run({"thumb", "huge.heic", "100x100", "out.png"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("huge.heic: the declared size 20000x20000 is over the limit"), std::string::npos) << result.err;
}

// ---- grids and overlays, built box by box around the quadrants as a tile ----

void appendBigEndian(Bytes &bytes, std::uint64_t value, int size) {
  for (int index = size - 1; index >= 0; --index) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * index)));
}

Bytes box(const char *type, const Bytes &body, int version = -1) {
  Bytes bytes;
  appendBigEndian(bytes, body.size() + (version >= 0 ? 12 : 8), 4);
  bytes.insert(bytes.end(), type, type + 4);
  if (version >= 0) appendBigEndian(bytes, static_cast<std::uint64_t>(version) << 24, 4);  // a full box, no flags
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  for (const Bytes &part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// The whole box of that type in a file libheif wrote, header included.
Bytes boxOf(const Bytes &file, const std::string &type) {
  const auto found = std::search(file.begin(), file.end(), type.begin(), type.end());
  EXPECT_NE(found, file.end()) << type;
  if (found == file.end()) return {};
  const auto start = found - 4;
  const std::size_t size = std::size_t{start[0]} << 24 | std::size_t{start[1]} << 16 | start[2] << 8 | start[3];
  return Bytes(start, start + static_cast<std::ptrdiff_t>(size));
}

struct ComposedCase {
  const char *name;
  const char *type;  // "grid" or "iovl"
  bool wideSides;    // the canvas's sides in 32 bits rather than 16
  bool inFile;       // the item's data in the file rather than in the item data box
};

// libheif codes the 64 x 48 quadrants as one 64 x 64 tile, the grid it
// writes around it cutting the bottom rows off.
constexpr std::uint32_t kTile = 64;

// The composing item's data: its four tiles 2 x 2, on a canvas declared
// width x height; an overlay places its four references one by one.
Bytes composingData(const ComposedCase &test, std::uint32_t width, std::uint32_t height) {
  const int side = test.wideSides ? 4 : 2;
  Bytes data{0, static_cast<std::uint8_t>(test.wideSides ? 1 : 0)};
  if (std::string(test.type) == "grid") {
    data.push_back(1), data.push_back(1);  // rows and columns, less one
  } else {
    appendBigEndian(data, 0, 8);  // the canvas's fill colour
  }
  appendBigEndian(data, width, side);
  appendBigEndian(data, height, side);
  if (std::string(test.type) == "iovl") {
    for (std::uint32_t tile = 0; tile < 4; ++tile) {
      appendBigEndian(data, tile % 2 * kTile, side);
      appendBigEndian(data, tile / 2 * kTile, side);
    }
  }
  return data;
}

// A HEIC whose primary image is item 5, composed from items 1 to 4, each the
// tile libheif codes the quadrants in; its size box says 2 x 2 tiles.
Bytes composedHeif(const ComposedCase &test, std::uint32_t width, std::uint32_t height) {
  const Bytes tileFile = heifBytes(HeifFile{});
  const Bytes coded = boxOf(tileFile, "mdat");
  const Bytes tile(coded.begin() + 8, coded.end());
  const Bytes data = composingData(test, width, height);
  Bytes sizes[2];
  for (std::uint32_t index = 0; index < 2; ++index) {
    appendBigEndian(sizes[index], kTile << index, 4);
    appendBigEndian(sizes[index], kTile << index, 4);
  }
  EXPECT_EQ(boxOf(tileFile, "ispe"), box("ispe", sizes[0], 0));
  Bytes infoEntries{0, 5}, associations{0, 0, 0, 5};
  for (std::uint8_t item = 1; item <= 5; ++item) {
    const char *type = item < 5 ? "hvc1" : test.type;
    // The item's number, no protection, its type, an empty name.
    Bytes entry{0, item, 0, 0};
    entry.insert(entry.end(), type, type + 4);
    entry.push_back(0);
    infoEntries = joined({infoEntries, box("infe", entry, 2)});
    // A tile has the coding's set-up (essential) and its size; the whole its size.
    associations = joined({associations, item < 5 ? Bytes{0, item, 2, 0x81, 0x02} : Bytes{0, item, 1, 0x03}});
  }
  const Bytes properties = joined(
      {box("ipco", joined({boxOf(tileFile, "hvcC"), box("ispe", sizes[0], 0), box("ispe", sizes[1], 0)})),
       box("ipma", associations, 0)});
  // The locations come last in the meta box, so that the offsets into the
  // file are known when they are written.
  const Bytes front = joined({box("hdlr", {0, 0, 0, 0, 'p', 'i', 'c', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0),
                              box("pitm", {0, 5}, 0), box("iinf", infoEntries, 0),
                              box("iref", box("dimg", {0, 5, 0, 4, 0, 1, 0, 2, 0, 3, 0, 4}), 0),
                              box("iprp", properties), box("idat", test.inFile ? Bytes{} : data)});
  const Bytes fileType = box("ftyp", {'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'});
  // Version 1, 4-byte offsets and lengths, five items of one extent each.
  constexpr std::size_t kLocationsSize = 12 + 4 + 5 * 16;
  const std::size_t dataAt = fileType.size() + 12 + front.size() + kLocationsSize + 8;
  Bytes locations{0x44, 0x00, 0, 5};
  for (std::uint32_t item = 1; item <= 5; ++item) {
    const bool inItemData = item == 5 && !test.inFile;
    appendBigEndian(locations, item, 2);
    appendBigEndian(locations, inItemData ? 1 : 0, 2);  // the construction method
    appendBigEndian(locations, 0, 2);                   // the data reference
    appendBigEndian(locations, 1, 2);                   // one extent
    appendBigEndian(locations, inItemData ? 0 : dataAt + (item - 1) * tile.size(), 4);
    appendBigEndian(locations, item < 5 ? tile.size() : data.size(), 4);
  }
  const Bytes meta = box("meta", joined({front, box("iloc", locations, 1)}), 0);
  EXPECT_EQ(meta.size(), 12 + front.size() + kLocationsSize);
  return joined({fileType, meta, box("mdat", joined({tile, tile, tile, tile, test.inFile ? data : Bytes{}}))});
}

const ComposedCase kComposedCases[] = {
    {"a grid in the item data box", "grid", false, false},
    {"a grid with 32-bit sides in the file", "grid", true, true},
    {"an overlay in the item data box", "iovl", false, false},
    {"an overlay with 32-bit sides in the file", "iovl", true, true},
};

// The four tiles make the picture the size box declares.
TEST_F(HeifTest, GridsAndOverlaysAreComposedFromTheirTiles) {
  const Picture quarter = quadrants(false);
  for (const ComposedCase &test : kComposedCases) {
    SCOPED_TRACE(test.name);
    writeBytes(file("in.heic"), composedHeif(test, 2 * kTile, 2 * kTile));
    fixtures::expectSuccess(run({"resize", "in.heic", "128x128", "out.png"}));
    const Picture shown = pngPicture(file("out.png"));
    ASSERT_EQ(shown.width, 2 * kTile);
    ASSERT_EQ(shown.height, 2 * kTile);
    // Each quadrant's centre in each tile.
    for (std::uint32_t y : {12u, 36u, 76u, 100u}) {
      for (std::uint32_t x : {16u, 48u, 80u, 112u}) {
        const std::uint32_t expected = quarter.pixels[std::size_t{y % kTile} * kWidth + x % kTile];
        for (int byte = 0; byte < 3; ++byte) {
          EXPECT_NEAR(byteOf(shown.pixels[std::size_t{y} * shown.width + x], byte), byteOf(expected, byte), 10)
              << "byte " << byte << " at " << x << "," << y;
        }
      }
    }
  }
}

// libheif decodes a grid's tiles on threads of its own, and a thread it
// cannot start (under a limit on memory or processes) once left it waiting
// forever or ended the process: the picture is made, or refused with a
// message, at every limit.
TEST_F(HeifTest, AGridUnderAMemoryLimitIsMadeOrRefusedWithAMessage) {
  if (fixtures::kSanitized) GTEST_SKIP() << "a sanitizer's command cannot start under a limit on address space";
  writeBytes(file("grid.heic"), composedHeif(kComposedCases[0], 2 * kTile, 2 * kTile));
  for (const rlim_t megabytes : {20, 30, 40, 50, 60, 80, 100, 150, 200, 300, 400}) {
    SCOPED_TRACE(testing::Message() << megabytes << " MB");
    fixtures::RunOptions options;
    options.addressSpace = megabytes << 20;
    const fixtures::Outcome result = run({"thumb", "grid.heic", "32", "out.png"}, options);
    ASSERT_TRUE(result.exited);
    if (result.status == 0) {
      EXPECT_EQ(pngPicture(file("out.png")).width, 32u);
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err.rfind("tessik32: grid.heic: ", 0), 0u) << result.err;
    }
  }
}

// libheif takes memory for the canvas the item's own data declares, however
// small its size box: that canvas is held to the limit before decoding, not
// found over it afterwards, 1.6 GB later.
TEST_F(HeifTest, ACanvasDeclaredOverTheLimitIsRefusedBeforeDecoding) {
  for (const ComposedCase &test : kComposedCases) {
    SCOPED_TRACE(test.name);
    writeBytes(file("honest.heic"), composedHeif(test, 2 * kTile, 2 * kTile));
    const long honest = run({"thumb", "honest.heic", "100x100", "out.png"}).peakKilobytes;
    writeBytes(file("in.heic"), composedHeif(test, 20000, 20000));
    const Outcome result = run({"thumb", "in.heic", "100x100", "out.png"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("in.heic: the declared size 20000x20000 is over the limit"), std::string::npos)
        << result.err;
    EXPECT_LT(result.peakKilobytes, honest + 64 * 1024);
  }
}

// libheif 1.15 stops the process on an assertion when a derived image refers
// to an item that is not an image; such a file is refused before it.
TEST_F(HeifTest, ADerivedImageReferringToNoImageIsRefused) {
  for (const ComposedCase &test : kComposedCases) {
    SCOPED_TRACE(test.name);
    Bytes bytes = composedHeif(test, 2 * kTile, 2 * kTile);
    const std::string type = "dimg";
    const auto found = std::search(bytes.begin(), bytes.end(), type.begin(), type.end());
    ASSERT_NE(found, bytes.end());
    found[4 + 2 + 2 + 3 * 2 + 1] = 9;  // after the source and the count, the fourth tile's number
    writeBytes(file("in.heic"), bytes);
    const Outcome result = run({"thumb", "in.heic", "100x100", "out.png"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tessik32: in.heic: corrupt or unsupported HEIF picture\n");
  }
}

// A file the decoder fuzzer found: an identity image referring to an item
// that is not an image, in a reference box whose size is wrong. libheif reads
// the references one after another whatever the sizes say, so a reading that
// heeds them sees no reference at all; such a file is refused.
TEST_F(HeifTest, ReferencesThatDoNotFillTheirBoxesAreRefused) {
  const Outcome result =
      run({"thumb", std::string(TESSIK32_FIXTURES) + "/identity-refers-to-no-image.heic", "100x100", "out.png"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("identity-refers-to-no-image.heic: corrupt or unsupported HEIF picture"),
            std::string::npos)
      << result.err;
}

// Reads the AVIF file's primary image as libheif shows it, and its profile.
Picture avifPicture(const Bytes &bytes, Bytes &profile) {
  heif_context *context = heif_context_alloc();
  EXPECT_EQ(heif_context_read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr).code,
            heif_error_Ok);
  heif_image_handle *handle = nullptr;
  heif_context_get_primary_image_handle(context, &handle);
  profile.resize(heif_image_handle_get_raw_color_profile_size(handle));
  if (!profile.empty()) heif_image_handle_get_raw_color_profile(handle, profile.data());
  heif_image *image = nullptr;
  EXPECT_EQ(heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code,
            heif_error_Ok);
  int stride = 0;
  const std::uint8_t *rows = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
  Picture picture{static_cast<std::uint32_t>(heif_image_get_width(image, heif_channel_interleaved)),
                  static_cast<std::uint32_t>(heif_image_get_height(image, heif_channel_interleaved)),
                  {}};
  for (std::uint32_t row = 0; row < picture.height; ++row) {
    for (std::uint32_t column = 0; column < picture.width; ++column) {
      const std::uint8_t *pixel = rows + row * stride + column * 4;
      picture.pixels.push_back(pixelFromBytes(pixel[0], pixel[1], pixel[2], pixel[3]));
    }
  }
  heif_image_release(image);
  heif_image_handle_release(handle);
  heif_context_free(context);
  return picture;
}

// AVIF output, where libheif has an AV1 encoder: alpha and a kept profile go in.
TEST_F(HeifTest, WritesAvifWithAlphaAndProfile) {
  if (!heif_have_encoder_for_format(heif_compression_AV1)) {
    GTEST_SKIP() << "libheif has no AV1 encoder here";
  }
  const Bytes profile = colour_fixture::adobeRgb();
  writeBytes(file("in.png"), colour_fixture::pngWithProfile(quadrants(true), profile));
  fixtures::expectSuccess(run({"thumb", "in.png", "64x64", "out.avif", "--keep-profile"}));
  Bytes written;
  expectQuadrants(avifPicture(readBytes(file("out.avif")), written), 1, true, quadrants(true));
  EXPECT_EQ(written, profile);
  fixtures::expectSuccess(run({"resize", "in.png", "32x24", "--format", "avif", "small"}));
  EXPECT_EQ(avifPicture(readBytes(file("small")), written).width, 32u);
}

}  // namespace

// x265, which writes the HEIC fixtures, keeps a few blocks until the process
// ends; under the address sanitizer its leak check would fail the run.
extern "C" const char *__lsan_default_suppressions() { return "leak:libx265.so\n"; }
