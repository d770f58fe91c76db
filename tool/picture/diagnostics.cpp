// diagnostics.cpp: failures and warnings as single lines on standard error, and the name of the picture they are about.
#include "picture/diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <utility>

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

thread_local const PictureName *innermost = nullptr;
thread_local const std::string *innermostName = nullptr;
thread_local std::string inProgress;

const std::string kNoName;

}  // namespace

PictureName::PictureName(std::string name) : name_(std::move(name)), outer_(innermost) {
  if (!outer_) {
    inProgress = name_;
  }
  innermost = this;
  innermostName = &name_;
}

PictureName::~PictureName() {
  innermost = outer_;
  innermostName = outer_ ? &outer_->name_ : nullptr;
}

const std::string &pictureName() { return innermostName ? *innermostName : kNoName; }

void report(const std::string &message) { printLine(oneLine("tessik32: " + message)); }

void setWarningSink(WarningSink sink) { warningSink = sink ? sink : printLine; }

const std::string &pictureInProgress() { return inProgress; }

void warn(const std::string &message) { warningSink(oneLine("tessik32: " + pictureName() + ": warning: " + message)); }

}  // namespace tessik32_tool
