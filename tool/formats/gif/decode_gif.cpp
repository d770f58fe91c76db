// decode_gif.cpp: GIF through Debian's giflib, for untrusted input files; an animation gives its first frame.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/codecs.h"
#include "formats/memory_reader.h"

namespace tessik32_tool {
namespace {

// giflib reads the file's bytes in memory through this.
int readFromMemory(GifFileType *file, GifByteType *out, int length) {
  return static_cast<int>(static_cast<MemoryReader *>(file->UserData)->read(out, static_cast<std::size_t>(std::max(length, 0))));
}

struct GifClose {
  void operator()(GifFileType *file) const { DGifCloseFile(file, nullptr); }
};
using GifFile = std::unique_ptr<GifFileType, GifClose>;

[[noreturn]] void refuse(int error) {
  throw Failure(std::string("corrupt or truncated GIF: ") + (GifErrorString(error) ? GifErrorString(error) : "?"));
}

// What the graphic control extensions before the first frame say: the
// colour index that is transparent, or -1.
int transparentIndexBeforeFrame(GifFileType *file) {
  int transparent = -1;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(file, &record) != GIF_OK) {
      refuse(file->Error);
    }
    if (record == IMAGE_DESC_RECORD_TYPE) {
      return transparent;
    }
    if (record != EXTENSION_RECORD_TYPE) {
      throw Failure("the GIF holds no picture");
    }
    int code = 0;
    GifByteType *block = nullptr;
    if (DGifGetExtension(file, &code, &block) != GIF_OK) {
      refuse(file->Error);
    }
    while (block != nullptr) {
      GraphicsControlBlock control{};
      if (code == GRAPHICS_EXT_FUNC_CODE && DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
        transparent = control.TransparentColor;
      }
      if (DGifGetExtensionNext(file, &block) != GIF_OK) {
        refuse(file->Error);
      }
      code = 0;  // only the first block of an extension holds the control fields
    }
  }
}

// The frame's colours as pixels: entries past the map's end black, the
// transparent one clear.
std::vector<std::uint32_t> paletteOf(const ColorMapObject &map, int transparent) {
  std::vector<std::uint32_t> palette(256);
  for (int entry = 0; entry < 256; ++entry) {
    std::uint8_t rgba[4] = {0, 0, 0, 255};
    if (entry < map.ColorCount) {
      rgba[0] = map.Colors[entry].Red;
      rgba[1] = map.Colors[entry].Green;
      rgba[2] = map.Colors[entry].Blue;
    }
    if (entry == transparent) {
      std::memset(rgba, 0, sizeof rgba);
    }
    std::memcpy(&palette[static_cast<std::size_t>(entry)], rgba, 4);
  }
  return palette;
}

// The row of the frame that the `line`-th stored line is: an interlaced
// frame stores every 8th row from 0, every 8th from 4, every 4th from 2,
// then every 2nd from 1.
std::uint32_t rowOfLine(std::uint32_t line, std::uint32_t height, bool interlaced) {
  if (!interlaced) {
    return line;
  }
  const std::uint32_t starts[4] = {0, 4, 2, 1};
  const std::uint32_t steps[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const std::uint32_t rows = height > starts[pass] ? (height - starts[pass] + steps[pass] - 1) / steps[pass] : 0;
    if (line < rows) {
      return starts[pass] + line * steps[pass];
    }
    line -= rows;
  }
  return 0;
}

}  // namespace

bool isGif(const std::uint8_t *bytes, std::size_t size) {
  return size >= 6 && (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0);
}

// The canvas is the logical screen, grown to hold the first frame where the
// frame reaches past it; what the frame leaves uncovered is transparent.
Image decodeGif(const std::uint8_t *bytes, std::size_t size, const DecodeOptions &options) {
  MemoryReader source{bytes, size, 0};
  int error = 0;
  const GifFile file(DGifOpen(&source, readFromMemory, &error));
  if (!file) {
    refuse(error);
  }
  const int transparent = transparentIndexBeforeFrame(file.get());
  if (DGifGetImageDesc(file.get()) != GIF_OK) {
    refuse(file->Error);
  }
  const GifImageDesc &frame = file->Image;
  const ColorMapObject *map = frame.ColorMap ? frame.ColorMap : file->SColorMap;
  if (map == nullptr) {
    throw Failure("corrupt GIF: the first frame has no colours");
  }
  // giflib's fields are ints read from 16-bit fields, never negative.
  const auto left = static_cast<std::uint32_t>(frame.Left), top = static_cast<std::uint32_t>(frame.Top);
  const auto frameWidth = static_cast<std::uint32_t>(frame.Width);
  const auto frameHeight = static_cast<std::uint32_t>(frame.Height);
  checkDeclaredSize(frameWidth, frameHeight, options.maxPixels);
  Image image;
  image.width = std::max(static_cast<std::uint32_t>(file->SWidth), left + frameWidth);
  image.height = std::max(static_cast<std::uint32_t>(file->SHeight), top + frameHeight);
  checkDeclaredSize(image.width, image.height, options.maxPixels);
  // giflib needs no more than a line of the frame besides the pixels.
  const std::uint64_t pixelBytes = std::uint64_t{image.width} * image.height * 4;
  chargeDecodeMemory(pixelBytes + frameWidth, pixelBytes, true, options);
  const bool covers = left == 0 && top == 0 && frameWidth == image.width && frameHeight == image.height;
  image.knownOpaque = covers && (transparent < 0 || transparent >= map->ColorCount);
  image.pixels.resize(std::size_t{image.width} * image.height);
  if (!covers) {
    std::fill(image.pixels.begin(), image.pixels.end(), 0u);
  }
  const std::vector<std::uint32_t> palette = paletteOf(*map, transparent);
  std::vector<GifPixelType> line(frameWidth);
  for (std::uint32_t stored = 0; stored < frameHeight; ++stored) {
    if (DGifGetLine(file.get(), line.data(), static_cast<int>(frameWidth)) != GIF_OK) {
      refuse(file->Error);
    }
    std::uint32_t *row = image.pixels.data() + std::size_t{top + rowOfLine(stored, frameHeight, frame.Interlace)} *
                                                      image.width + left;
    for (std::uint32_t column = 0; column < frameWidth; ++column) {
      row[column] = palette[line[column]];
    }
  }
  return image;
}

}  // namespace tessik32_tool
