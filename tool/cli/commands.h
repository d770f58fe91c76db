// commands.h: what each command does once its command line is read: crop, resize, thumb and a batch of thumbs.
#ifndef TESSIK32_TOOL_COMMANDS_H
#define TESSIK32_TOOL_COMMANDS_H

#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/options.h"
#include "formats/encode.h"
#include "picture/diagnostics.h"
#include "pipeline/thumb.h"

namespace tessik32_tool {

// Where a picture goes and as what.
struct Output {
  std::string path;  // "-" for standard output
  const Format *format = &defaultOutputFormat();
  int quality = kDefaultQuality;
  ChromaSampling chroma = ChromaSampling::k444;
};

// Each throws UsageError for a mistake found only now (an output that is an
// input, a target larger than the picture) and Failure for a file that cannot
// be read or written. A mistake found before the work starts leaves every
// file as it was.

// Prints the library's crop rectangle; with `output`, also writes that part.
void cropCommand(const std::string &input, const Output *output);

// Shrinks the whole picture to `target`; an open side keeps the aspect ratio.
void resizeCommand(const std::string &input, Size target, const ResampleOptions &resample, const Output &output);

void thumbCommand(const std::string &input, const std::string &output, const ThumbSettings &settings);

// One thumbnail per job, each in the format in `formats` at its index, on
// `threads` threads. Returns the exit status: 0, or 1 if any job failed.
// `memoryBytes` is the memory the pictures being made may take together.
// Its progress shows on standard error when that is a terminal, unless `quiet`.
int thumbBatchCommand(const std::vector<BatchJob> &jobs, const std::vector<const Format *> &formats,
                      const ThumbSettings &settings, unsigned threads, bool quiet,
                      std::uint64_t memoryBytes);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_COMMANDS_H
