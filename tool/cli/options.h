// options.h: the command line's shared syntax: the option table and its help, sizes, numbers, and mistakes (exit 2).
#ifndef TESSIK32_TOOL_OPTIONS_H
#define TESSIK32_TOOL_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "picture/image.h"

namespace tessik32_tool {

// A mistake in the command line rather than in a file; it exits with 2.
struct UsageError {
  std::string message;
};

// Whether an option takes a value: never (a flag), always ("--name VALUE",
// "--name=VALUE", "-x VALUE", "-xVALUE"), or only when written
// "--name=VALUE" (a flag otherwise).
enum class OptionValue { kNone, kRequired, kOptional };

// One line of a command's option table: its long name, its letter (0 for
// none), whether it takes a value, the value's placeholder in the help, and
// the help itself (lines after the first start with a newline).
struct CommandOption {
  const char *name;
  char letter;
  OptionValue value;
  const char *placeholder;
  const char *help;
};

// The words after the command, split up by the command's option table.
// -h and --help ask for help; a lone "--" makes every later word a positional,
// for names that start with '-'; a lone "-" is a positional too (standard
// input or output). The output, if the table has "output", is kept apart.
struct Arguments {
  std::vector<std::string> positionals;
  std::string output;
  bool hasOutput = false;
  bool help = false;
  // The options given, by their long name: the value, or "" for a flag.
  std::map<std::string, std::string> options;

  bool has(const char *name) const { return options.count(name) != 0; }
};

// Throws UsageError for an unknown option, an option without its value, or an
// option given twice.
Arguments parseArguments(const std::vector<std::string> &words, const std::vector<CommandOption> &table);

// The table as the "Options:" part of a command's help.
std::string optionsHelp(const std::vector<CommandOption> &table);

// The paragraph broken into lines of at most `width` characters (a longer
// word gets a line of its own), each ending in a newline.
std::string wrap(const std::string &paragraph, std::size_t width);

std::string describe(Size size);

// The ways a command takes a size: both sides; or one side left open
// (WIDTHx, xHEIGHT), the other kAnySide; or a box, which also takes a lone N
// for N x N.
enum class SizeForm { kBothSides, kOpenSide, kBox };

// A size as people type it: WIDTHxHEIGHT (x or X), each side 1 to 2^32 - 2 in
// plain digits, or the other forms `form` allows. The message names the
// picture the size was meant for. Throws UsageError.
Size parseSize(const std::string &name, const std::string &text, SizeForm form);

// A whole number from `first` to `last` (below 4 * 10^8) for the option named.
// Throws UsageError.
unsigned parseNumber(const std::string &option, const std::string &text, unsigned first, unsigned last);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_OPTIONS_H
