// cli.h: the command line's shared syntax: options, positionals, sizes, and the mistakes that exit with 2.
#ifndef TESSIK32_TOOL_CLI_H
#define TESSIK32_TOOL_CLI_H

#include <cstdint>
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
};

// Throws UsageError for an unknown option, an option without its value, or an
// output given twice.
Arguments parseArguments(const std::vector<std::string> &words);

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
