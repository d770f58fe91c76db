// decode_jpeg.cpp: JPEG through Debian's TurboJPEG, for untrusted input files, CMYK and YCCK files included.
#include <turbojpeg.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "colour.h"
#include "decoders.h"
#include "handles.h"
#include "orientation.h"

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
std::vector<std::uint8_t> iccProfile(const std::uint8_t *bytes, std::size_t size, const std::string &name) {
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
    warn(name, "the colour profile's pieces are missing or out of order; the colours are taken as sRGB");
    return profile;
  }
  for (const auto &piece : pieces) {
    profile.insert(profile.end(), piece.first, piece.first + piece.second);
  }
  return profile;
}

// Ink to light, in place: each pixel arrives as the bytes C, M, Y, K and
// leaves as R, G, B, 255. With plain samples a colour is
// (255 - ink) * (255 - K) / 255; inverted samples already hold 255 - ink, so it
// is ink * K / 255. Both round to nearest; 255 is odd, so there are no halves.
void cmykToRgba(Image &image, bool inverted) {
  for (std::uint32_t &pixel : image.pixels) {
    auto *bytes = reinterpret_cast<std::uint8_t *>(&pixel);
    const unsigned key = inverted ? bytes[3] : 255u - bytes[3];
    for (int channel = 0; channel < 3; ++channel) {
      const unsigned light = inverted ? bytes[channel] : 255u - bytes[channel];
      bytes[channel] = static_cast<std::uint8_t>((light * key + 127) / 255);
    }
    bytes[3] = 255;
  }
}

// Ink has no colour of its own: only a press profile says what the samples
// look like, and without one (or with one LittleCMS refuses) the plain
// arithmetic stands in.
void inksToRgb(Image &image, const std::vector<std::uint8_t> &profile, bool inverted, const std::string &name) {
  const bool pressProfile = isCmykProfile(profile);
  if (!profile.empty() && !pressProfile) {
    warn(name, "the colour profile is not a CMYK one, as the picture is; the inks are converted without it");
  }
  if (pressProfile && inksToSrgb(image, profile, inverted)) {
    return;
  }
  if (pressProfile) {
    warn(name, "LittleCMS cannot use the colour profile; the inks are converted without it");
  }
  cmykToRgba(image, inverted);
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

Image decodeJpeg(const std::uint8_t *bytes, std::size_t size, const std::string &name,
                 const DecodeOptions &options) {
  const std::uint64_t maxPixels = options.maxPixels;
  Handle<void, tjDestroy> decoder(tjInitDecompress());
  if (!decoder) {
    throw Failure(name, "cannot start the JPEG decoder");
  }
  // The file is at most kMaxFileBytes, within unsigned long on every platform.
  const auto length = static_cast<unsigned long>(size);
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colourSpace = 0;
  if (tjDecompressHeader3(decoder.get(), bytes, length, &width, &height, &subsampling, &colourSpace) != 0) {
    throw Failure(name, std::string("not a valid JPEG: ") + tjGetErrorStr2(decoder.get()));
  }
  if (width <= 0 || height <= 0) {
    throw Failure(name, "the picture declares no pixels");
  }

  Image image;
  image.knownOpaque = true;  // JPEG has no alpha
  image.orientation = jpegOrientation(bytes, size);
  int denominator = 1;
  if (options.leastWidth > 0 || options.leastHeight > 0) {
    const bool swap = options.leastAsShown && swapsSides(image.orientation);
    denominator = jpegReduction(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                                swap ? options.leastHeight : options.leastWidth,
                                swap ? options.leastWidth : options.leastHeight);
  }
  // TurboJPEG rounds the reduced sides up, as jpegReduction() counts them.
  // The limit holds for the pixels decoded, so a picture too large to decode
  // whole still gives a thumbnail from its reduction.
  const tjscalingfactor factor{1, denominator};
  const int scaledWidth = TJSCALED(width, factor);
  const int scaledHeight = TJSCALED(height, factor);
  if (denominator == 1) {
    checkDeclaredSize(name, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), maxPixels);
  } else if (static_cast<std::uint64_t>(scaledWidth) * static_cast<std::uint64_t>(scaledHeight) > maxPixels) {
    throw Failure(name, "the declared size " + std::to_string(width) + "x" + std::to_string(height) + ", at 1/" +
                            std::to_string(denominator) + " " + std::to_string(scaledWidth) + "x" +
                            std::to_string(scaledHeight) + ", is over the limit of " + std::to_string(maxPixels) +
                            " pixels");
  }
  image.width = static_cast<std::uint32_t>(scaledWidth);
  image.height = static_cast<std::uint32_t>(scaledHeight);
  image.pixels.resize(std::size_t{image.width} * image.height);
  // The decoder turns YCCK into CMYK but neither into RGB: those files come
  // out as CMYK, four bytes a pixel like RGBA, and are converted here.
  const bool inks = colourSpace == TJCS_CMYK || colourSpace == TJCS_YCCK;
  // A warning (a truncated scan, corrupt entropy data) would otherwise come
  // back as a picture with grey or garbled parts: stop and refuse instead.
  // Progressive files are held to TurboJPEG's limit of 500 scans (encoders
  // write about 10), as a file of thousands of tiny scans would keep the
  // decoder busy for minutes.
  if (tjDecompress2(decoder.get(), bytes, length, reinterpret_cast<unsigned char *>(image.pixels.data()),
                    scaledWidth, 0, scaledHeight, inks ? TJPF_CMYK : TJPF_RGBA,
                    TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0) {
    throw Failure(name, std::string("corrupt or truncated JPEG: ") + tjGetErrorStr2(decoder.get()));
  }
  std::vector<std::uint8_t> profile = iccProfile(bytes, size, name);
  if (inks) {
    inksToRgb(image, profile, hasAdobeSegment(bytes, size), name);
  } else {
    image.iccProfile = std::move(profile);
  }
  return image;
}

}  // namespace tessik32_tool
