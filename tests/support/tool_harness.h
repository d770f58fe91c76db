// tool_harness.h: the command run in a folder of its own, and what its results are held to; the fixtures are picture_files.h's.
#ifndef TESSIK32_TESTS_TOOL_HARNESS_H
#define TESSIK32_TESTS_TOOL_HARNESS_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bitmaps.h"
#include "model.h"
#include "picture_files.h"
#include "resample_model.h"
#include "tessik32.h"

namespace fixtures {

inline model::Rectangle libraryCrop(const Picture &picture) {
  model::Rectangle found{};
  EXPECT_EQ(cropBitmapData(picture.pixels.data(), picture.width, picture.height, &found.left, &found.top,
                           &found.width, &found.height),
            1);
  return found;
}

inline std::string printed(const model::Rectangle &rectangle) {
  return std::to_string(rectangle.left) + " " + std::to_string(rectangle.top) + " " +
         std::to_string(rectangle.width) + " " + std::to_string(rectangle.height) + "\n";
}

// ---- running the command ----

// Whether the command is built with a sanitizer, which reserves terabytes of
// address space and keeps freed memory aside: limits on memory and peak
// sizes then measure the sanitizer, not the command.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct Outcome {
  bool exited = false;  // false when a signal ended it
  int status = -1;
  std::string out;
  std::string err;
  long peakKilobytes = 0;  // the command's largest resident size
};

