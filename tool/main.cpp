// main.cpp: the tessik32 command: crop, resize and thumbnail PNG, JPEG and WebP pictures with the library.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "alpha.h"
#include "batch.h"
#include "cli.h"
#include "decode.h"
#include "encode.h"
#include "image.h"
#include "output_file.h"
#include "tessik32.h"
#include "thumb.h"

namespace {

using tessik32_tool::Arguments;
using tessik32_tool::Failure;
using tessik32_tool::Image;
using tessik32_tool::Size;
using tessik32_tool::UsageError;

// Written to standard output by run for --help, -h and help, with status 0; a mistake in the
// command line gets a single line from report instead. The exit statuses promised at its end are
// the ones main and thumbBatch return, so the text and those returns have to change together.
const char kUsage[] =
    "usage: tessik32 COMMAND ARGUMENTS\n"
    "\n"
    "  crop IMAGE [-o FILE.png]            print the rectangle left after trimming uniform borders\n"
    "  resize IMAGE WIDTHxHEIGHT OUT.png   shrink the whole picture to WIDTHxHEIGHT\n"
    "  thumb IMAGE WIDTHxHEIGHT OUT        trim the borders, then shrink to fit the box\n"
    "  thumb -s WIDTHxHEIGHT -o PATTERN IMAGE...   the same for many pictures at once\n"
    "\n"
    "IMAGE is a PNG (the first frame of an animated one), a JPEG (RGB, grey,\n"
    "CMYK or YCCK) or a still WebP, or - for standard input. crop and resize\n"
    "write PNG; thumb writes PNG, JPEG or WebP as the output's name says. Every\n"
    "command takes the output as -o FILE or --output FILE too, and - is standard output.\n"
    "A symbolic link is followed and its target replaced; a FIFO or a device is\n"
    "written straight into; a file is replaced only once the new one is complete,\n"
    "keeping its permissions, and a file you may not write is left alone. Put --\n"
    "before names that start with -. 'tessik32 COMMAND --help' tells more about a\n"
    "command, 'tessik32 --version' prints the version.\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be read, is not a valid picture\n"
    "or cannot be written, 2 for a mistake in the command line.\n";

// The last sentence states a rule that crop enforces: an output of - is refused, because the
// rectangle line already goes to standard output.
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

// Holds literal %s sequences, so it has to be printed with fputs, as thumb does; given to printf
// as a format, each would be taken for a conversion with no argument behind it. The quality range
// here repeats the bounds that thumb passes to parseNumber.
const char kThumbHelp[] =
    "usage: tessik32 thumb IMAGE WIDTHxHEIGHT OUT [OPTIONS]\n"
    "       tessik32 thumb IMAGE WIDTHxHEIGHT -o OUT [OPTIONS]\n"
    "       tessik32 thumb -s WIDTHxHEIGHT -o PATTERN [OPTIONS] IMAGE...\n"
    "\n"
    "Trims the uniform borders as 'tessik32 crop' does, then shrinks what is left\n"
    "to the largest size that fits in the WIDTHxHEIGHT box with its aspect ratio\n"
    "kept, each side rounded to the nearest pixel and at least 1. A rectangle that\n"
    "already fits keeps its size: nothing is enlarged. Alpha is averaged as\n"
    "'tessik32 resize' does.\n"
    "\n"
    "A JPEG is decoded at the largest of the decoder's own reductions (1/2, 1/4,\n"
    "1/8) that still leaves at least twice the box's width and twice its height,\n"
    "which is much faster and takes far less memory. The result is close to the\n"
    "full-size one, not the same: sharp edges may land a fraction of a pixel\n"
    "apart. A picture whose EXIF data says it is to be shown turned or mirrored\n"
    "(JPEG, PNG) is turned first.\n"
    "\n"
    "The output's name chooses its format: .png, .jpg or .jpeg, .webp (any case);\n"
    "a name without an extension gets PNG. JPEG has no alpha: transparent parts\n"
    "are shown over white.\n"
    "\n"
    "With -s, every IMAGE gets a thumbnail, named by PATTERN, in which %s stands\n"
    "for the input's file name without its folder and extension (for example\n"
    "-o 'thumbs/%s.jpg'). The batch runs on every core, goes on past a file that\n"
    "fails (one line on standard error each; the exit status is then 1), and is\n"
    "refused before any work if two inputs would write one output or one would\n"
    "write over another's input.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT     the output file (or PATTERN with -s); - is standard output\n"
    "  -s, --size WxH       the box, for a batch\n"
    "  -j, --jobs N         pictures made at once in a batch (default: every core)\n"
    "  --exact              decode a JPEG at full size: for an opaque picture\n"
    "                       without an orientation tag, exactly the pixels of\n"
    "                       shrinking the whole decoded picture\n"
    "  --no-rotate          keep the stored orientation, ignoring the EXIF tag\n"
    "  --quality N          JPEG and WebP quality, 1 to 100 (default 85)\n"
    "  --format FORMAT      png, jpeg or webp, whatever the output's name\n";

// The picture being worked on, so that running out of memory can name it.
std::string pictureInProgress;

// In pixels of the picture handed to findCrop, with left and top counted from its first column and
// row. The members stand in the order in which crop prints them.
struct Rectangle {
  std::uint32_t left, top, width, height;
};

// Fully transparent pixels all count as one colour.
Rectangle findCrop(const std::string &name, const Image &image) {
  // Storage lent to cropView. It is declared at this level, before the reference, so that the view
  // stays valid through the library call if it refers to the copy rather than to the image.
  Image copy;
  const Image &view = tessik32_tool::cropView(image, copy);
  Rectangle found{};
  // Only a return of exactly 1 counts as success. The rectangle starts out zeroed and is handed
  // back only after that, so a caller never gets the zeros of a refused crop.
  if (cropBitmapData(view.pixels.data(), view.width, view.height, &found.left, &found.top, &found.width,
                     &found.height) != 1) {
    throw Failure(name, "the library refused to crop the picture");
  }
  return found;
}

// The PNG is encoded completely, as an argument, before writeOutputFile runs, so an exception from
// the encoder leaves the target as it was. For - the encoder gets a readable name, while the
// writer still gets the bare - that it tests for.
void writePicture(const std::string &path, const Image &image) {
  tessik32_tool::writeOutputFile(path, tessik32_tool::encodePng(image, path == "-" ? "standard output" : path));
}

// The name serves only the message. The image is handed on as modifiable, so a caller should not
// rely on its pixels afterwards; resize makes this its last use of the picture.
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
  // For resize the count is 2: with the words in.png 100x50 out.png there are three positionals,
  // so the last moves to the output and two remain. When -o was given as well, nothing moves, and
  // the three left over fail the check below.
  if (outputPositional && !arguments.hasOutput && arguments.positionals.size() == count + 1) {
    arguments.output = arguments.positionals.back();
    arguments.hasOutput = true;
    arguments.positionals.pop_back();
  }
  // With outputPositional false, as crop calls it, a missing output is accepted and an extra
  // positional is an error. After this check the callers may index the positionals up to count - 1
  // without looking at the size again.
  if (arguments.positionals.size() != count || (outputPositional && !arguments.hasOutput)) {
    throw UsageError{std::string("expected ") + shape + " (see 'tessik32 " + command + " --help')"};
  }
}

