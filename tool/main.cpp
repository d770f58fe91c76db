// main.cpp: the tessik32 command: crop, resize and thumbnail PNG and JPEG pictures with the library.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "decode.h"
#include "encode.h"
#include "image.h"
#include "output_file.h"
#include "tessik32.h"

namespace {

using tessik32_tool::Failure;
using tessik32_tool::Image;

const char kUsage[] =
    "usage: tessik32 COMMAND ARGUMENTS\n"
    "\n"
    "  crop IMAGE [--output FILE.png]     print the rectangle left after trimming uniform borders\n"
    "  resize IMAGE WIDTHxHEIGHT OUT.png  shrink the whole picture to WIDTHxHEIGHT\n"
    "  thumb IMAGE WIDTHxHEIGHT OUT.png   trim the borders, then shrink to fit the box\n"
    "\n"
    "IMAGE is a PNG or JPEG file; the output is always PNG. 'tessik32 COMMAND --help'\n"
    "tells more about a command, 'tessik32 --version' prints the version.\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be read, is not a valid picture\n"
    "or cannot be written, 2 for a mistake in the command line.\n";

const char kCropHelp[] =
    "usage: tessik32 crop IMAGE [--output FILE.png]\n"
    "\n"
    "Prints LEFT TOP WIDTH HEIGHT, the rectangle left after trimming bands of\n"
    "identical columns and rows (alpha included) from the picture's edges. Each\n"
    "band keeps its innermost line, and rows are trimmed only while the rectangle\n"
    "is taller than three quarters of its width. With --output, also writes that\n"
    "rectangle of the picture as a PNG.\n";

const char kResizeHelp[] =
    "usage: tessik32 resize IMAGE WIDTHxHEIGHT OUT.png\n"
    "\n"
    "Shrinks the picture to WIDTHxHEIGHT with a box filter and writes it as a PNG.\n"
    "Each side must be at least 1 and at most the picture's. Alpha is not averaged:\n"
    "each output pixel keeps the alpha of the input pixel at the same position.\n";

const char kThumbHelp[] =
    "usage: tessik32 thumb IMAGE WIDTHxHEIGHT OUT.png\n"
    "\n"
    "Trims the uniform borders as 'tessik32 crop' does, then shrinks what is left\n"
    "to the largest size that fits in the WIDTHxHEIGHT box with its aspect ratio\n"
    "kept, each side rounded to the nearest pixel and at least 1. A rectangle that\n"
    "already fits keeps its size: nothing is enlarged. Writes a PNG.\n";

// The picture being worked on, so that running out of memory can name it.
std::string pictureInProgress;

// A mistake in the command line rather than in a file; it exits with 2.
struct UsageError {
  std::string message;
};

struct Size {
  std::uint32_t width;
  std::uint32_t height;
};

std::string describe(Size size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

// Digits only: no sign, space or exponent sneaks through, and anything above
// 2^32 - 1 is refused rather than wrapped.
bool parseSide(const std::string &text, std::uint32_t &side) {
  // 2^32 - 1 has 10 digits; at most 10 digits cannot overflow 64 bits below.
  if (text.empty() || text.size() > 10) {
    return false;
  }
  std::uint64_t value = 0;
  for (char digit : text) {
    if (digit < '0' || digit > '9') {
      return false;
    }
    value = value * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  if (value > UINT32_MAX) {
    return false;
  }
  side = static_cast<std::uint32_t>(value);
  return true;
}

// The message names the picture the size was meant for.
Size parseTarget(const std::string &path, const std::string &text) {
  const std::string::size_type cross = text.find('x');
  Size size{};
  if (cross == std::string::npos || !parseSide(text.substr(0, cross), size.width) ||
      !parseSide(text.substr(cross + 1), size.height)) {
    throw UsageError{path + ": '" + text + "' is not a size: write WIDTHxHEIGHT, for example 320x240"};
  }
  if (size.width == 0 || size.height == 0) {
    throw UsageError{path + ": the size " + text + " has a side of 0; each side must be at least 1"};
  }
  return size;
}

// The largest size inside the box with the rectangle's aspect ratio, each side
// rounded to the nearest pixel (halves up) and at least 1, never larger than
// the rectangle itself.
Size fitInBox(Size rectangle, Size box) {
  if (rectangle.width <= box.width && rectangle.height <= box.height) {
    return rectangle;
  }
  // The rectangle has at most 2^28 pixels, so each of its sides is at most
  // 2^28, and these products of a side and a box side (below 2^32) stay below
  // 2^60.
  const std::uint64_t widthBound = std::uint64_t{box.width} * rectangle.height;
  const std::uint64_t heightBound = std::uint64_t{box.height} * rectangle.width;
  if (widthBound <= heightBound) {
    // The width binds, and box.width < rectangle.width: had it not been, the
    // comparison would give box.height >= rectangle.height and the rectangle
    // would have fitted. So the numerator below stays under 2^61 + 2^28.
    const std::uint64_t height = (2 * widthBound + rectangle.width) / (2 * std::uint64_t{rectangle.width});
    return Size{box.width, static_cast<std::uint32_t>(height == 0 ? 1 : height)};
  }
  // Likewise the height binds with box.height < rectangle.height.
  const std::uint64_t width = (2 * heightBound + rectangle.height) / (2 * std::uint64_t{rectangle.height});
  return Size{static_cast<std::uint32_t>(width == 0 ? 1 : width), box.height};
}

struct Rectangle {
  std::uint32_t left, top, width, height;
};

Rectangle findCrop(const std::string &path, const Image &image) {
  Rectangle found{};
  if (cropBitmapData(image.pixels.data(), image.width, image.height, &found.left, &found.top, &found.width,
                     &found.height) != 1) {
    throw Failure(path, "the library refused to crop the picture");
  }
  return found;
}

void writePicture(const std::string &path, const Image &image) {
  tessik32_tool::writeOutputFile(path, tessik32_tool::encodePng(image, path));
}

// Shrinks the picture in place and returns the target corner, which the
// library leaves at the picture's own row stride.
Image shrink(const std::string &path, Image &image, Size target) {
  if (resizeBitmapData(image.pixels.data(), target.width, target.height, image.width, image.height) != 1) {
    throw Failure(path, "the library refused to shrink the picture (out of memory?)");
  }
  return tessik32_tool::copyRectangle(image, 0, 0, target.width, target.height);
}

// Splits the arguments after the command into positionals and --output; a
// lone "--" makes everything after it positional, for names starting with '-'.
struct Arguments {
  std::vector<std::string> positionals;
  std::string output;
  bool hasOutput = false;
  bool help = false;
};

Arguments parseArguments(const std::vector<std::string> &words, bool acceptsOutput) {
  Arguments arguments;
  bool optionsEnded = false;
  for (std::size_t index = 0; index < words.size(); ++index) {
    const std::string &word = words[index];
    if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
      arguments.positionals.push_back(word);
    } else if (word == "--") {
      optionsEnded = true;
    } else if (word == "--help" || word == "-h") {
      arguments.help = true;
    } else if (acceptsOutput && (word == "--output" || word == "-o") && index + 1 < words.size()) {
      arguments.output = words[++index];
      arguments.hasOutput = true;
    } else if (acceptsOutput && word.rfind("--output=", 0) == 0) {
      arguments.output = word.substr(std::strlen("--output="));
      arguments.hasOutput = true;
    } else {
      throw UsageError{"unknown option '" + word + "'"};
    }
  }
  if (arguments.hasOutput && arguments.output.empty()) {
    throw UsageError{"--output needs a file name"};
  }
  return arguments;
}

void expectPositionals(const Arguments &arguments, std::size_t count, const char *command, const char *shape) {
  if (arguments.positionals.size() != count) {
    throw UsageError{std::string("expected ") + shape + " (see 'tessik32 " + command + " --help')"};
  }
}

int crop(const std::vector<std::string> &words) {
  const Arguments arguments = parseArguments(words, true);
  if (arguments.help) {
    std::fputs(kCropHelp, stdout);
    return 0;
  }
  expectPositionals(arguments, 1, "crop", "crop IMAGE [--output FILE.png]");
  const std::string &path = arguments.positionals[0];
  pictureInProgress = path;
  const Image image = tessik32_tool::readImage(path);
  const Rectangle found = findCrop(path, image);
  if (arguments.hasOutput) {
    writePicture(arguments.output,
                 tessik32_tool::copyRectangle(image, found.left, found.top, found.width, found.height));
  }
  std::printf("%u %u %u %u\n", static_cast<unsigned>(found.left), static_cast<unsigned>(found.top),
              static_cast<unsigned>(found.width), static_cast<unsigned>(found.height));
  return 0;
}

int resize(const std::vector<std::string> &words) {
  const Arguments arguments = parseArguments(words, false);
  if (arguments.help) {
    std::fputs(kResizeHelp, stdout);
    return 0;
  }
  expectPositionals(arguments, 3, "resize", "resize IMAGE WIDTHxHEIGHT OUT.png");
  const std::string &path = arguments.positionals[0];
  pictureInProgress = path;
  const Size target = parseTarget(path, arguments.positionals[1]);
  Image image = tessik32_tool::readImage(path);
  if (target.width > image.width || target.height > image.height) {
    throw Failure(path, "the target " + describe(target) + " is larger than the picture, which is " +
                            describe(Size{image.width, image.height}));
  }
  writePicture(arguments.positionals[2], shrink(path, image, target));
  return 0;
}

int thumb(const std::vector<std::string> &words) {
  const Arguments arguments = parseArguments(words, false);
  if (arguments.help) {
    std::fputs(kThumbHelp, stdout);
    return 0;
  }
  expectPositionals(arguments, 3, "thumb", "thumb IMAGE WIDTHxHEIGHT OUT.png");
  const std::string &path = arguments.positionals[0];
  pictureInProgress = path;
  const Size box = parseTarget(path, arguments.positionals[1]);
  const Image image = tessik32_tool::readImage(path);
  const Rectangle found = findCrop(path, image);
  // The resize works at the buffer's own stride, so the rectangle first gets
  // a buffer of its own.
  Image trimmed = tessik32_tool::copyRectangle(image, found.left, found.top, found.width, found.height);
  const Size size = fitInBox(Size{found.width, found.height}, box);
  writePicture(arguments.positionals[2], shrink(path, trimmed, size));
  return 0;
}

int run(const std::vector<std::string> &words) {
  if (words.empty()) {
    throw UsageError{"no command given (see 'tessik32 --help')"};
  }
  const std::string &command = words[0];
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("tessik32 %s\n", TESSIK32_VERSION);
    return 0;
  }
  if (command == "crop") {
    return crop(rest);
  }
  if (command == "resize") {
    return resize(rest);
  }
  if (command == "thumb") {
    return thumb(rest);
  }
  throw UsageError{"unknown command '" + command + "' (see 'tessik32 --help')"};
}

// File names come from the user but may hold anything; the message stays one
// line and sends no control codes to the terminal.
void report(const std::string &message) {
  std::string line = "tessik32: " + message;
  for (char &character : line) {
    if (static_cast<unsigned char>(character) < 0x20 || character == 0x7f) {
      character = '?';
    }
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  int status = 0;
  try {
    status = run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError &error) {
    report(error.message);
    return 2;
  } catch (const Failure &failure) {
    report(failure.what());
    return 1;
  } catch (const std::bad_alloc &) {
    report(pictureInProgress + ": not enough memory for the picture");
    return 1;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    report("standard output: cannot write");
    return 1;
  }
  return status;
}
