// registry.h: every format the command reads or writes, one row each; decoding, encoding, --format, messages and the help all come from the table.
#ifndef TESSIK32_TOOL_REGISTRY_H
#define TESSIK32_TOOL_REGISTRY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/decode.h"
#include "picture/image.h"

namespace tessik32_tool {

// Decodes a whole file held in memory. Throws Failure.
using Decoder = Image (*)(const std::uint8_t *bytes, std::size_t size, const DecodeOptions &options);

// For a format whose decoder can read a large file itself, a piece at a time,
// so that the file is never held whole: whether the first bytes in memory hold
// all that must come before the decoder takes over, and the decoder, which
// reads the rest from the descriptor.
struct FileReading {
  bool (*headerComplete)(const std::uint8_t *bytes, std::size_t size);
  Image (*decode)(const std::uint8_t *start, std::size_t size, int descriptor, const DecodeOptions &options);
};

// Encodes a picture; `opaque` says every pixel's A is 255, as encode() found
// it; `quality` (1 to 100) is for the lossy formats. Throws Failure.
using Encoder = std::vector<std::uint8_t> (*)(const Image &image, bool opaque, int quality);

// What the format carries, as the reader and the writer handle it.
struct Capabilities {
  bool alpha;            // transparency; a writer without it shows pixels over white
  bool profile;          // an ICC colour profile, read and embedded
  bool exifOrientation;  // the EXIF orientation tag, read and applied by the pipeline
  bool firstFrame;       // an animation is read as its first frame
};

struct Format {
  const char *name;  // as messages and the help show it: "WebP"
  // --format's word and the extensions of output names, lower case; any of
  // them names the format.
  const char *word;
  std::vector<const char *> extensions;
  // Whether the first bytes are this format's signature. Called on whatever
  // a stream's first piece holds, which may be short.
  bool (*matches)(const std::uint8_t *bytes, std::size_t size);
  Decoder decode;                   // nullptr: not read
  const FileReading *fileReading;  // nullptr: read whole into memory first
  Encoder encode;                   // nullptr: not written
  // Whether this system has what the encoder needs (nullptr: always), and
  // what it lacks otherwise, for the message.
  bool (*canEncode)();
  const char *encoderMissing;
  Capabilities capabilities;
  // What the help says of the inputs it takes, after "a PNG": "" or, in
  // brackets, the kinds it reads.
  const char *inputDetail;
};

// Every format, in the order the help lists them and signatures are tried.
const std::vector<Format> &formats();

// The format whose signature the bytes show, or nullptr.
const Format *formatOfBytes(const std::uint8_t *bytes, std::size_t size);

// The format a word or extension names (in any case), or nullptr.
const Format *formatOfWord(const std::string &word);

// PNG, the format of an output name without an extension.
const Format &defaultOutputFormat();

// The items as a list in prose: "a, b or c".
std::string listOf(const std::vector<std::string> &items);

// The names of the formats read, or written, as a list: "PNG, JPEG or WebP".
std::string readableNames();
std::string writableNames();

// The --format words of the formats written: "png, jpeg, webp or avif".
std::string writableWords();

// The extensions of the formats written, for the help and messages:
// ".png, .jpg, .jpeg, .webp or .avif".
std::string writableExtensions();

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_REGISTRY_H
