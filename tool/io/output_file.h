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
//   stays a link. In a folder that everyone may write and that has the
//   sticky bit (as /tmp), a link is followed only when it belongs to the
//   caller or to the folder's owner, as the kernel's own rule for such
//   folders has it, and a FIFO, device or socket there is written only on
//   the same terms: anything else is refused;
// - a regular file, or a name not yet taken, gets a fresh file in its folder
//   that is renamed over it only once it is complete and flushed to disk, so
//   the target is either the whole new file or untouched; an existing file's
//   permission bits, and where the process may, its owner and group, carry over;
// - a file the user may not write is refused and left as it was;
// - anything else that is not a folder (a FIFO, a device, a socket) is
//   written straight through, with no temporary file and no rename.
// Throws Failure.
void writeOutputFile(const std::string &path, const std::vector<std::uint8_t> &bytes);

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files being written
// before the process exits with 128 plus the signal's number (130, 143, 129),
// as a shell reports a process the signal ended: a thread of its own waits
// for them, so call this before starting any other thread. A signal the
// process was started ignoring stays ignored.
void removeTemporariesOnSignals();

// Removes the temporary files of this command's naming in `folder` that
// belong to the caller and were last written over a day ago: what a process
// killed outright (SIGKILL, a power cut) left behind. Any failure is
// ignored; the files are only litter.
void removeStaleTemporaries(const std::string &folder);

// The folder a path's file is in: "." for a bare name.
std::string outputFolder(const std::string &path);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_OUTPUT_FILE_H
