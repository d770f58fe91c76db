// options.cpp: splits the words after a command by its option table, writes the table's help, and reads sizes and numbers.
#include "cli/options.h"

namespace tessik32_tool {
namespace {

// Digits only: no sign, space or exponent sneaks through, and anything above
// 2^32 - 2 is refused rather than wrapped (2^32 - 1 is kAnySide).
bool parseSide(const std::string &text, std::uint32_t &side) {
  // 2^32 has 10 digits; at most 10 digits cannot overflow 64 bits below.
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
  if (value >= kAnySide) {
    return false;
  }
  side = static_cast<std::uint32_t>(value);
  return true;
}

bool isOutput(const CommandOption &option) { return std::string(option.name) == "output"; }

UsageError missingValue(const CommandOption &option, const std::string &spelt) {
  return UsageError{"option '" + spelt + "' needs " +
                    (isOutput(option) ? "a file name, or - for standard output" : "a value")};
}

void setOption(Arguments &arguments, const CommandOption &option, const std::string &spelt, const std::string &value) {
  if (option.value == OptionValue::kRequired && value.empty()) {
    throw missingValue(option, spelt);
  }
  if (!arguments.options.emplace(option.name, value).second) {
    throw UsageError{isOutput(option) ? "the output is given twice ('" + spelt + "' again)"
                                      : "option '" + spelt + "' is given twice"};
  }
}

// Whether `word` is one of the table's options; if so, takes it and its
// value (from the word itself or the next one).
bool takeOption(Arguments &arguments, const std::vector<CommandOption> &table, const std::vector<std::string> &words,
                std::size_t &index) {
  const std::string &word = words[index];
  for (const CommandOption &option : table) {
    const std::string longName = std::string("--") + option.name;
    const std::string shortName = option.letter ? std::string("-") + option.letter : std::string();
    const bool whole = word == longName || (!shortName.empty() && word == shortName);
    const bool joinedLong = word.rfind(longName + "=", 0) == 0;
    if (option.value != OptionValue::kRequired) {
      if (whole) {
        setOption(arguments, option, word, "");
        return true;
      }
      if (joinedLong && option.value == OptionValue::kOptional) {
        setOption(arguments, option, longName, word.substr(longName.size() + 1));
        return true;
      }
      continue;
    }
    if (whole) {
      // The next word is the value whatever it looks like, so "-o -" works.
      if (index + 1 == words.size()) {
        throw missingValue(option, word);
      }
      setOption(arguments, option, word, words[++index]);
      return true;
    }
    if (joinedLong) {
      setOption(arguments, option, longName, word.substr(longName.size() + 1));
      return true;
    }
    if (!shortName.empty() && word.rfind(shortName, 0) == 0) {
      setOption(arguments, option, shortName, word.substr(2));
      return true;
    }
  }
  return false;
}

}  // namespace

Arguments parseArguments(const std::vector<std::string> &words, const std::vector<CommandOption> &table) {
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
    } else if (!takeOption(arguments, table, words, index)) {
      throw UsageError{"unknown option '" + word + "' (put -- before a file name that starts with -)"};
    }
  }
  const auto output = arguments.options.find("output");
  if (output != arguments.options.end()) {
    arguments.output = output->second;
    arguments.hasOutput = true;
    arguments.options.erase(output);
  }
  return arguments;
}

std::string optionsHelp(const std::vector<CommandOption> &table) {
  // The help starts in the same column on every line.
  constexpr std::size_t kHelpColumn = 24;
  std::string text = "Options:\n";
  for (const CommandOption &option : table) {
    std::string line = "  ";
    line += option.letter ? std::string("-") + option.letter + ", " : std::string("    ");
    line += std::string("--") + option.name;
    if (option.value == OptionValue::kRequired) {
      line += std::string(" ") + option.placeholder;
    } else if (option.value == OptionValue::kOptional) {
      line += std::string("[=") + option.placeholder + "]";
    }
    line += line.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - line.size(), ' ')
                                           : "\n" + std::string(kHelpColumn, ' ');
    for (const char *letter = option.help; *letter; ++letter) {
      line += *letter;
      if (*letter == '\n') {
        line += std::string(kHelpColumn, ' ');
      }
    }
    text += line + "\n";
  }
  return text;
}

std::string wrap(const std::string &paragraph, std::size_t width) {
  std::string text, line;
  std::size_t start = 0;
  while (start < paragraph.size()) {
    const std::size_t space = paragraph.find(' ', start);
    const std::size_t end = space == std::string::npos ? paragraph.size() : space;
    const std::string word = paragraph.substr(start, end - start);
    start = end + 1;
    if (word.empty()) {
      continue;
    }
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      text += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return line.empty() ? text : text + line + "\n";
}

std::string describe(Size size) {
  const auto side = [](std::uint32_t value) { return value == kAnySide ? std::string() : std::to_string(value); };
  return side(size.width) + "x" + side(size.height);
}

Size parseSize(const std::string &name, const std::string &text, SizeForm form) {
  const std::string::size_type cross = text.find_first_of("xX");
  Size size{kAnySide, kAnySide};
  const std::string width = cross == std::string::npos ? text : text.substr(0, cross);
  const std::string height = cross == std::string::npos ? text : text.substr(cross + 1);
  const bool allowed = cross == std::string::npos ? form == SizeForm::kBox
                                                  : form != SizeForm::kBothSides || (!width.empty() && !height.empty());
  const bool read =
      (width.empty() || parseSide(width, size.width)) && (height.empty() || parseSide(height, size.height));
  if (!read || !allowed || (width.empty() && height.empty())) {
    const char *others[] = {"", ", or one side, as 320x or x240",
                            ", or one side, as 320x, x240 or 320 for a 320x320 box"};
    throw UsageError{name + ": '" + text + "' is not a size: write WIDTHxHEIGHT, for example 320x240" +
                     others[static_cast<int>(form)]};
  }
  if (size.width == 0 || size.height == 0) {
    throw UsageError{name + ": the size " + text + " has a side of 0; each side must be at least 1"};
  }
  return size;
}

unsigned parseNumber(const std::string &option, const std::string &text, unsigned first, unsigned last) {
  unsigned value = 0;
  for (char digit : text) {
    // A value over `last` is refused before it is multiplied, so with `last`
    // below 4 * 10^8 the product stays below 2^32.
    if (digit < '0' || digit > '9' || value > last) {
      value = last + 1;
      break;
    }
    value = value * 10 + static_cast<unsigned>(digit - '0');
  }
  if (text.empty() || value < first || value > last) {
    throw UsageError{"option '--" + option + "' takes a whole number from " + std::to_string(first) + " to " +
                     std::to_string(last) + ", not '" + text + "'"};
  }
  return value;
}

}  // namespace tessik32_tool
