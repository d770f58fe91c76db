// diagnostics.h: what the command tells its user on standard error, failures and warnings, each one line whatever a file name holds.
#ifndef TESSIK32_TOOL_DIAGNOSTICS_H
#define TESSIK32_TOOL_DIAGNOSTICS_H

#include <string>

namespace tessik32_tool {

// Sends the message to standard error as one line: "tessik32: " and the
// message, with control characters (from file names, say) shown as '?'.
void report(const std::string &message);

// Names the picture this thread works on while the scope lives, so that
// decoders and steps need not be handed the name for their messages: a batch
// runs its jobs on several threads, each in a scope of its own. Scopes nest;
// the innermost names the picture (an encoder's, say, names the output).
class PictureName {
 public:
  explicit PictureName(std::string name);
  ~PictureName();
  PictureName(const PictureName &) = delete;
  PictureName &operator=(const PictureName &) = delete;

 private:
  std::string name_;
  const PictureName *outer_;
};

// The innermost scope's name on this thread; "" outside every scope.
const std::string &pictureName();

// Something the user should know that does not stop the work, such as a
// profile that is set aside: "tessik32: NAME: warning: MESSAGE" for the
// picture named, one line through the sink, standard error by default; the
// decoder fuzzer silences them.
using WarningSink = void (*)(const std::string &line);
void setWarningSink(WarningSink sink);
void warn(const std::string &message);

// The name of the outermost scope this thread opened last, kept after it
// closes, for the one message that has nothing else to name it by: running
// out of memory, which is caught only once the work has been abandoned. A
// batch names each job's picture itself.
const std::string &pictureInProgress();

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_DIAGNOSTICS_H
