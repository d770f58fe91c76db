// decode.h: turns a file's bytes into a picture, whatever format its first bytes show.
#ifndef TESSIK32_TOOL_DECODE_H
#define TESSIK32_TOOL_DECODE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "picture/image.h"
#include "picture/memory_budget.h"

namespace tessik32_tool {

// Takes a picture's rows a band at a time as they are decoded, so that the
// whole picture need never be in memory.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // Whether to take the rows of an opaque picture decoded at `decoded`, as
  // stored, that is to be shown as `orientation` says. If not, the picture is
  // decoded whole, as without a sink.
  virtual bool accepts(Size decoded, Orientation orientation) = 0;
  // The same for a picture that may have transparent pixels: its rows come
  // with alpha as decoded, colour not weighted by it.
  virtual bool acceptsWithAlpha(Size decoded, Orientation orientation) = 0;
  // Room for the next band: up to bandRows() rows (at least 1) of the
  // decoded width.
  virtual std::uint32_t bandRows() const = 0;
  virtual std::uint32_t *band() = 0;
  // The band's first `rows` rows hold the picture's next rows.
  virtual void take(std::uint32_t rows) = 0;
  // After the last row: the picture the rows made, into `image`'s size and
  // pixels.
  virtual void finish(Image &image) = 0;
};

// What a caller needs of a picture.
struct DecodeOptions {
  // When not 0 x 0, a JPEG is decoded at the largest of libjpeg-turbo's own
  // reductions, 1/2, 1/4 or 1/8 each way, that still leaves at least
  // leastWidth x leastHeight pixels, or at full size if none does; the
  // reduction works on the compressed 8 x 8 blocks themselves (at 1/8 each
  // becomes its average) and saves most of the decoding and nearly all of
  // the memory. A still WebP is decoded at the same reduction through
  // libwebp's scaler. With leastAsShown the least
  // size counts the picture as its orientation tag says to show it, so it is
  // swapped for a picture that is to be turned a quarter.
  std::uint64_t leastWidth = 0;
  std::uint64_t leastHeight = 0;
  bool leastAsShown = false;
  // When set, gives the least size from the picture's own size, both
  // counted as leastAsShown says, in place of leastWidth x leastHeight: for
  // a thumbnail, twice the size it is fitted to.
  std::function<Size(Size)> leastFor;
  // With storedThumbnail, a thumbnail the file carries (HEIC and AVIF may)
  // that is at least boxWidth x boxHeight as shown, 0 for an open side, is
  // decoded instead of the picture, as other thumbnailers do: it was scaled
  // down properly when it was made, so it need only cover the box.
  bool storedThumbnail = false;
  std::uint64_t boxWidth = 0;
  std::uint64_t boxHeight = 0;
  // The most pixels the picture may be decoded to: for a JPEG, counted at
  // the reduction it is decoded at.
  std::uint64_t maxPixels = kMaxPixels;
  // Where a JPEG that is not CMYK or YCCK, or a PNG that is not interlaced,
  // sends its rows, if the sink accepts them; other pictures are decoded
  // whole. The pixel limit still
  // counts every pixel decoded.
  RowSink *rows = nullptr;
  // With a ticket, what the decoding takes is held against its budget
  // before any of it is taken, waiting for room (see decodeMemoryLimit).
  MemoryTicket *memory = nullptr;
};

// The most memory a picture's decoding may take, its file's bytes aside: the
// pixels of the largest picture `maxPixels` lets through, and a sixteenth
// more for a decoder's rows, tables and caches (1088 MiB in all). A decoder whose own buffers would pass
// it (libwebp's lossless decoder keeps a second copy of the pixels, libheif
// its planes beside the pixels) is refused from the header's size. What the
// pictures' sizes and kinds say each decoder takes is in decoders.h.
std::uint64_t decodeMemoryLimit(std::uint64_t maxPixels);

// Decodes a picture in any format the registry (registry.h) reads, told
// apart by their signatures, not by the name; `name` only goes into
// messages, as the picture's PictureName. The picture's EXIF orientation tag
// is read into Image::orientation; the pixels stay as stored. Pixels without alpha get
// A = 255; PNG transparency chunks become alpha; 16-bit samples keep their
// high byte; CMYK and YCCK JPEGs come as inks (Image::samples) with their
// profile, for the pipeline to convert; an animation gives its first frame;
// HEIF's own rotation and mirror are applied, so its orientation is always
// upright. The embedded colour profile
// goes into Image::iccProfile. Throws
// Failure for anything that is not a complete, valid picture of at most
// `maxPixels` pixels, warnings and bad checksums included (HEVC and AV1
// data carry no checksums: damage inside them that libheif does not notice
// gives a picture with a wrong part).
Image decode(const std::uint8_t *bytes, std::size_t size, const std::string &name,
             std::uint64_t maxPixels = kMaxPixels);
Image decode(const std::uint8_t *bytes, std::size_t size, const std::string &name, const DecodeOptions &options);

// Reads the file, or standard input for "-", and decodes it as above. A file
// over kMaxFileBytes is refused from its size, before it is read. Throws
// Failure, naming the picture by displayName().
Image readImage(const std::string &path);
Image readImage(const std::string &path, const DecodeOptions &options);

// The name messages use for the path: "standard input" for "-".
std::string displayName(const std::string &path);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_DECODE_H
