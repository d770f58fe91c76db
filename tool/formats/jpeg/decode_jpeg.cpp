// decode_jpeg.cpp: JPEG through Debian's libjpeg-turbo, for untrusted input files, CMYK and YCCK files included.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formats/codecs.h"
#include "formats/exif.h"
#include "formats/jpeg/jpeg_reader.h"
#include "picture/diagnostics.h"

namespace tessik32_tool {
namespace {

// Calls `visit(marker, body, length)` for each segment before the first scan,
// the body being the bytes after the segment's length field. Stops at the
// first scan, at a byte that is not a marker, at a segment that runs past the
// end, or when `visit` returns false.
template <typename Visit>
void forEachSegment(const std::uint8_t *bytes, std::size_t size, Visit visit) {
  std::size_t position = 2;  // after the start-of-image marker
  while (position + 4 <= size) {
    if (bytes[position] != 0xFF) {
      return;
    }
    const std::uint8_t marker = bytes[position + 1];
    if (marker == 0xFF) {  // fill byte before a marker
      ++position;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) {  // start of scan, end of image
      return;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a length
      position += 2;
      continue;
    }
    // The length counts its own two bytes and the segment, not the marker.
    const std::size_t length = std::size_t{bytes[position + 2]} << 8 | bytes[position + 3];
    if (length < 2 || position + 2 + length > size || !visit(marker, bytes + position + 4, length - 2)) {
      return;
    }
    position += 2 + length;
  }
}

bool startsWith(const std::uint8_t *body, std::size_t length, const char *name, std::size_t nameLength) {
  return length >= nameLength && std::memcmp(body, name, nameLength) == 0;
}

// Whether the markers before the first scan hold Adobe's APP14 segment. Adobe's
// programs, and most writers since, store CMYK and YCCK samples inverted
// (0 for full ink) and mark such files with that segment; a CMYK file without
// it is taken as stored plainly.
bool hasAdobeSegment(const std::uint8_t *bytes, std::size_t size) {
  bool found = false;
  forEachSegment(bytes, size, [&](std::uint8_t marker, const std::uint8_t *body, std::size_t length) {
    found = marker == 0xEE && startsWith(body, length, "Adobe", 5);
    return !found;
  });
  return found;
}

// The ICC profile, which a JPEG stores in APP2 segments of at most 64 KiB,
// each opening with "ICC_PROFILE", a zero byte, its sequence number (from 1)
// and the count of segments.
std::vector<std::uint8_t> iccProfile(const std::uint8_t *bytes, std::size_t size) {
  static const char kName[] = "ICC_PROFILE";  // with its terminating zero
  constexpr std::size_t kHeader = sizeof kName + 2;
  std::vector<std::pair<const std::uint8_t *, std::size_t>> pieces;
  bool consistent = true;
  forEachSegment(bytes, size, [&](std::uint8_t marker, const std::uint8_t *body, std::size_t length) {
    if (marker != 0xE2 || !startsWith(body, length, kName, sizeof kName)) {
      return true;
    }
    if (length < kHeader) {
      consistent = false;
      return false;
    }
    const unsigned sequence = body[sizeof kName];
    const unsigned count = body[sizeof kName + 1];
    if (pieces.empty()) {
      pieces.resize(count);
    }
    if (count == 0 || count != pieces.size() || sequence == 0 || sequence > count ||
        pieces[sequence - 1].first != nullptr) {
      consistent = false;
      return false;
    }
    pieces[sequence - 1] = {body + kHeader, length - kHeader};
    return true;
  });
  std::vector<std::uint8_t> profile;
  for (const auto &piece : pieces) {
    consistent = consistent && piece.first != nullptr;
  }
  if (!consistent) {
    warn("the colour profile's pieces are missing or out of order; the colours are taken as sRGB");
    return profile;
  }
  for (const auto &piece : pieces) {
    profile.insert(profile.end(), piece.first, piece.first + piece.second);
  }
  return profile;
}


}  // namespace

int jpegReduction(std::uint64_t width, std::uint64_t height, std::uint64_t leastWidth, std::uint64_t leastHeight) {
  for (int denominator : {8, 4, 2}) {
    const std::uint64_t scaledWidth = (width + denominator - 1) / denominator;
    const std::uint64_t scaledHeight = (height + denominator - 1) / denominator;
    if (scaledWidth >= leastWidth && scaledHeight >= leastHeight) {
      return denominator;
    }
  }
  return 1;
}

// The reduction the options ask for: the largest that leaves the least size
// they ask of a width x height picture, counted as shown if they say so.
int reductionFor(int width, int height, Orientation orientation, const DecodeOptions &options) {
  if (!options.leastFor && options.leastWidth == 0 && options.leastHeight == 0) {
    return 1;
  }
  const bool swap = options.leastAsShown && swapsSides(orientation);
  std::uint64_t leastWidth = options.leastWidth;
  std::uint64_t leastHeight = options.leastHeight;
  if (options.leastFor) {
    const auto across = static_cast<std::uint32_t>(width), down = static_cast<std::uint32_t>(height);
    const Size least = options.leastFor(swap ? Size{down, across} : Size{across, down});
    leastWidth = least.width;
    leastHeight = least.height;
  }
  return jpegReduction(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                       swap ? leastHeight : leastWidth, swap ? leastWidth : leastHeight);
}

namespace {

// The failure of a decoding once started: damage, or the memory cap.
Failure decodingFailure(const JpegReader &reader) {
  const bool damage = !reader.overLimit() && !reader.readFailed();
  return Failure(damage ? "corrupt or truncated JPEG: " + reader.message() : reader.message());
}

// Decodes the picture band by band into the sink.
void sendRows(JpegReader &reader, int denominator, Size decoded, RowSink &sink) {
  const auto width = static_cast<int>(decoded.width);
  const auto height = static_cast<int>(decoded.height);
  bool read = reader.start(denominator, false, width, height);
  for (std::uint32_t row = 0; read && row < decoded.height;) {
    const std::uint32_t count = std::min(sink.bandRows(), decoded.height - row);
    read = reader.readRows(reinterpret_cast<std::uint8_t *>(sink.band()), static_cast<int>(count));
    if (read) {
      sink.take(count);
      row += count;
    }
  }
  if (!read || !reader.finish()) {
    throw decodingFailure(reader);
  }
}

// The size the picture decodes to at the reduction, held to the pixel limit.
// The decoder rounds the reduced sides up, as jpegReduction() counts them.
// The limit holds for the pixels decoded, so a picture too large to decode
// whole still gives a thumbnail from its reduction.
Size checkedReducedSize(int width, int height, int denominator, std::uint64_t maxPixels) {
  const int scaledWidth = (width + denominator - 1) / denominator;
  const int scaledHeight = (height + denominator - 1) / denominator;
  if (denominator == 1) {
    checkDeclaredSize(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), maxPixels);
  } else if (static_cast<std::uint64_t>(scaledWidth) * static_cast<std::uint64_t>(scaledHeight) > maxPixels) {
    throw Failure("the declared size " + std::to_string(width) + "x" + std::to_string(height) + ", at 1/" +
                  std::to_string(denominator) + " " + std::to_string(scaledWidth) + "x" +
                  std::to_string(scaledHeight) + ", is over the limit of " + std::to_string(maxPixels) +
                  " pixels");
  }
  return Size{static_cast<std::uint32_t>(scaledWidth), static_cast<std::uint32_t>(scaledHeight)};
}

// The picture `reader` decodes; `header` holds the file's segments up to its
// first scan at least, for the orientation tag, the colour profile and
// Adobe's segment.
Image decodeWith(JpegReader &reader, const std::uint8_t *header, std::size_t headerSize, const DecodeOptions &options) {
  JpegHeader declared;
  if (!reader.readHeader(declared)) {
    throw Failure(reader.readFailed() ? reader.message() : "not a valid JPEG: " + reader.message());
  }
  const int width = declared.width;
  const int height = declared.height;
  if (width <= 0 || height <= 0) {
    throw Failure("the picture declares no pixels");
  }

  Image image;
  image.knownOpaque = true;  // JPEG has no alpha
  image.orientation = jpegOrientation(header, headerSize);
  const int denominator = reductionFor(width, height, image.orientation, options);
  const Size decoded = checkedReducedSize(width, height, denominator, options.maxPixels);
  const int scaledWidth = static_cast<int>(decoded.width);
  const int scaledHeight = static_cast<int>(decoded.height);
  const bool banded = options.rows && !declared.inks && options.rows->accepts(decoded, image.orientation);
  // libjpeg's own memory (a progressive file's coefficients, above all) may
  // take what the pixels held whole leave of the decoding's limit.
  const std::uint64_t pixelBytes = banded ? 0 : std::uint64_t{decoded.width} * decoded.height * 4;
  reader.limitMemory(decodeMemoryLimit(options.maxPixels) - pixelBytes);
  holdDecodeMemory(pixelBytes + declared.coefficientBytes, pixelBytes, false, options);
  if (banded) {
    sendRows(reader, denominator, decoded, *options.rows);
    options.rows->finish(image);
  } else {
    image.width = decoded.width;
    image.height = decoded.height;
    image.pixels.resize(std::size_t{image.width} * image.height);
    if (!reader.decode(denominator, declared.inks, reinterpret_cast<std::uint8_t *>(image.pixels.data()), scaledWidth,
                       scaledHeight)) {
      throw decodingFailure(reader);
    }
  }
  for (const std::string &warning : reader.warnings()) {
    warn(warning);
  }
  // Inks stay as decoded, with the press profile that says what they look
  // like, for the pipeline to convert.
  image.iccProfile = iccProfile(header, headerSize);
  if (declared.inks) {
    image.samples = hasAdobeSegment(header, headerSize) ? Samples::kInvertedInks : Samples::kInks;
    image.knownOpaque = false;  // byte 3 holds K until the inks are converted
  }
  return image;
}

}  // namespace

// Every JPEG starts with the start-of-image marker followed by another marker.
bool isJpeg(const std::uint8_t *bytes, std::size_t size) {
  return size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

bool reachesFirstScan(const std::uint8_t *bytes, std::size_t size) {
  std::size_t end = 2;  // after the start-of-image marker
  forEachSegment(bytes, size, [&](std::uint8_t, const std::uint8_t *body, std::size_t length) {
    end = static_cast<std::size_t>(body - bytes) + length;
    return true;
  });
  while (end + 1 < size && bytes[end] == 0xFF && bytes[end + 1] == 0xFF) {  // fill bytes
    ++end;
  }
  return end + 1 < size && bytes[end] == 0xFF && bytes[end + 1] == 0xDA;
}

Image decodeJpeg(const std::uint8_t *bytes, std::size_t size, const DecodeOptions &options) {
  JpegReader reader(bytes, size);
  return decodeWith(reader, bytes, size, options);
}

Image decodeJpegFile(const std::uint8_t *start, std::size_t size, int descriptor, const DecodeOptions &options) {
  JpegReader reader(start, size, descriptor);
  return decodeWith(reader, start, size, options);
}

}  // namespace tessik32_tool
