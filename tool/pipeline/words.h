// words.h: an option's value found by its word in a table of the words it takes.
#ifndef TESSIK32_TOOL_WORDS_H
#define TESSIK32_TOOL_WORDS_H

#include <cstddef>
#include <string>
#include <utility>

namespace tessik32_tool {

// Sets `value` to the word's, if the table has the word.
template <typename Value, std::size_t kCount>
bool valueOfWord(const std::string &word, const std::pair<const char *, Value> (&table)[kCount], Value &value) {
  for (const auto &entry : table) {
    if (word == entry.first) {
      value = entry.second;
      return true;
    }
  }
  return false;
}

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_WORDS_H
