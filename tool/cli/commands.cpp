// commands.cpp: each command as a short pipeline of the shared steps: read, trim, shrink, encode, write.
#include "cli/commands.h"

#include <unistd.h>

#include <cstdio>
#include <set>
#include <utility>

#include "formats/decode.h"
#include "io/output_file.h"
#include "picture/colour.h"
#include "picture/diagnostics.h"
#include "pipeline/decode_plan.h"
#include "pipeline/trim.h"

namespace tessik32_tool {
namespace {

// Refuses, before anything is read, an output that is the input.
void refuseOverwrite(const std::string &input, const std::string &output) {
  const std::string clash = findOutputClash({BatchJob{input, output, std::string()}});
  if (!clash.empty()) {
    throw UsageError{clash};
  }
}

// The stored pixels are written with the input's colour profile.
// The encoder's messages name the output.
void writePicture(Image image, const Output &output) {
  settleProfile(image, true);
  const PictureName scope(output.path == "-" ? "standard output" : output.path);
  writeOutputFile(output.path, encode(image, *output.format, output.quality, output.chroma));
}

// The target with an open side filled in from the picture's aspect ratio;
// one larger than the picture is a mistake in the command line.
Size resolveTarget(Size target, Size picture) {
  Size resolved = target;
  if (target.width == kAnySide || target.height == kAnySide) {
    const Size box{target.width == kAnySide ? kAnySide - 1 : target.width,
                   target.height == kAnySide ? kAnySide - 1 : target.height};
    resolved = fitInBox(picture, box);
  }
  const bool larger = (target.width != kAnySide && target.width > picture.width) ||
                      (target.height != kAnySide && target.height > picture.height);
  if (larger) {
    throw UsageError{pictureName() + ": the target " + describe(target) +
                     " is larger than the picture, which is " + describe(picture) + "; resize only shrinks"};
  }
  return resolved;
}

}  // namespace

void cropCommand(const std::string &input, const Output *output) {
  if (output) {
    refuseOverwrite(input, output->path);
  }
  const PictureName scope(displayName(input));
  Image image = readPicture(input);
  const Rectangle found = findLines(image);
  if (output) {
    keepRectangle(image, found);
    writePicture(std::move(image), *output);
  }
  std::printf("%u %u %u %u\n", static_cast<unsigned>(found.left), static_cast<unsigned>(found.top),
              static_cast<unsigned>(found.width), static_cast<unsigned>(found.height));
}

void resizeCommand(const std::string &input, Size target, const ResampleOptions &resample, const Output &output) {
  refuseOverwrite(input, output.path);
  // A JPEG is shrunk while it is decoded; it then arrives at its target,
  // which is its own target again.
  const PictureName scope(displayName(input));
  ShrinkRequest request;
  request.target = [target](Size decoded) { return resolveTarget(target, decoded); };
  request.resample = resample;
  Image image = readForShrink(input, request);
  const Size size = resolveTarget(target, Size{image.width, image.height});
  writePicture(shrinkStep(image, size, resample), output);
}

void thumbCommand(const std::string &input, const std::string &output, const ThumbSettings &settings) {
  refuseOverwrite(input, output);
  writeOutputFile(output, makeThumbnail(input, settings));
}

int thumbBatchCommand(const std::vector<BatchJob> &jobs, const std::vector<const Format *> &formats,
                      const ThumbSettings &settings, unsigned threads, bool quiet,
                      std::uint64_t memoryBytes) {
  const std::string clash = findOutputClash(jobs);
  if (!clash.empty()) {
    throw UsageError{"refusing the batch: " + clash};
  }
  // What killed batches left behind in the folders this one writes.
  std::set<std::string> folders;
  for (const BatchJob &job : jobs) {
    if (job.refusal.empty() && job.output != "-") {
      folders.insert(outputFolder(job.output));
    }
  }
  for (const std::string &folder : folders) {
    removeStaleTemporaries(folder);
  }
  MemoryBudget memory(memoryBytes);
  BatchSteps steps;
  steps.make = [&](const BatchJob &job) {
    ThumbSettings own = settings;
    own.memory = &memory;
    own.format = formats[static_cast<std::size_t>(&job - jobs.data())];
    return makeThumbnail(job.input, own);
  };
  steps.write = [](const BatchJob &job, const std::vector<std::uint8_t> &bytes) { writeOutputFile(job.output, bytes); };
  const unsigned failed = runBatch(jobs, threads, steps, report, !quiet && isatty(STDERR_FILENO) == 1);
  return failed == 0 ? 0 : 1;
}

}  // namespace tessik32_tool
