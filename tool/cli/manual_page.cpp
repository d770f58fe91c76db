// manual_page.cpp: writes the command's manual page, in roff, from its help texts and its one option table.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/help.h"

namespace {

using namespace tessik32_tool;

// Text as roff shows it as written: backslashes escaped, a dash that starts a
// word (an option, or "-" for a standard stream) a minus sign, and nothing at
// a line's start taken for a request.
std::string roff(const std::string &text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char character = text[at];
    const bool lineStart = at == 0 || text[at - 1] == '\n';
    if (lineStart && (character == '.' || character == '\'')) {
      out += "\\&";
    }
    if (character == '\\') {
      out += "\\e";
    } else if (character == '-' && (lineStart || text[at - 1] == ' ' || text[at - 1] == '-' || text[at - 1] == '(' ||
                                    text[at - 1] == '\'' || text[at - 1] == '[' || text[at - 1] == '|')) {
      out += "\\-";
    } else {
      out += character;
    }
  }
  return out;
}

std::vector<std::string> paragraphsOf(const std::string &text) {
  std::vector<std::string> paragraphs;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\n\n", start);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string paragraph = text.substr(start, end - start);
    while (!paragraph.empty() && paragraph.back() == '\n') {
      paragraph.pop_back();
    }
    if (!paragraph.empty()) {
      paragraphs.push_back(paragraph);
    }
    start = end + 2;
  }
  return paragraphs;
}

// A paragraph laid out by hand (a usage line, an indented list) is kept as
// it is; any other is filled.
std::string roffParagraph(const std::string &paragraph) {
  if (paragraph.rfind("usage:", 0) == 0 || paragraph.rfind("  ", 0) == 0) {
    return ".PP\n.nf\n" + roff(paragraph) + "\n.fi\n";
  }
  return ".PP\n" + roff(paragraph) + "\n";
}

std::string roffOption(const CommandOption &option) {
  std::string line = ".TP\n";
  if (option.letter != 0) {
    line += std::string("\\fB\\-") + option.letter + "\\fR, ";
  }
  line += "\\fB\\-\\-" + roff(option.name) + "\\fR";
  if (option.value == OptionValue::kRequired) {
    line += std::string(" \\fI") + option.placeholder + "\\fR";
  } else if (option.value == OptionValue::kOptional) {
    line += std::string("[=\\fI") + option.placeholder + "\\fR]";
  }
  std::string help = option.help;
  for (char &character : help) {
    character = character == '\n' ? ' ' : character;
  }
  return line + "\n" + roff(help) + "\n";
}

std::string manualPage(const char *version) {
  std::string page = std::string(".TH TESSIK32 1 \"\" \"tessik32 ") + version + "\" \"User Commands\"\n" +
                     ".SH NAME\ntessik32 \\- trim uniform borders from pictures and shrink them into thumbnails\n";
  std::string description, exitStatus;
  page += ".SH SYNOPSIS\n";
  for (const std::string &paragraph : paragraphsOf(usage())) {
    if (paragraph.rfind("usage:", 0) == 0 || paragraph.rfind("  ", 0) == 0) {
      page += roffParagraph(paragraph);
    } else if (paragraph.rfind("Exit status", 0) == 0) {
      exitStatus += roffParagraph(paragraph);
    } else {
      description += roffParagraph(paragraph);
    }
  }
  page += ".SH DESCRIPTION\n" + description + ".SH COMMANDS\n";
  for (Command command : kCommands) {
    page += std::string(".SS ") + commandName(command) + "\n";
    for (const std::string &paragraph : paragraphsOf(commandHelp(command))) {
      page += roffParagraph(paragraph);
    }
    for (const CommandOption &option : optionsOf(command)) {
      page += roffOption(option);
    }
  }
  return page + ".SH EXIT STATUS\n" + exitStatus;
}

}  // namespace

int main() {
  const std::string page = manualPage(TESSIK32_VERSION);
  return std::fputs(page.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
}
