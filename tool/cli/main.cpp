// main.cpp: the tessik32 command line: which command each call runs, with the options it was given.
#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/help.h"
#include "cli/options.h"
#include "formats/decode.h"
#include "formats/encode.h"
#include "formats/registry.h"
#include "io/output_file.h"
#include "picture/image.h"
#include "pipeline/thumb.h"

namespace {

using namespace tessik32_tool;

// Reads the command's words; false when only help was asked for (and printed).
bool parse(const std::vector<std::string> &words, Command command, Arguments &arguments) {
  // One list serves both for parsing and for the help below, which keeps the options accepted and
  // the options shown the same.
  const std::vector<CommandOption> options = optionsOf(command);
  arguments = parseArguments(words, options);
  if (arguments.help) {
    std::fputs(commandHelp(command).c_str(), stdout);
    std::fputs(optionsHelp(options).c_str(), stdout);
  }
  // On false the caller returns 0 at once, before it counts positionals, so asking for help needs
  // no picture or size.
  return !arguments.help;
}

// The positionals a command expects, the output either the last of them or
// given with -o, not both.
void expectPositionals(Arguments &arguments, std::size_t count, bool outputPositional, const char *command,
                       const char *shape) {
  // For 'thumb a.png 200 out.png' count is 2 and there are 3 positionals, so out.png becomes the
  // output. If -o was given as well, nothing is moved, and the 3 words left fail the check below.
  if (outputPositional && !arguments.hasOutput && arguments.positionals.size() == count + 1) {
    arguments.output = arguments.positionals.back();
    arguments.hasOutput = true;
    arguments.positionals.pop_back();
  }
  // Once this passes, positionals holds exactly count words, and callers index it without further
  // checks. A missing output is an error only where it may be positional; crop passes false and
  // can go without.
  if (arguments.positionals.size() != count || (outputPositional && !arguments.hasOutput)) {
    throw UsageError{std::string("expected ") + shape + " (see 'tessik32 " + command + " --help')"};
  }
}

// The output's format: --format's, or the one its name asks for; refused
// before any work when it is not written, or not on this system.
const Format *formatFor(const Arguments &arguments, const std::string &output) {
  const auto named = arguments.options.find("format");
  const Format *format = nullptr;
  // --format wins over the name. The name is not even looked at then, so an extension that says
  // nothing is no obstacle.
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
  // Tested before canEncode, so that a format with no encoder at all is told apart from one whose
  // encoder this system lacks.
  if (format->encode == nullptr) {
    throw UsageError{output + ": " + format->name + " is read but not written: choose " + writableWords()};
  }
  // canEncode is optional: a null one means there is nothing to ask at run time, and the format is
  // taken as writable.
  if (format->canEncode != nullptr && !format->canEncode()) {
    throw UsageError{output + ": " + format->name + " output needs " + format->encoderMissing +
                     ", and this system has none"};
  }
  return format;
}

ChromaSampling chroma(const Arguments &arguments) {
  const auto given = arguments.options.find("subsampling");
  // Without the option the result is 4:4:4. The spellings with colons are accepted too, though the
  // help and the error name only the short ones.
  if (given == arguments.options.end() || given->second == "444" || given->second == "4:4:4") {
    return ChromaSampling::k444;
  }
  if (given->second == "420" || given->second == "4:2:0") {
    return ChromaSampling::k420;
  }
  throw UsageError{"unknown subsampling '" + given->second + "': choose 444 or 420"};
}

int quality(const Arguments &arguments) {
  const auto given = arguments.options.find("quality");
  // Values outside 1 to 100 are left to parseNumber() to refuse. The default is kDefaultQuality,
  // while the option table states it in words, so the two must change together.
  return given == arguments.options.end() ? kDefaultQuality
                                          : static_cast<int>(parseNumber("quality", given->second, 1, 100));
}

ResampleOptions resampleOptions(const Arguments &arguments) {
  ResampleOptions options;
  const auto filter = arguments.options.find("filter");
  // filterFromWord() stores its answer in options.filter. When the option is absent, && stops
  // before the call and the default of ResampleOptions stands.
  if (filter != arguments.options.end() && !filterFromWord(filter->second, options.filter)) {
    throw UsageError{"unknown filter '" + filter->second + "': choose " + filterWords()};
  }
  options.linearLight = arguments.has("linear");
  // Checked after both options are read, so their order on the command line makes no difference.
  if (options.linearLight && options.filter == Filter::kLibrary) {
    throw UsageError{"--linear is for the command's own filters: the library averages the stored values"};
  }
  return options;
}

Output outputOf(const Arguments &arguments) {
  // Initialisers in braces are evaluated from left to right, so a bad format is reported before a
  // bad quality, and that before a bad subsampling.
  return Output{arguments.output, formatFor(arguments, arguments.output), quality(arguments), chroma(arguments)};
}

int crop(const std::vector<std::string> &words) {
  Arguments arguments;
  if (!parse(words, Command::kCrop, arguments)) {
    return 0;
  }
  expectPositionals(arguments, 1, false, "crop", "crop IMAGE [-o FILE]");
  if (arguments.hasOutput && arguments.output == "-") {
    throw UsageError{"crop prints the rectangle on standard output, so the picture cannot go there too"};
  }
  // Without -o these options would have no effect, so they are refused rather than silently
  // ignored.
  if (!arguments.hasOutput && (arguments.has("format") || arguments.has("quality") || arguments.has("subsampling"))) {
    throw UsageError{"--format, --quality and --subsampling are for the picture crop writes with -o"};
  }
  // The empty Output only gives the variable a value. cropCommand() gets a null pointer in that
  // case, which is how it learns that no picture is to be written.
  const Output output = arguments.hasOutput ? outputOf(arguments) : Output{};
  cropCommand(arguments.positionals[0], arguments.hasOutput ? &output : nullptr);
  return 0;
}

int resize(const std::vector<std::string> &words) {
  Arguments arguments;
  if (!parse(words, Command::kResize, arguments)) {
    return 0;
  }
  expectPositionals(arguments, 2, true, "resize", "resize IMAGE WIDTHxHEIGHT OUT");
  const std::string &input = arguments.positionals[0];
  const Size target = parseSize(displayName(input), arguments.positionals[1], SizeForm::kOpenSide);
  // All the arguments are evaluated before resizeCommand() starts, so a mistake in any option ends
  // the run before the command does any work.
  resizeCommand(input, target, resampleOptions(arguments), outputOf(arguments));
  return 0;
}

// A box with an open side has no shape for a cover to fill.
void refuseOpenCover(const ThumbSettings &settings) {
  // An open side is stored as kAnySide, as for 200x, where only the width is given. Call this once
  // both cover and box are set: thumbSettings() sets the first, thumb() the second.
  if (settings.cover && (settings.box.width == kAnySide || settings.box.height == kAnySide)) {
    throw UsageError{"--fit cover fills a box: give both of its sides, as in 200x200"};
  }
}

// Fills in everything that comes from options alone. The box is left to thumb(), and so is the
// format of a single picture; a batch passes its formats in a separate list.
ThumbSettings thumbSettings(const Arguments &arguments) {
  ThumbSettings settings;
  settings.exact = arguments.has("exact");
  settings.rotate = !arguments.has("no-rotate");
  settings.keepProfile = arguments.has("keep-profile");
  settings.quality = quality(arguments);
  settings.chroma = chroma(arguments);
  settings.resample = resampleOptions(arguments);
  const auto fit = arguments.options.find("fit");
  if (fit != arguments.options.end() && fit->second != "contain" && fit->second != "cover") {
    throw UsageError{"unknown fit '" + fit->second + "': choose contain or cover"};
  }
  // Must be settled before --position is looked at, because that option is accepted only with
  // cover.
  settings.cover = fit != arguments.options.end() && fit->second == "cover";
  const auto position = arguments.options.find("position");
  if (position != arguments.options.end()) {
    if (!settings.cover) {
      throw UsageError{"--position is for --fit cover"};
    }
    if (!positionFromWord(position->second, settings.position)) {
      throw UsageError{"unknown position '" + position->second + "': choose " + positionWords()};
    }
  }
  const auto trim = arguments.options.find("trim");
  if (trim != arguments.options.end()) {
    // The value of --trim is optional: a plain --trim arrives as an empty string and means
    // borders.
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
    // The trim rule has to be known by now. --threshold is refused with --trim=lines, which does
    // not compare against a border colour within a tolerance.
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
  // If the text is all digits the search returns npos, which min() brings down to the length, so
  // that substr() gives an empty unit. For "800M" digits is 3 and the unit "M".
  const std::string::size_type digits = std::min(text.find_first_not_of("0123456789"), text.size());
  const std::string unit = text.substr(digits);
  // Stays -1 unless a unit matches exactly, so "MB" or a small "m" is refused below.
  int shift = -1;
  for (const auto &named : {std::make_pair("", 0), std::make_pair("K", 10), std::make_pair("M", 20),
                            std::make_pair("G", 30)}) {
    shift = unit == named.first ? named.second : shift;
  }
  // Must come before the shift, as shifting by -1 is undefined. Nine digits at most also rule out
  // overflow: 999999999 is less than 2^30, so even with G the result stays under 2^60.
  if (digits == 0 || digits > 9 || shift < 0) {
    throw UsageError{"--memory: '" + text + "' is not a size such as 800M or 4G"};
  }
  // For "800M" this is 800 << 20, or 838860800 bytes.
  const std::uint64_t bytes = std::stoull(text.substr(0, digits)) << shift;
  // The limit is 1048576 bytes: "1023K" comes to 1047552 and is refused, "1024K" just passes.
  if (bytes < (std::uint64_t{1} << 20)) {
    throw UsageError{"--memory: '" + text + "' is less than 1M"};
  }
  return bytes;
}

int thumbBatch(const Arguments &arguments, ThumbSettings settings) {
  if (arguments.positionals.empty()) {
    throw UsageError{"no pictures given (see 'tessik32 thumb --help')"};
  }
  // The two lists run in parallel: entry i of outputFormats belongs to jobs[i]. Whatever adds to
  // one must add to the other.
  std::vector<BatchJob> jobs;
  std::vector<const Format *> outputFormats;
  for (const std::string &input : arguments.positionals) {
    // Standard input can be read only once, and it has no file name from which a default output
    // could be made.
    if (input == "-" && (arguments.positionals.size() > 1 || !arguments.hasOutput)) {
      throw UsageError{"standard input can only be the one picture of a batch with -o"};
    }
    // A refused input does not throw. It stays in the list with its reason and a null format, so
    // the remaining pictures are still handed on.
    const std::string refusal = stemRefusal(input);
    if (!refusal.empty()) {
      jobs.push_back({input, std::string(), refusal});
      outputFormats.push_back(nullptr);
      continue;
    }
    jobs.push_back({input, arguments.hasOutput ? outputFromPattern(arguments.output, input) : defaultOutput(input),
                    std::string()});
    // Reads the output name back from the job just added, so the push must come first. An unusable
    // format throws here and ends the whole batch before any picture is started.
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
  // This status is passed on as it is, since a batch can fail in part without throwing; the single
  // commands return 0 or throw.
  return thumbBatchCommand(jobs, outputFormats, settings, threads, arguments.has("quiet"), memory);
}

int thumb(const std::vector<std::string> &words) {
  Arguments arguments;
  if (!parse(words, Command::kThumb, arguments)) {
    return 0;
  }
  ThumbSettings settings = thumbSettings(arguments);
  const auto size = arguments.options.find("size");
  // -s is what makes it a batch: every positional is then an input, and none is taken for a size
  // or an output.
  if (size != arguments.options.end()) {
    settings.box = parseSize("--size", size->second, SizeForm::kBox);
    refuseOpenCover(settings);
    return thumbBatch(arguments, settings);
  }
  // Reached only without -s. The batch options -j and --memory are refused here, before the
  // positionals are counted, so the message names the real mistake.
  if (arguments.has("memory")) {
    throw UsageError{"--memory is for batches, which give the box with -s (see 'tessik32 thumb --help')"};
  }
  if (arguments.has("jobs")) {
    throw UsageError{"-j is for batches, which give the box with -s (see 'tessik32 thumb --help')"};
  }
  expectPositionals(arguments, 2, true, "thumb", "thumb IMAGE SIZE OUT, or thumb -s SIZE [-o PATTERN] IMAGE...");
  const std::string &input = arguments.positionals[0];
  settings.box = parseSize(displayName(input), arguments.positionals[1], SizeForm::kBox);
  refuseOpenCover(settings);
  settings.format = formatFor(arguments, arguments.output);
  thumbCommand(input, arguments.output, settings);
  return 0;
}

int run(const std::vector<std::string> &words) {
  if (words.empty()) {
    throw UsageError{"no command given (see 'tessik32 --help')"};
  }
  const std::string &command = words[0];
  // The command's own word is dropped, so each handler counts positionals from its first argument.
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
  // Has to come before run(), so that a signal arriving during any later write already finds the
  // cleanup in place.
  removeTemporariesOnSignals();
  int status = 0;
  try {
    status = run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError &error) {
    // Mistakes in the command line give 2; a Failure or a lack of memory gives 1, as the help
    // promises.
    report(error.message);
    return 2;
  } catch (const Failure &failure) {
    report(failure.what());
    return 1;
  } catch (const std::bad_alloc &) {
    report(pictureInProgress() + ": not enough memory for the picture");
    return 1;
  }
  // Output to stdout is buffered, so a full disk may show only at this flush, and ferror() also
  // catches a write that failed earlier. Without the check, crop could lose its rectangle and
  // still exit with 0.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    report("standard output: cannot write");
    return 1;
  }
  return status;
}
