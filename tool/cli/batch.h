// batch.h: many inputs in one call: output names from a pattern, outputs checked distinct up front, work spread over threads.
#ifndef TESSIK32_TOOL_BATCH_H
#define TESSIK32_TOOL_BATCH_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tessik32_tool {

struct BatchJob {
  std::string input;
  std::string output;
  // Why the job is refused before any work, or empty.
  std::string refusal;
};

// The pattern with each "%s" replaced by the input's file name without its
// folder and its last extension ("photos/IMG_1.JPG" gives "IMG_1").
std::string outputFromPattern(const std::string &pattern, const std::string &input);

// Why the input's stem may not stand for "%s", or empty: "." and ".." (from
// "..png" and "...png") would make the output's name climb out of the folder
// the pattern names, or name that folder itself.
std::string stemRefusal(const std::string &input);

// Where a batch without -o writes each thumbnail: beside its input, named
// by this pattern.
constexpr const char *kDefaultPattern = "tn_%s.jpg";

// The output of a batch without -o: "photos/IMG_1.JPG" gives "photos/tn_IMG_1.jpg".
std::string defaultOutput(const std::string &input);

// An empty string when every job not refused writes a file of its own that
// is no job's input (its own included); otherwise what is wrong, naming the files. A file
// that exists is compared by device and inode, so hard links, symbolic links
// and "./" spellings are caught; names not yet taken are compared after
// making them absolute and resolving what exists of them. Standard input and
// output ("-") meet nothing.
std::string findOutputClash(const std::vector<BatchJob> &jobs);

// How many threads a batch uses when none is asked for: every core this
// process may run on.
unsigned availableCores();

// The two steps of a job: `make` computes the output's bytes (the work for
// the cores), `write` puts them in place (mostly waiting for the disk).
struct BatchSteps {
  std::function<std::vector<std::uint8_t>(const BatchJob &)> make;
  std::function<void(const BatchJob &, const std::vector<std::uint8_t> &)> write;
};

// Runs both steps for every job: `make` on up to `threads` threads, `write`
// on threads of its own, so that waiting for one file to reach the disk
// never holds up the cores. A refused job is reported as its refusal. A job
// whose step throws is reported through
// `report` as one line (the exception's message) and the others go on. With
// `progress`, the jobs done and failed, the pace and the time left are kept up
// to date on one line of standard error (progress.h). Returns the number of jobs that failed. The steps run on
// several threads at once; `report` calls never overlap.
unsigned runBatch(const std::vector<BatchJob> &jobs, unsigned threads, const BatchSteps &steps,
                  const std::function<void(const std::string &)> &report, bool progress);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_BATCH_H
