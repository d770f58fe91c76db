// main.cpp: the tessik32 command line: its help, its one option table, and which command each call runs.
#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "formats/decode.h"
#include "formats/encode.h"
#include "formats/registry.h"
#include "io/output_file.h"
#include "picture/image.h"
#include "pipeline/thumb.h"

namespace {

using namespace tessik32_tool;

const char kUsageCommands[] =
    "usage: tessik32 COMMAND ARGUMENTS\n"
    "\n"
    "  crop IMAGE [-o FILE]               print the rectangle left after trimming uniform lines\n"
    "  resize IMAGE WIDTHxHEIGHT OUT      shrink the whole picture to WIDTHxHEIGHT\n"
    "  thumb IMAGE SIZE OUT               shrink to fit the box, trimming borders if asked\n"
    "  thumb -s SIZE [-o PATTERN] IMAGE...   the same for many pictures at once\n"
    "\n";

const char kUsageOutputs[] =
    "Every command takes the output as -o FILE or --output FILE too, and - is "
    "standard output. An output that is one of the inputs (by any name or link) is refused before any work. A "
    "symbolic link is followed and its target replaced; a FIFO or a device is written straight into; a file is "
    "replaced only once the new one is complete, keeping its permissions, and a file you may not write is left "
    "alone. In a shared folder such as /tmp (sticky and writable by all), another user's link, FIFO or device is "
    "refused. SIGINT and SIGTERM leave no temporary file (exit status 130, 143). Put -- before names that start with -. 'tessik32 COMMAND --help' tells more about a command, "
    "'tessik32 --version' prints the version.";

const char kUsageExit[] =
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be read, is not a valid picture\n"
    "or cannot be written, 2 for a mistake in the command line.\n";

// The formats read, as the help lists them: "a PNG (the first frame of an
// animated one), a JPEG (RGB, grey, CMYK or YCCK), ...".
std::string inputsHelp() {
  std::vector<std::string> inputs;
  for (const Format &format : formats()) {
    if (format.decode == nullptr) {
      continue;
    }
    std::string details = format.inputDetail;
    if (format.capabilities.firstFrame) {
      details += std::string(details.empty() ? "" : "; ") + "the first frame of an animated one";
    }
    const bool vowel = std::string("AEIOU").find(format.name[0]) != std::string::npos;
    inputs.push_back(std::string(vowel ? "an " : "a ") + format.name + (details.empty() ? "" : " (" + details + ")"));
  }
  return listOf(inputs);
}

std::string usage() {
  const std::string formatsParagraph = "IMAGE is " + inputsHelp() + " picture, or - for standard input. Every command "
                                       "writes " + writableNames() + " as the output's name says (" +
                                       writableExtensions() + ", in any case; " + defaultOutputFormat().name +
                                       " for a name without an extension), or as --format says. ";
  return kUsageCommands + wrap(formatsParagraph + kUsageOutputs, 79) + kUsageExit;
}

const char kCropHelp[] =
    "usage: tessik32 crop IMAGE [-o FILE | --output FILE]\n"
    "\n"
    "Prints LEFT TOP WIDTH HEIGHT, the rectangle left after trimming bands of\n"
    "identical columns and rows (alpha included) from the picture's edges. Every\n"
    "fully transparent pixel counts as the same colour, whatever colour bytes it\n"
    "hides. Each band keeps its innermost line, and rows are trimmed only while\n"
    "the rectangle is taller than three quarters of its width. With -o, also\n"
    "writes that rectangle of the picture (not to standard output, where the\n"
    "rectangle is printed).\n"
    "\n";

const char kResizeHelp[] =
    "usage: tessik32 resize IMAGE WIDTHxHEIGHT OUT\n"
    "       tessik32 resize IMAGE WIDTHxHEIGHT -o OUT\n"
    "\n"
    "Shrinks the picture to WIDTHxHEIGHT with a Lanczos3 filter, or the one --filter\n"
    "names. Each side must be at\n"
    "least 1 and at most the picture's; give one side only (200x or x200) to\n"
    "keep the aspect ratio. Alpha is averaged like the colours, and colour is\n"
    "weighted by alpha, so fully transparent pixels lend no colour to their\n"
    "neighbours. A picture that is opaque everywhere stays opaque, and a PNG of it\n"
    "is RGB. The colours stay as stored, and the input's colour profile goes\n"
    "into the output.\n"
    "\n";

const char kThumbHelpShrink[] =
    "usage: tessik32 thumb IMAGE SIZE OUT [OPTIONS]\n"
    "       tessik32 thumb IMAGE SIZE -o OUT [OPTIONS]\n"
    "       tessik32 thumb -s SIZE [-o PATTERN] [OPTIONS] IMAGE...\n"
    "\n"
    "Shrinks the whole picture to the largest size that fits in the box with its\n"
    "aspect ratio kept, each side rounded to the nearest pixel and at least 1. A\n"
    "picture that already fits keeps its size: nothing is enlarged. SIZE is\n"
    "WIDTHxHEIGHT, or one side: 200x (200 wide), x200 (200 high), 200 (a 200x200\n"
    "box). The shrink is a Lanczos3 filter unless --filter says otherwise, and\n"
    "alpha is averaged as 'tessik32 resize' does.\n"
    "\n"
    "Nothing is trimmed unless asked. With --trim, borders go first: the rows and\n"
    "columns at the four edges whose every pixel is within the threshold (10 of\n"
    "255 in each of R, G, B and A unless --threshold says otherwise; 0 for the exact\n"
    "colour) of the top-left pixel's colour, such as the black bands around a\n"
    "video still or the white margin of a scan. A picture that is all border is\n"
    "kept whole. --trim=lines trims as 'tessik32 crop' does instead.\n"
    "\n"
    "A JPEG is decoded at the largest of the decoder's own reductions (1/2, 1/4,\n"
    "1/8) that still leaves at least twice the thumbnail's width and height (twice\n"
    "the box's with --trim),\n"
    "which is much faster and takes far less memory; the pixel limit counts the\n"
    "pixels decoded, so a JPEG too large to decode whole still makes a thumbnail.\n"
    "The result is close to the full-size one, not the same: sharp edges may land\n"
    "a fraction of a pixel apart.\n"
    "\n";

const char kThumbHelpColour[] =
    "A picture with a colour profile (Display P3, Adobe RGB, a CMYK press\n"
    "profile, ...) is converted to sRGB and written without a profile, unless\n"
    "--keep-profile is given. A profile that cannot be used gives a warning,\n"
    "and the colours are taken as sRGB.\n"
    "\n";

const char kThumbHelpBatch[] =
    "With -s, every IMAGE gets a thumbnail, named by PATTERN, in which %s stands\n"
    "for the input's file name without its folder and extension (for example\n"
    "-o 'thumbs/%s.jpg'). Without -o, each goes beside its input as tn_NAME.jpg.\n"
    "The batch runs on every core, goes on past a file that fails (one line on\n"
    "standard error each; the exit status is then 1), and is refused before any\n"
    "work if two inputs would write one output or an output is any input. On a\n"
    "terminal, standard error shows how many are done and failed, the pictures\n"
    "per second and the time left, unless -q is given.\n"
    "\n";

// The names of the formats whose row says yes, as a list.
std::string namesWhere(bool (*says)(const Format &format)) {
  std::vector<std::string> names;
  for (const Format &format : formats()) {
    if (says(format)) {
      names.push_back(format.name);
    }
  }
  return listOf(names);
}

std::string thumbHelp() {
  const std::string turned = namesWhere([](const Format &format) {
    return format.decode != nullptr && format.capabilities.exifOrientation;
  });
  const std::string withoutAlpha = namesWhere([](const Format &format) {
    return format.encode != nullptr && !format.capabilities.alpha;
  });
  return kThumbHelpShrink +
         wrap("A picture whose EXIF data says it is to be shown turned or mirrored (" + turned + ") is turned first.",
              79) +
         "\n" + kThumbHelpColour +
         wrap("The output's name chooses its format (see 'tessik32 --help'). " + withoutAlpha +
                  " has no alpha: transparent parts are shown over white.",
              79) +
         "\n" + kThumbHelpBatch;
}

// Which commands take an option.
enum : unsigned { kCrop = 1, kResize = 2, kThumb = 4, kWriting = kCrop | kResize | kThumb };

struct TableRow {
  unsigned commands;
  CommandOption option;
};

const TableRow kOptionTable[] = {
    {kWriting,
     {"output", 'o', OptionValue::kRequired, "OUT", "the output file (PATTERN in a batch); - is standard output"}},
    {kThumb, {"size", 's', OptionValue::kRequired, "SIZE", "the box, for a batch"}},
    {kThumb, {"jobs", 'j', OptionValue::kRequired, "N", "pictures made at once in a batch (default: every core)"}},
    {kThumb, {"quiet", 'q', OptionValue::kNone, "", "no progress line for a batch on a terminal"}},
    {kThumb,
     {"memory", 0, OptionValue::kRequired, "SIZE",
      "memory the pictures made at once in a batch may take\ntogether, as 800M or 4G (default: half of the machine's)"}},
    {kThumb, {"trim", 0, OptionValue::kOptional, "RULE", "trim before shrinking: borders (the default RULE) or lines"}},
    {kThumb,
     {"threshold", 0, OptionValue::kRequired, "N", "how far, 0 to 255, a border's pixels may be from its colour (10)"}},
    {kThumb,
     {"exact", 0, OptionValue::kNone, "",
      "decode a JPEG at full size: for an opaque picture\nwithout an orientation tag, exactly the pixels of\n"
      "shrinking the whole decoded picture"}},
    {kThumb, {"no-rotate", 0, OptionValue::kNone, "", "keep the stored orientation, ignoring the EXIF tag"}},
    {kThumb,
     {"keep-profile", 0, OptionValue::kNone, "",
      "keep the stored colours and write the input's colour\nprofile into the output, rather than converting to sRGB"}},
    {kResize | kThumb,
     {"filter", 0, OptionValue::kRequired, "NAME",
      "the shrink's filter: lanczos3 (the default), cubic,\nlinear, box, or library for the library's own"}},
    {kResize | kThumb,
     {"linear", 0, OptionValue::kNone, "", "average in linear light rather than on the stored\nsRGB values"}},
    {kWriting, {"format", 0, OptionValue::kRequired, "FORMAT", nullptr}},
    {kWriting, {"quality", 0, OptionValue::kRequired, "N", "JPEG, WebP and AVIF quality, 1 to 100 (default 85)"}},
};

std::vector<CommandOption> optionsOf(unsigned command) {
  // --format's help lists the formats written.
  static const std::string formatHelp = writableWords() + ", whatever the output's name";
  std::vector<CommandOption> options;
  for (const TableRow &row : kOptionTable) {
    if ((row.commands & command) != 0) {
      options.push_back(row.option);
      if (options.back().help == nullptr) {
        options.back().help = formatHelp.c_str();
      }
    }
  }
  return options;
}

// Reads the command's words; false when only help was asked for (and printed).
bool parse(const std::vector<std::string> &words, unsigned command, const std::string &help, Arguments &arguments) {
  const std::vector<CommandOption> options = optionsOf(command);
  arguments = parseArguments(words, options);
  if (arguments.help) {
    std::fputs(help.c_str(), stdout);
    std::fputs(optionsHelp(options).c_str(), stdout);
  }
  return !arguments.help;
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

// The output's format: --format's, or the one its name asks for; refused
// before any work when it is not written, or not on this system.
const Format *formatFor(const Arguments &arguments, const std::string &output) {
  const auto named = arguments.options.find("format");
  const Format *format = nullptr;
  if (named != arguments.options.end()) {
    format = formatOfWord(named->second);
    if (format == nullptr) {
      throw UsageError{"unknown format '" + named->second + "': choose " + writableWords()};
    }
  } else {
    format = formatOfOutputName(output);
    if (format == nullptr) {
      throw UsageError{output + ": cannot tell the format from the name: end it in " + writableExtensions() +
                       ", or name the format with --format"};
    }
  }
  if (format->encode == nullptr) {
    throw UsageError{output + ": " + format->name + " is read but not written: choose " + writableWords()};
  }
  if (format->canEncode != nullptr && !format->canEncode()) {
    throw UsageError{output + ": " + format->name + " output needs " + format->encoderMissing +
                     ", and this system has none"};
  }
  return format;
}

int quality(const Arguments &arguments) {
  const auto given = arguments.options.find("quality");
  return given == arguments.options.end() ? kDefaultQuality
                                          : static_cast<int>(parseNumber("quality", given->second, 1, 100));
}

ResampleOptions resampleOptions(const Arguments &arguments) {
  ResampleOptions options;
  const auto filter = arguments.options.find("filter");
  if (filter != arguments.options.end() && !filterFromWord(filter->second, options.filter)) {
    throw UsageError{"unknown filter '" + filter->second + "': choose " + filterWords()};
  }
  options.linearLight = arguments.has("linear");
  if (options.linearLight && options.filter == Filter::kLibrary) {
    throw UsageError{"--linear is for the command's own filters: the library averages the stored values"};
  }
  return options;
}

Output outputOf(const Arguments &arguments) {
  return Output{arguments.output, formatFor(arguments, arguments.output), quality(arguments)};
}

int crop(const std::vector<std::string> &words) {
  Arguments arguments;
  if (!parse(words, kCrop, kCropHelp, arguments)) {
    return 0;
  }
  expectPositionals(arguments, 1, false, "crop", "crop IMAGE [-o FILE]");
  if (arguments.hasOutput && arguments.output == "-") {
    throw UsageError{"crop prints the rectangle on standard output, so the picture cannot go there too"};
  }
  if (!arguments.hasOutput && (arguments.has("format") || arguments.has("quality"))) {
    throw UsageError{"--format and --quality are for the picture crop writes with -o"};
  }
  const Output output = arguments.hasOutput ? outputOf(arguments) : Output{};
  cropCommand(arguments.positionals[0], arguments.hasOutput ? &output : nullptr);
  return 0;
}

int resize(const std::vector<std::string> &words) {
  Arguments arguments;
  if (!parse(words, kResize, kResizeHelp, arguments)) {
    return 0;
  }
  expectPositionals(arguments, 2, true, "resize", "resize IMAGE WIDTHxHEIGHT OUT");
  const std::string &input = arguments.positionals[0];
  const Size target = parseSize(displayName(input), arguments.positionals[1], SizeForm::kOpenSide);
  resizeCommand(input, target, resampleOptions(arguments), outputOf(arguments));
  return 0;
}

ThumbSettings thumbSettings(const Arguments &arguments) {
  ThumbSettings settings;
  settings.exact = arguments.has("exact");
  settings.rotate = !arguments.has("no-rotate");
  settings.keepProfile = arguments.has("keep-profile");
  settings.quality = quality(arguments);
  settings.resample = resampleOptions(arguments);
  const auto trim = arguments.options.find("trim");
  if (trim != arguments.options.end()) {
    if (trim->second.empty() || trim->second == "borders") {
      settings.trim = TrimRule::kBorders;
    } else if (trim->second == "lines") {
      settings.trim = TrimRule::kLines;
    } else {
      throw UsageError{"unknown trim '" + trim->second + "': choose borders or lines"};
    }
  }
  const auto threshold = arguments.options.find("threshold");
  if (threshold != arguments.options.end()) {
    if (settings.trim != TrimRule::kBorders) {
      throw UsageError{"--threshold is for --trim (borders)"};
    }
    settings.trimThreshold = parseNumber("threshold", threshold->second, 0, 255);
  }
  return settings;
}

// A size in bytes as people write it: up to 9 digits, then K, M or G for
// powers of 1024, or nothing for bytes; at least 1M.
std::uint64_t parseMemory(const std::string &text) {
  const std::string::size_type digits = std::min(text.find_first_not_of("0123456789"), text.size());
  const std::string unit = text.substr(digits);
  int shift = -1;
  for (const auto &named : {std::make_pair("", 0), std::make_pair("K", 10), std::make_pair("M", 20),
                            std::make_pair("G", 30)}) {
    shift = unit == named.first ? named.second : shift;
  }
  if (digits == 0 || digits > 9 || shift < 0) {
    throw UsageError{"--memory: '" + text + "' is not a size such as 800M or 4G"};
  }
  const std::uint64_t bytes = std::stoull(text.substr(0, digits)) << shift;
  if (bytes < (std::uint64_t{1} << 20)) {
    throw UsageError{"--memory: '" + text + "' is less than 1M"};
  }
  return bytes;
}

int thumbBatch(const Arguments &arguments, ThumbSettings settings) {
  if (arguments.positionals.empty()) {
    throw UsageError{"no pictures given (see 'tessik32 thumb --help')"};
  }
  std::vector<BatchJob> jobs;
  std::vector<const Format *> outputFormats;
  for (const std::string &input : arguments.positionals) {
    if (input == "-" && (arguments.positionals.size() > 1 || !arguments.hasOutput)) {
      throw UsageError{"standard input can only be the one picture of a batch with -o"};
    }
    const std::string refusal = stemRefusal(input);
    if (!refusal.empty()) {
      jobs.push_back({input, std::string(), refusal});
      outputFormats.push_back(nullptr);
      continue;
    }
    jobs.push_back({input, arguments.hasOutput ? outputFromPattern(arguments.output, input) : defaultOutput(input),
                    std::string()});
    outputFormats.push_back(formatFor(arguments, jobs.back().output));
  }
  // 4096 threads is beyond any machine this runs on, and each may hold a
  // picture of up to 1 GiB.
  const auto jobsOption = arguments.options.find("jobs");
  const unsigned threads =
      jobsOption == arguments.options.end() ? availableCores() : parseNumber("jobs", jobsOption->second, 1, 4096);
  const auto memoryOption = arguments.options.find("memory");
  const std::uint64_t memory =
      memoryOption == arguments.options.end() ? defaultMemoryBudget() : parseMemory(memoryOption->second);
  return thumbBatchCommand(jobs, outputFormats, settings, threads, arguments.has("quiet"), memory);
}

int thumb(const std::vector<std::string> &words) {
  Arguments arguments;
  if (!parse(words, kThumb, thumbHelp(), arguments)) {
    return 0;
  }
  ThumbSettings settings = thumbSettings(arguments);
  const auto size = arguments.options.find("size");
  if (size != arguments.options.end()) {
    settings.box = parseSize("--size", size->second, SizeForm::kBox);
    return thumbBatch(arguments, settings);
  }
  if (arguments.has("memory")) {
    throw UsageError{"--memory is for batches, which give the box with -s (see 'tessik32 thumb --help')"};
  }
  if (arguments.has("jobs")) {
    throw UsageError{"-j is for batches, which give the box with -s (see 'tessik32 thumb --help')"};
  }
  expectPositionals(arguments, 2, true, "thumb", "thumb IMAGE SIZE OUT, or thumb -s SIZE [-o PATTERN] IMAGE...");
  const std::string &input = arguments.positionals[0];
  settings.box = parseSize(displayName(input), arguments.positionals[1], SizeForm::kBox);
  settings.format = formatFor(arguments, arguments.output);
  thumbCommand(input, arguments.output, settings);
  return 0;
}

int run(const std::vector<std::string> &words) {
  if (words.empty()) {
    throw UsageError{"no command given (see 'tessik32 --help')"};
  }
  const std::string &command = words[0];
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(usage().c_str(), stdout);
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
  removeTemporariesOnSignals();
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
    report(pictureInProgress() + ": not enough memory for the picture");
    return 1;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    report("standard output: cannot write");
    return 1;
  }
  return status;
}
