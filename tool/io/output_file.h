// output_file.h: puts encoded bytes at the path the user named, never leaving half a file there.
#ifndef TESSIK32_TOOL_OUTPUT_FILE_H
#define TESSIK32_TOOL_OUTPUT_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace tessik32_tool {

// Writes the bytes to `path`, as users of cp and compilers expect:
// - "-" is standard output;
// - a symbolic link is followed, and its target written as below; the link
//   stays a link;
// - a regular file, or a name not yet taken, gets a fresh file in its folder
//   that is renamed over it only once it is complete and flushed to disk, so
//   the target is either the whole new file or untouched; an existing file's
//   permission bits, and where the process may, its owner and group, carry over;
// - a file the user may not write is refused and left as it was;
// - anything else that is not a folder (a FIFO, a device, a socket) is
//   written straight through, with no temporary file and no rename.
// Throws Failure.
void writeOutputFile(const std::string &path, const std::vector<std::uint8_t> &bytes);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_OUTPUT_FILE_H
