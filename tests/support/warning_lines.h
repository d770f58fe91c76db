// warning_lines.h: the command's warnings collected while a test decodes, instead of printed.
#ifndef TESSIK32_TESTS_WARNING_LINES_H
#define TESSIK32_TESTS_WARNING_LINES_H

#include <string>
#include <vector>

#include "picture/diagnostics.h"

namespace warning_lines {

inline std::vector<std::string> &collected() {
  static std::vector<std::string> lines;
  return lines;
}

// While alive, every warning goes into lines() rather than to standard error.
class Collect {
 public:
  Collect() {
    collected().clear();
    tessik32_tool::setWarningSink([](const std::string &line) { collected().push_back(line); });
  }
  ~Collect() { tessik32_tool::setWarningSink(nullptr); }
  Collect(const Collect &) = delete;
  Collect &operator=(const Collect &) = delete;
  const std::vector<std::string> &lines() const { return collected(); }
  // All the warnings in one string, for finding a phrase in.
  std::string joined() const {
    std::string all;
    for (const std::string &line : collected()) all += line + "\n";
    return all;
  }
};

}  // namespace warning_lines

#endif  // TESSIK32_TESTS_WARNING_LINES_H
