// cli.cpp: splits the words after a command into options and positionals, and reads WIDTHxHEIGHT.
#include "cli.h"

namespace tessik32_tool {
namespace {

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
  // Ten digits can still be too many: 4294967296 passes the length test and is stopped here.
  // `side` is written only on success.
  if (value > UINT32_MAX) {
    return false;
  }
  side = static_cast<std::uint32_t>(value);
  return true;
}

// Every spelling of the output option ends here, so "-o a --output=b" is caught as a repeat. An
// empty value comes from "--output=" or from an empty next word.
void setOutput(Arguments &arguments, const std::string &option, const std::string &value) {
  if (arguments.hasOutput) {
    throw UsageError{"the output is given twice ('" + option + "' again)"};
  }
  if (value.empty()) {
    throw UsageError{"option '" + option + "' needs a file name, or - for standard output"};
  }
  arguments.output = value;
  arguments.hasOutput = true;
}

void setOption(Arguments &arguments, const CommandOption &option, const std::string &spelt, const std::string &value) {
  // The key is the long name whichever spelling was used, so a letter and its long form count as
  // the same option. emplace leaves an existing entry alone and reports false.
  if (!arguments.options.emplace(option.name, value).second) {
    throw UsageError{"option '" + spelt + "' is given twice"};
  }
  if (option.takesValue && value.empty()) {
    throw UsageError{"option '" + spelt + "' needs a value"};
  }
}

// Whether `word` is one of the command's options; if so, takes it and its
// value (from the word itself or the next one).
bool takeCommandOption(Arguments &arguments, const std::vector<CommandOption> &commandOptions,
                       const std::vector<std::string> &words, std::size_t &index) {
  const std::string &word = words[index];
  for (const CommandOption &option : commandOptions) {
    const std::string longName = std::string("--") + option.name;
    const std::string shortName = option.letter ? std::string("-") + option.letter : std::string();
    const bool isLong = word == longName;
    const bool isShort = !shortName.empty() && word == shortName;
    // A flag matches only as a whole word; "--name=x" is not taken for a flag called name.
    if (!option.takesValue) {
      if (isLong || isShort) {
        setOption(arguments, option, word, "");
        return true;
      }
      continue;
    }
    if (isLong || isShort) {
      if (index + 1 == words.size()) {
        throw UsageError{"option '" + word + "' needs a value"};
      }
      // `word` is a reference to the option's own element, so it still names the option after
      // `index` moves on to the value. The caller's loop then steps past both.
      setOption(arguments, option, word, words[++index]);
      return true;
    }
    // rfind with position 0 is a prefix test. "--name=" yields an empty value, which setOption
    // refuses.
    if (word.rfind(longName + "=", 0) == 0) {
      setOption(arguments, option, longName, word.substr(longName.size() + 1));
      return true;
    }
    // The bare letter was handled above, so at least one character follows: with letter q, "-q80"
    // gives "80".
    if (!shortName.empty() && word.rfind(shortName, 0) == 0) {
      setOption(arguments, option, shortName, word.substr(2));
      return true;
    }
  }
  return false;
}

}  // namespace

Arguments parseArguments(const std::vector<std::string> &words, const std::vector<CommandOption> &commandOptions) {
  Arguments arguments;
  bool optionsEnded = false;
  for (std::size_t index = 0; index < words.size(); ++index) {
    const std::string &word = words[index];
    // An empty word is a positional as well. Once "--" has been seen, even a second "--" lands
    // here.
    if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
      arguments.positionals.push_back(word);
    } else if (word == "--") {
      optionsEnded = true;
    } else if (word == "--help" || word == "-h") {
      // Parsing goes on after a help request, so a later mistake still throws.
      arguments.help = true;
    } else if (takeCommandOption(arguments, commandOptions, words, index)) {
      continue;
    } else if (word == "--output" || word == "-o") {
      // The next word is the value whatever it looks like, so "-o -" works.
      if (index + 1 == words.size()) {
        throw UsageError{"option '" + word + "' needs a file name, or - for standard output"};
      }
      setOutput(arguments, word, words[++index]);
    } else if (word.rfind("--output=", 0) == 0) {
      setOutput(arguments, "--output", word.substr(9));
    } else if (word.rfind("-o", 0) == 0) {
      // All after the letter is the name: "-oa.png" gives "a.png", and "-o=a" gives "=a".
      setOutput(arguments, "-o", word.substr(2));
    } else {
      throw UsageError{"unknown option '" + word + "' (put -- before a file name that starts with -)"};
    }
  }
  return arguments;
}

std::string describe(Size size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

Size parseSize(const std::string &name, const std::string &text) {
  const std::string::size_type cross = text.find('x');
  Size size{};
  // The split is at the first 'x', so "320x240x2" leaves "240x2", which parseSide refuses. The
  // npos test must come first, as the second half starts at cross + 1.
  if (cross == std::string::npos || !parseSide(text.substr(0, cross), size.width) ||
      !parseSide(text.substr(cross + 1), size.height)) {
    throw UsageError{name + ": '" + text + "' is not a size: write WIDTHxHEIGHT, for example 320x240"};
  }
  // parseSide accepts 0, so "0x240" gets this more exact message.
  if (size.width == 0 || size.height == 0) {
    throw UsageError{name + ": the size " + text + " has a side of 0; each side must be at least 1"};
  }
  return size;
}

}  // namespace tessik32_tool
