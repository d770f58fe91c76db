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

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_DIAGNOSTICS_H
