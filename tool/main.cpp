// main.cpp: the tessik32 command: crop, resize and thumbnail PNG and JPEG pictures with the library.
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "alpha.h"
#include "cli.h"
#include "decode.h"
#include "encode.h"
#include "image.h"
#include "output_file.h"
#include "tessik32.h"

namespace {

using tessik32_tool::Arguments;
using tessik32_tool::Failure;
using tessik32_tool::Image;
using tessik32_tool::Size;
using tessik32_tool::UsageError;

const char kUsage[] =
    "usage: tessik32 COMMAND ARGUMENTS\n"
    "\n"
    "  crop IMAGE [-o FILE.png]            print the rectangle left after trimming uniform borders\n"
    "  resize IMAGE WIDTHxHEIGHT OUT.png   shrink the whole picture to WIDTHxHEIGHT\n"
    "  thumb IMAGE WIDTHxHEIGHT OUT.png    trim the borders, then shrink to fit the box\n"
    "\n"
    "IMAGE is a PNG (the first frame of an animated one) or a JPEG (RGB, grey,\n"
    "CMYK or YCCK), or - for standard input. The output is always PNG; every\n"
    "command takes it as -o FILE or --output FILE too, and - is standard output.\n"
    "A symbolic link is followed and its target replaced; a FIFO or a device is\n"
    "written straight into; a file is replaced only once the new one is complete,\n"
    "keeping its permissions, and a file you may not write is left alone. Put --\n"
    "before names that start with -. 'tessik32 COMMAND --help' tells more about a\n"
    "command, 'tessik32 --version' prints the version.\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be read, is not a valid picture\n"
    "or cannot be written, 2 for a mistake in the command line.\n";

const char kCropHelp[] =
    "usage: tessik32 crop IMAGE [-o FILE.png | --output FILE.png]\n"
    "\n"
    "Prints LEFT TOP WIDTH HEIGHT, the rectangle left after trimming bands of\n"
    "identical columns and rows (alpha included) from the picture's edges. Every\n"
    "fully transparent pixel counts as the same colour, whatever colour bytes it\n"
    "hides. Each band keeps its innermost line, and rows are trimmed only while\n"
    "the rectangle is taller than three quarters of its width. With -o, also\n"
    "writes that rectangle of the picture as a PNG (not to standard output, where\n"
    "the rectangle is printed).\n";

const char kResizeHelp[] =
    "usage: tessik32 resize IMAGE WIDTHxHEIGHT OUT.png\n"
    "       tessik32 resize IMAGE WIDTHxHEIGHT -o OUT.png\n"
    "\n"
    "Shrinks the picture to WIDTHxHEIGHT with a box filter and writes it as a PNG.\n"
    "Each side must be at least 1 and at most the picture's. Alpha is averaged\n"
    "like the colours, and colour is weighted by alpha, so fully transparent\n"
    "pixels lend no colour to their neighbours. A picture that is opaque\n"
    "everywhere stays opaque, and is written as RGB.\n";

const char kThumbHelp[] =
    "usage: tessik32 thumb IMAGE WIDTHxHEIGHT OUT.png\n"
    "       tessik32 thumb IMAGE WIDTHxHEIGHT -o OUT.png\n"
    "\n"
    "Trims the uniform borders as 'tessik32 crop' does, then shrinks what is left\n"
    "to the largest size that fits in the WIDTHxHEIGHT box with its aspect ratio\n"
    "kept, each side rounded to the nearest pixel and at least 1. A rectangle that\n"
    "already fits keeps its size: nothing is enlarged. Alpha is averaged as\n"
    "'tessik32 resize' does. Writes a PNG.\n";

// The picture being worked on, so that running out of memory can name it.
std::string pictureInProgress;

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

// Fully transparent pixels all count as one colour.
Rectangle findCrop(const std::string &name, const Image &image) {
  Image copy;
  const Image &view = tessik32_tool::cropView(image, copy);
  Rectangle found{};
  if (cropBitmapData(view.pixels.data(), view.width, view.height, &found.left, &found.top, &found.width,
                     &found.height) != 1) {
    throw Failure(name, "the library refused to crop the picture");
  }
  return found;
}

void writePicture(const std::string &path, const Image &image) {
  tessik32_tool::writeOutputFile(path, tessik32_tool::encodePng(image, tessik32_tool::displayName(path)));
}

Image shrink(const std::string &name, Image &image, Size target) {
  Image result;
  if (!tessik32_tool::shrinkPicture(image, target.width, target.height, result)) {
    throw Failure(name, "the library refused to shrink the picture (out of memory?)");
  }
  return result;
}

// The positionals a command expects, the output either the last of them or
// given with -o, not both.
void expectPositionals(Arguments &arguments, std::size_t count, bool outputPositional, const char *command,
                       const char *shape) {
  if (outputPositional && !arguments.hasOutput && arguments.positionals.size() == count + 1) {
    arguments.output = arguments.positionals.back();
    arguments.hasOutput = true;
    arguments.positionals.pop_back();
  }
  if (arguments.positionals.size() != count || (outputPositional && !arguments.hasOutput)) {
    throw UsageError{std::string("expected ") + shape + " (see 'tessik32 " + command + " --help')"};
  }
}

Image readPicture(const std::string &path) {
  pictureInProgress = tessik32_tool::displayName(path);
  return tessik32_tool::readImage(path);
}

int crop(const std::vector<std::string> &words) {
  Arguments arguments = tessik32_tool::parseArguments(words);
  if (arguments.help) {
    std::fputs(kCropHelp, stdout);
    return 0;
  }
  expectPositionals(arguments, 1, false, "crop", "crop IMAGE [-o FILE.png]");
  if (arguments.hasOutput && arguments.output == "-") {
    throw UsageError{"crop prints the rectangle on standard output, so the picture cannot go there too"};
  }
  const std::string &path = arguments.positionals[0];
  const Image image = readPicture(path);
  const Rectangle found = findCrop(pictureInProgress, image);
  if (arguments.hasOutput) {
    writePicture(arguments.output,
                 tessik32_tool::copyRectangle(image, found.left, found.top, found.width, found.height));
  }
  std::printf("%u %u %u %u\n", static_cast<unsigned>(found.left), static_cast<unsigned>(found.top),
              static_cast<unsigned>(found.width), static_cast<unsigned>(found.height));
  return 0;
}

int resize(const std::vector<std::string> &words) {
  Arguments arguments = tessik32_tool::parseArguments(words);
  if (arguments.help) {
    std::fputs(kResizeHelp, stdout);
    return 0;
  }
  expectPositionals(arguments, 2, true, "resize", "resize IMAGE WIDTHxHEIGHT OUT.png");
  const std::string &path = arguments.positionals[0];
  const Size target = tessik32_tool::parseSize(tessik32_tool::displayName(path), arguments.positionals[1]);
  Image image = readPicture(path);
  if (target.width > image.width || target.height > image.height) {
    throw Failure(pictureInProgress, "the target " + describe(target) + " is larger than the picture, which is " +
                                         describe(Size{image.width, image.height}));
  }
  writePicture(arguments.output, shrink(pictureInProgress, image, target));
  return 0;
}

int thumb(const std::vector<std::string> &words) {
  Arguments arguments = tessik32_tool::parseArguments(words);
  if (arguments.help) {
    std::fputs(kThumbHelp, stdout);
    return 0;
  }
  expectPositionals(arguments, 2, true, "thumb", "thumb IMAGE WIDTHxHEIGHT OUT.png");
  const std::string &path = arguments.positionals[0];
  const Size box = tessik32_tool::parseSize(tessik32_tool::displayName(path), arguments.positionals[1]);
  const Image image = readPicture(path);
  const Rectangle found = findCrop(pictureInProgress, image);
  // The resize works at the buffer's own stride, so the rectangle first gets
  // a buffer of its own.
  Image trimmed = tessik32_tool::copyRectangle(image, found.left, found.top, found.width, found.height);
  const Size size = fitInBox(Size{found.width, found.height}, box);
  writePicture(arguments.output, shrink(pictureInProgress, trimmed, size));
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
