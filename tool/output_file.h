// output_file.h: puts encoded bytes at the path the user named, never leaving half a file there.
#ifndef TESSIK32_TOOL_OUTPUT_FILE_H
#define TESSIK32_TOOL_OUTPUT_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace tessik32_tool {

// The data goes to a fresh file in the target's folder, which is renamed over
// the target only once it is complete and flushed to disk, so the target is
// either the whole new file or untouched. Throws Failure.
void writeOutputFile(const std::string &path, const std::vector<std::uint8_t> &bytes);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_OUTPUT_FILE_H