// The name is recorded before the read starts, since decoding may be what runs out of memory, and
// main can then say which picture it was. crop and resize also use the recorded name in their
// later messages.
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
  // Tested before the picture is read, so the mistake costs no decoding and is reported as one of
  // usage, with status 2.
  if (arguments.hasOutput && arguments.output == "-") {
    throw UsageError{"crop prints the rectangle on standard output, so the picture cannot go there too"};
  }
  const std::string &path = arguments.positionals[0];
  const Image image = readPicture(path);
  const Rectangle found = findCrop(pictureInProgress, image);
  // The file is written before the rectangle is printed: if writing throws, standard output has
  // received nothing, and a script reading it does not take a rectangle for a success.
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
  // Each side is checked on its own, so for a picture of 200x100 a target of 100x150 is refused
  // although its width fits. Equal sides pass, which makes a target of 200x100 valid.
  if (target.width > image.width || target.height > image.height) {
    throw Failure(pictureInProgress, "the target " + describe(target) + " is larger than the picture, which is " +
                                         describe(Size{image.width, image.height}));
  }
  writePicture(arguments.output, shrink(pictureInProgress, image, target));
  return 0;
}

// File names come from the user but may hold anything; the message stays one
// line and sends no control codes to the terminal.
void report(const std::string &message) {
  // Also handed to runBatch as its way to report, so messages of a batch get the same prefix and
  // cleaning as those of main.
  std::string line = "tessik32: " + message;
  for (char &character : line) {
    // The cast matters where char is signed: the bytes of a UTF-8 name from 0x80 up would be
    // negative there and all turn into question marks. As written they pass unchanged, while a
    // newline inside a name becomes a question mark, so a message cannot spread over two lines.
    if (static_cast<unsigned char>(character) < 0x20 || character == 0x7f) {
      character = '?';
    }
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

// Each entry gives the long name, the short letter or 0 for none, and whether a value follows. The
// long names are the keys that thumb, thumbBatch and outputFormat look up, also when the user
// typed -s or -j, so a name changed here must change there too.
const std::vector<tessik32_tool::CommandOption> kThumbOptions = {
    {"size", 's', true}, {"jobs", 'j', true}, {"exact", 0, false},
    {"no-rotate", 0, false}, {"quality", 0, true}, {"format", 0, true},
};

// A whole number from first to last, for the option named.
unsigned parseNumber(const std::string &option, const std::string &text, unsigned first, unsigned last) {
  unsigned value = 0;
  for (char digit : text) {
    // At most 4 digits are read before a value over `last` (below 10^4 here) is refused.
    if (digit < '0' || digit > '9' || value > last) {
      // One past the range serves as the mark for a refusal, so that a bad character and a number
      // that is too large meet the same test below: with last at 100, 12x ends as 101. As the
      // comparison comes before the multiplication, value is at most last when it is multiplied;
      // for 4096 the largest result is 40969, far from wrapping.
      value = last + 1;
      break;
    }
    value = value * 10 + static_cast<unsigned>(digit - '0');
  }
  // The test for empty text is separate because no digit leaves value at 0, which a range starting
  // at 0 would accept. Leading zeros are allowed: 007 gives 7.
  if (text.empty() || value < first || value > last) {
    throw UsageError{"option '--" + option + "' takes a whole number from " + std::to_string(first) + " to " +
                     std::to_string(last) + ", not '" + text + "'"};
  }
  return value;
}

// The output's format: --format's, or the one its name asks for.
tessik32_tool::OutputFormat outputFormat(const Arguments &arguments, const std::string &output) {
  tessik32_tool::OutputFormat format{};
  // When --format is given the name is not looked at, so any name may carry any format. The
  // comparison is exact, in lower case: PNG is refused as unknown.
  const auto named = arguments.options.find("format");
  if (named != arguments.options.end()) {
    if (named->second == "png") {
      return tessik32_tool::OutputFormat::kPng;
    }
    if (named->second == "jpeg" || named->second == "jpg") {
      return tessik32_tool::OutputFormat::kJpeg;
    }
    if (named->second == "webp") {
      return tessik32_tool::OutputFormat::kWebp;
    }
    throw UsageError{"unknown format '" + named->second + "': choose png, jpeg or webp"};
  }
  if (!tessik32_tool::formatFromName(output, format)) {
    throw UsageError{output + ": cannot tell the format from the name: end it in .png, .jpg, .jpeg or .webp, "
                              "or name the format with --format"};
  }
  return format;
}

// Names, formats, clashes and the thread count are all checked before runBatch is called, so a
// mistake in the command line ends the command with status 2 before any thumbnail is made.
int thumbBatch(const Arguments &arguments, const tessik32_tool::ThumbSettings &settings) {
  if (!arguments.hasOutput) {
    throw UsageError{"a batch needs -o PATTERN, for example -o 'thumbs/%s.jpg' (see 'tessik32 thumb --help')"};
  }
  if (arguments.positionals.empty()) {
    throw UsageError{"no pictures given (see 'tessik32 thumb --help')"};
  }
  std::vector<tessik32_tool::BatchJob> jobs;
  std::vector<tessik32_tool::OutputFormat> formats;
  for (const std::string &input : arguments.positionals) {
    // Standard input can be read through only once, so a second picture beside it, even another -,
    // is refused.
    if (input == "-" && arguments.positionals.size() > 1) {
      throw UsageError{"standard input can only be the one picture of a batch"};
    }
    // The two vectors grow in step: the format at an index belongs to the job at the same index,
    // which the make step below relies on. An early continue between the two calls would shift
    // every later format.
    jobs.push_back({input, tessik32_tool::outputFromPattern(arguments.output, input)});
    formats.push_back(outputFormat(arguments, jobs.back().output));
  }
  const std::string clash = tessik32_tool::findOutputClash(jobs);
  if (!clash.empty()) {
    throw UsageError{"refusing the batch: " + clash};
  }
  const auto jobs_option = arguments.options.find("jobs");
  // 4096 threads is beyond any machine this runs on, and each may hold a
  // picture of up to 1 GiB.
  const unsigned threads = jobs_option == arguments.options.end()
                               ? tessik32_tool::availableCores()
                               : parseNumber("jobs", jobs_option->second, 1, 4096);
  tessik32_tool::BatchSteps steps;
  // The job's index is found from its address: the third job lies 2 past jobs.data() and takes
  // formats[2]. This holds only while runBatch passes references to the elements of this very
  // vector, not copies, and while jobs is not resized after this point.
  steps.make = [&](const tessik32_tool::BatchJob &job) {
    return tessik32_tool::makeThumbnail(job.input, settings, formats[static_cast<std::size_t>(&job - jobs.data())]);
  };
  steps.write = [](const tessik32_tool::BatchJob &job, const std::vector<std::uint8_t> &bytes) {
    tessik32_tool::writeOutputFile(job.output, bytes);
  };
  const unsigned failed = tessik32_tool::runBatch(jobs, threads, steps, report, isatty(STDERR_FILENO) == 1);
  return failed == 0 ? 0 : 1;
}

int thumb(const std::vector<std::string> &words) {
  Arguments arguments = tessik32_tool::parseArguments(words, kThumbOptions);
  if (arguments.help) {
    std::fputs(kThumbHelp, stdout);
    return 0;
  }
  tessik32_tool::ThumbSettings settings;
  // Flags without a value count by their presence alone, and no-rotate is turned round into the
  // positive setting. Quality is assigned only when given, so otherwise the default of
  // ThumbSettings stands.
  settings.exact = arguments.options.count("exact") != 0;
  settings.rotate = arguments.options.count("no-rotate") == 0;
  const auto quality = arguments.options.find("quality");
  if (quality != arguments.options.end()) {
    settings.quality = static_cast<int>(parseNumber("quality", quality->second, 1, 100));
  }
  // The presence of -s, not the number of pictures, chooses the batch form. The box then comes
  // from the option and every positional is an input, while in the single form the second
  // positional is the box.
  const auto size = arguments.options.find("size");
  if (size != arguments.options.end()) {
    settings.box = tessik32_tool::parseSize("--size", size->second);
    return thumbBatch(arguments, settings);
  }
  // Reached only without -s; -j is refused here rather than silently ignored.
  if (arguments.options.count("jobs") != 0) {
    throw UsageError{"-j is for batches, which give the box with -s (see 'tessik32 thumb --help')"};
  }
  expectPositionals(arguments, 2, true, "thumb", "thumb IMAGE WIDTHxHEIGHT OUT, or thumb -s WIDTHxHEIGHT -o PATTERN IMAGE...");
  const std::string &path = arguments.positionals[0];
  settings.box = tessik32_tool::parseSize(tessik32_tool::displayName(path), arguments.positionals[1]);
  // Settled before the picture is decoded, so an output name whose extension tells no format fails
  // at once.
  const tessik32_tool::OutputFormat format = outputFormat(arguments, arguments.output);
  // This path does not go through readPicture, so the name for an out-of-memory message is set
  // here. The thumbnail is then made in full before writeOutputFile is entered, and a picture that
  // cannot be decoded leaves an existing output untouched.
  pictureInProgress = tessik32_tool::displayName(path);
  tessik32_tool::writeOutputFile(arguments.output, tessik32_tool::makeThumbnail(path, settings, format));
  return 0;
}

// Takes the words after the program's name. The first must be the command, as no options are read
// before it: with -o first, the command is reported as unknown. A --help after the command is left
// to that command.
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

}  // namespace

int main(int argc, char **argv) {
  int status = 0;
  try {
    status = run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError &error) {
    // Mistakes in the command line end with 2 and trouble with a file or picture with 1, so
    // scripts can tell them apart. A batch in which some pictures failed returns its 1 through run
    // instead of throwing.
    report(error.message);
    return 2;
  } catch (const Failure &failure) {
    report(failure.what());
    return 1;
  } catch (const std::bad_alloc &) {
    report(pictureInProgress + ": not enough memory for the picture");
    return 1;
  }
  // Output through stdio is buffered, so a full disk or a closed descriptor may show only at this
  // flush; ferror also catches a write that failed earlier. Without the check, crop could lose its
  // rectangle and still exit with 0. Pictures sent to standard output do not pass through this
  // buffer, as writeOutputFile uses the descriptor directly.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    report("standard output: cannot write");
    return 1;
  }
  return status;
}
