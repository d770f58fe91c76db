// output_file.cpp: writes through a temporary file in the target's folder that is renamed into place.
#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image.h"

namespace tessik32_tool {
namespace {

// A file in the target's folder that is removed again unless it has been
// renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(const std::string &target, const std::string &folder) : target_(target) {
    std::string pattern = folder + "/.tessik32-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    descriptor_ = mkstemp(name.data());
    if (descriptor_ < 0) {
      throw Failure(target_, "cannot create a file in " + folder + ": " + std::strerror(errno));
    }
    name_ = name.data();
  }
  TemporaryFile(const TemporaryFile &) = delete;
  TemporaryFile &operator=(const TemporaryFile &) = delete;
  ~TemporaryFile() {
    if (descriptor_ >= 0) {
      close(descriptor_);
    }
    if (!renamed_) {
      unlink(name_.c_str());
    }
  }

  void write(const std::uint8_t *data, std::size_t size) {
    // mkstemp makes the file private; give it the mode a plain new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(descriptor_, 0666 & ~mask) != 0) {
      fail("cannot set the file's mode");
    }
    while (size > 0) {
      const ssize_t written = ::write(descriptor_, data, size);
      if (written < 0) {
        if (errno == EINTR) {
          continue;
        }
        fail("cannot write");
      }
      data += written;
      size -= static_cast<std::size_t>(written);
    }
    // Only a file that has reached the disk may replace the target.
    if (fsync(descriptor_) != 0) {
      fail("cannot write");
    }
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (close(descriptor) != 0) {
      fail("cannot write");
    }
  }

  void renameToTarget() {
    if (std::rename(name_.c_str(), target_.c_str()) != 0) {
      fail("cannot write the picture there");
    }
    renamed_ = true;
  }

 private:
  [[noreturn]] void fail(const char *what) const {
    throw Failure(target_, std::string(what) + ": " + std::strerror(errno));
  }

  std::string target_;
  std::string name_;
  int descriptor_ = -1;
  bool renamed_ = false;
};

}  // namespace

void writeOutputFile(const std::string &path, const std::vector<std::uint8_t> &bytes) {
  const std::string::size_type slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  TemporaryFile file(path, folder);
  file.write(bytes.data(), bytes.size());
  file.renameToTarget();
}

}  // namespace tessik32_tool
