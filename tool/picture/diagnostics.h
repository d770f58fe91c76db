// diagnostics.h: what the command tells its user on standard error, failures and warnings, each one line whatever a file name holds.
#ifndef TESSIK32_TOOL_DIAGNOSTICS_H
#define TESSIK32_TOOL_DIAGNOSTICS_H

#include <string>

namespace tessik32_tool {

// Sends the message to standard error as one line: "tessik32: " and the
// message, with control characters (from file names, say) shown as '?'.
void report(const std::string &message);

// Something the user should know that does not stop the work, such as a
// profile that is set aside: "tessik32: NAME: warning: MESSAGE", one line
// through the sink, standard error by default; the decoder fuzzer silences
// them.
using WarningSink = void (*)(const std::string &line);
void setWarningSink(WarningSink sink);
void warn(const std::string &name, const std::string &message);

// The picture a command of one picture is working on, for the one message
// that has nothing else to name it by: running out of memory, which is
// caught only once the work has been abandoned. A batch names each job's
// picture itself.
void notePictureInProgress(const std::string &name);
const std::string &pictureInProgress();

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_DIAGNOSTICS_H