struct RunOptions {
  fs::path input;          // standard input, if not empty
  bool asNobody = false;   // without root's rights: as the user and group nobody
  rlim_t addressSpace = 0; // the most virtual memory the command may take, in bytes, if not 0
  // The most processes and threads its user may have, if not 0; the limit binds only without root's rights.
  rlim_t processes = 0;
  // Called with the command's process id once it has started, before it is waited for.
  std::function<void(pid_t)> whileRunning;
};

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tessik32-tool-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    work_ = root_ / "work";
    fs::create_directory(work_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path file(const std::string &name) const { return work_ / name; }

  // Only the programs that run the command know its path; unit tests link
  // the layers instead.
#ifdef TESSIK32_COMMAND
  // Runs the command in the work folder, so that names in messages are as given.
  Outcome run(const std::vector<std::string> &arguments, const RunOptions &options = {}) const {
    const fs::path out = root_ / "stdout", err = root_ / "stderr";
    std::vector<std::string> words = {TESSIK32_COMMAND};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (auto &word : words) argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    uid_t nobodyUser = 0;
    gid_t nobodyGroup = 0;
    if (options.asNobody) {
      const passwd *nobody = getpwnam("nobody");
      EXPECT_NE(nobody, nullptr) << "no user nobody to run as";
      if (nobody == nullptr) return {};
      nobodyUser = nobody->pw_uid;
      nobodyGroup = nobody->pw_gid;
    }
    const pid_t child = fork();
    if (child == 0) {
      const int outFile = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int errFile = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (outFile < 0 || errFile < 0 || dup2(outFile, 1) < 0 || dup2(errFile, 2) < 0 || chdir(work_.c_str()) != 0) {
        _exit(127);
      }
      const rlimit space{options.addressSpace, options.addressSpace};
      if (options.addressSpace != 0 && setrlimit(RLIMIT_AS, &space) != 0) _exit(127);
      if (!options.input.empty()) {
        const int inFile = open(options.input.c_str(), O_RDONLY);
        if (inFile < 0 || dup2(inFile, 0) < 0) _exit(127);
      }
      // The folder is entered first: the user nobody may not pass through the
      // private folder around it, but works in it by a relative name.
      if (options.asNobody && (setgroups(0, nullptr) != 0 || setgid(nobodyGroup) != 0 || setuid(nobodyUser) != 0)) {
        _exit(126);
      }
      const rlimit processes{options.processes, options.processes};
      if (options.processes != 0 && setrlimit(RLIMIT_NPROC, &processes) != 0) _exit(127);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (options.whileRunning) options.whileRunning(child);
    int status = 0;
    rusage usage{};
    EXPECT_EQ(wait4(child, &status, 0, &usage), child);
    Outcome result;
    result.peakKilobytes = usage.ru_maxrss;
    result.exited = WIFEXITED(status);
    result.status = result.exited ? WEXITSTATUS(status) : -1;
    const auto text = [](const fs::path &path) {
      const std::vector<unsigned char> bytes = readBytes(path);
      return std::string(bytes.begin(), bytes.end());
    };
    result.out = text(out);
    result.err = text(err);
    return result;
  }
#endif

  // Every file, link and folder under the work folder, with each file's bytes.
  std::map<std::string, std::vector<unsigned char>> snapshot() const {
    std::map<std::string, std::vector<unsigned char>> entries;
    // Names are taken as they stand: a link is an entry of its own, which
    // holds where it points.
    for (const auto &entry : fs::recursive_directory_iterator(work_)) {
      std::vector<unsigned char> content{'/'};
      if (entry.is_symlink()) {
        const std::string target = "@" + fs::read_symlink(entry.path()).string();
        content.assign(target.begin(), target.end());
      } else if (entry.is_regular_file()) {
        content = readBytes(entry.path());
      }
      entries[entry.path().lexically_relative(work_).string()] = content;
    }
    return entries;
  }

  fs::path root_;
  fs::path work_;
};

// Every fully transparent pixel made R = G = B = A = 0: the picture as the
// command's crop compares it.
inline Picture transparentAsOne(Picture picture) {
  for (std::uint32_t &pixel : picture.pixels) {
    if (byteOf(pixel, 3) == 0) pixel = 0;
  }
  return picture;
}

// What resize and thumb make of a picture with --filter library: the
// library's box filter run on colour weighted by alpha and, in a second
// buffer, on alpha itself, then the colour divided back, each rounding to
// nearest worked out in floating point here. An opaque picture is the
// library's shrink alone, and a picture kept at its size stays as it is.
inline Picture libraryShrink(const Picture &picture, std::uint32_t width, std::uint32_t height) {
  if (width == picture.width && height == picture.height) return picture;
  bool opaque = true;
  for (std::uint32_t pixel : picture.pixels) opaque = opaque && byteOf(pixel, 3) == 255;
  std::vector<std::uint32_t> colour = picture.pixels, alpha;
  if (!opaque) {
    for (std::uint32_t &pixel : colour) {
      const double weight = byteOf(pixel, 3) / 255.0;
      const auto weighted = [&](int channel) {
        return static_cast<std::uint8_t>(std::floor(byteOf(pixel, channel) * weight + 0.5));
      };
      alpha.push_back(pixelFromBytes(byteOf(pixel, 3), 0, 0, 0));
      pixel = pixelFromBytes(weighted(0), weighted(1), weighted(2), 0);
    }
    EXPECT_EQ(model::resize(alpha, width, height, picture.width, picture.height), 1);
  }
  EXPECT_EQ(model::resize(colour, width, height, picture.width, picture.height), 1);
  Picture result = rectangleOf(Picture{picture.width, picture.height, colour}, 0, 0, width, height);
  if (!opaque) {
    for (std::uint32_t row = 0; row < height; ++row) {
      for (std::uint32_t column = 0; column < width; ++column) {
        std::uint32_t &pixel = result.pixels[std::size_t{row} * width + column];
        const std::uint8_t shrunkAlpha = byteOf(alpha[std::size_t{row} * picture.width + column], 0);
        const auto unweighted = [&](int channel) {
          return static_cast<std::uint8_t>(
              shrunkAlpha == 0 ? 0 : std::floor(byteOf(pixel, channel) * 255.0 / shrunkAlpha + 0.5));
        };
        pixel = pixelFromBytes(unweighted(0), unweighted(1), unweighted(2), shrunkAlpha);
      }
    }
  }
  return result;
}

// What resize and thumb make of a picture with their default filter, by the
// resampler's float64 model; to be compared with expectNearPicture.
inline Picture expectedShrink(const Picture &picture, std::uint32_t width, std::uint32_t height) {
  if (width == picture.width && height == picture.height) return picture;
  return Picture{width, height,
                 resample_model::resample(picture.pixels, picture.width, picture.height, width, height,
                                          tessik32_tool::Filter::kLanczos3, false)};
}

inline void expectSuccess(const Outcome &result) {
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
}

inline void expectSamePicture(const Picture &actual, const Picture &expected) {
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  EXPECT_TRUE(actual.pixels == expected.pixels);
}

// Within `levels` of the model's picture: alpha, and colour as shown over
// black (times alpha), which is all a viewer can see of it.
inline void expectNearPicture(const Picture &actual, const Picture &expected, double levels = 1.0) {
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  EXPECT_LE(resample_model::largestSeenDifference(actual.pixels, expected.pixels), levels);
}

// The command runs as in the other command tests: in a work folder of its own.
class ThumbCommandTest : public ToolTest {};

}  // namespace fixtures

#endif  // TESSIK32_TESTS_TOOL_HARNESS_H
