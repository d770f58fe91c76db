// diagnostics.cpp: failures and warnings as single lines on standard error.
#include "picture/diagnostics.h"

#include <algorithm>
#include <cstdio>

namespace tessik32_tool {
namespace {

// File names may hold anything; a message stays one line.
std::string oneLine(std::string line) {
  std::replace_if(
      line.begin(), line.end(),
      [](char character) { return static_cast<unsigned char>(character) < 0x20 || character == 0x7f; }, '?');
  return line;
}

// Standard error is where the user looks; a message that cannot be written
// there has nowhere else to go.
void printLine(const std::string &line) { std::fprintf(stderr, "%s\n", line.c_str()); }

WarningSink warningSink = printLine;

std::string inProgress;

}  // namespace

void report(const std::string &message) { printLine(oneLine("tessik32: " + message)); }

void setWarningSink(WarningSink sink) { warningSink = sink ? sink : printLine; }

void notePictureInProgress(const std::string &name) { inProgress = name; }

const std::string &pictureInProgress() { return inProgress; }

void warn(const std::string &name, const std::string &message) {
  warningSink(oneLine("tessik32: " + name + ": warning: " + message));
}

}  // namespace tessik32_tool
