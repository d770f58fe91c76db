// cli.h: the command line's shared syntax: options, positionals, sizes, and the mistakes that exit with 2.
#ifndef TESSIK32_TOOL_CLI_H
#define TESSIK32_TOOL_CLI_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tessik32_tool {

// A mistake in the command line rather than in a file; it exits with 2.
struct UsageError {
  std::string message;
};

// The words after the command, split up. Every command takes the same
// options: -o FILE, -oFILE, --output FILE and --output=FILE name the output
// ("-" for standard output); -h and --help ask for help; a lone "--" makes
// every later word a positional, for names that start with '-'. A lone "-" is
// a positional too: standard input or output.
struct Arguments {
  std::vector<std::string> positionals;
  std::string output;
  bool hasOutput = false;
  bool help = false;
  // The command's own options that were given, by their long name: the
  // value, or "" for a flag.
  std::map<std::string, std::string> options;
};

// An option of one command: "--name VALUE" and "--name=VALUE", or "-x VALUE"
// and "-xVALUE" for its letter (0 for none); a flag takes no value.
struct CommandOption {
  const char *name;
  char letter;
  bool takesValue;
};

// Throws UsageError for an unknown option, an option without its value, or an
// option (the output included) given twice.
Arguments parseArguments(const std::vector<std::string> &words, const std::vector<CommandOption> &commandOptions = {});

struct Size {
  std::uint32_t width;
  std::uint32_t height;
};

std::string describe(Size size);

// WIDTHxHEIGHT, each side 1 to 2^32 - 1 in plain digits. The message names
// the picture the size was meant for. Throws UsageError.
Size parseSize(const std::string &name, const std::string &text);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_CLI_H
