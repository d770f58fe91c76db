// output_file.cpp: writes to standard output, straight into special files, or through a renamed temporary file.
#include "io/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "picture/handles.h"
#include "picture/image.h"

namespace tessik32_tool {
namespace {

// The kernel gives up on chains of more than 40 links; so does the command.
constexpr int kMaxLinks = 40;

[[noreturn]] void fail(const std::string &name, const std::string &what, int error) {
  throw Failure(name, what + ": " + std::strerror(error));
}

std::string folderOf(const std::string &path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void writeAll(int descriptor, const std::uint8_t *data, std::size_t size, const std::string &name) {
  while (size > 0) {
    const ssize_t written = ::write(descriptor, data, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail(name, "cannot write", errno);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Whether the folder is shared the way /tmp is: writable by everyone, with
// the sticky bit, so that anyone may leave a name there but only its owner
// may remove it.
bool isSharedFolder(const struct stat &folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

// The kernel's rule for such folders, applied here because the command
// resolves links itself: what another user left there is not to be trusted,
// unless that user owns the folder. The names are the caller's own, the
// entry's and its folder's.
void refuseIfPlanted(const std::string &path, const std::string &entry, const struct stat &status,
                     const char *what) {
  struct stat folder {};
  if (stat(folderOf(entry).c_str(), &folder) != 0) {
    fail(path, "cannot look at the folder of " + entry, errno);
  }
  if (isSharedFolder(folder) && status.st_uid != geteuid() && status.st_uid != folder.st_uid) {
    throw Failure(path, std::string("refusing to write through ") + what + " that user " +
                            std::to_string(status.st_uid) + " left in the shared folder " + folderOf(entry));
  }
}

// Follows symbolic links until the name is not one (or names nothing yet):
// the file the user meant. A relative link is read from its link's folder.
// A link that another user left in a shared folder is not followed.
std::string followLinks(const std::string &path) {
  std::string current = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat status {};
    if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      return current;
    }
    refuseIfPlanted(path, current, status, "a symbolic link");
    std::vector<char> target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1);
    const ssize_t length = readlink(current.c_str(), target.data(), target.size());
    if (length < 0) {
      fail(path, "cannot read the symbolic link", errno);
    }
    if (static_cast<std::size_t>(length) == target.size()) {
      fail(path, "the symbolic link changed while it was read", EAGAIN);
    }
    const std::string next(target.data(), static_cast<std::size_t>(length));
    current = next[0] == '/' || current.find('/') == std::string::npos ? next : folderOf(current).append("/").append(next);
  }
  fail(path, "cannot follow the symbolic link", ELOOP);
}

// Straight into what is there: a FIFO's reader, a device, a socket's listener.
void writeThrough(const std::string &target, const struct stat &status, const std::vector<std::uint8_t> &bytes,
                  const std::string &name) {
  int opened = -1;
  if (S_ISSOCK(status.st_mode)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (target.size() >= sizeof address.sun_path) {
      fail(name, "cannot connect to the socket", ENAMETOOLONG);
    }
    std::memcpy(address.sun_path, target.c_str(), target.size() + 1);
    opened = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (opened >= 0 && connect(opened, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
      const int error = errno;
      close(opened);
      fail(name, "cannot connect to the socket", error);
    }
  } else {
    // No O_TRUNC and no O_CREAT: the thing is there and is not a file.
    // Nor a link: the name was looked at as it stands, and a link put in
    // its place since is not to be followed.
    opened = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  }
  if (opened < 0) {
    fail(name, "cannot open for writing", errno);
  }
  Descriptor file(opened);
  struct stat reached {};
  if (!S_ISSOCK(status.st_mode) &&
      (fstat(file.get(), &reached) != 0 || reached.st_dev != status.st_dev || reached.st_ino != status.st_ino)) {
    throw Failure(name, "the file changed while it was opened; nothing was written");
  }
  writeAll(file.get(), bytes.data(), bytes.size(), name);
  if (file.release() != 0) {
    fail(name, "cannot write", errno);
  }
}

// The process's file creation mask. The only way to read it also sets it,
// so it is read once, with both calls under the guard of a static's first
// initialisation: a batch writes files from several threads, and two
// interleaved read-and-restore pairs could leave the mask at 0 for good.
mode_t creationMask() {
  static const mode_t mask = [] {
    const mode_t current = umask(0);
    umask(current);
    return current;
  }();
  return mask;
}

// The temporary files being written. Each is made and registered, and later
// renamed or removed and unregistered, under the lock, so that the thread
// that meets a signal, which takes the lock for good, finds every file there
// is and no new one comes after.
std::mutex temporariesLock;
std::set<std::string> temporaries;

// Waits for the signals and, at the first, removes the temporary files and
// ends the process with the status shells give a process the signal ended.
void removeTemporariesAtSignal(sigset_t signals) {
  int signal = 0;
  while (sigwait(&signals, &signal) != 0) {
  }
  temporariesLock.lock();
  for (const std::string &path : temporaries) {
    unlink(path.c_str());
  }
  _exit(128 + signal);
}

constexpr char kTemporaryPrefix[] = ".tessik32-";

// A name mkstemp made from the prefix: six letters or digits after it.
bool isTemporaryName(const char *name) {
  const std::size_t prefix = sizeof kTemporaryPrefix - 1;
  if (std::strncmp(name, kTemporaryPrefix, prefix) != 0 || std::strlen(name) != prefix + 6) {
    return false;
  }
  for (const char *at = name + prefix; *at != '\0'; ++at) {
    const bool alphanumeric = (*at >= '0' && *at <= '9') || (*at >= 'a' && *at <= 'z') || (*at >= 'A' && *at <= 'Z');
    if (!alphanumeric) {
      return false;
    }
  }
  return true;
}

// A file in the target's folder that is removed again unless it has been
// renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(const std::string &name, const std::string &folder) : name_(name) {
    std::string pattern = folder + "/" + kTemporaryPrefix + "XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    const std::lock_guard<std::mutex> lock(temporariesLock);
    descriptor_ = mkstemp(path.data());
    if (descriptor_ < 0) {
      fail(name_, "cannot create a file in " + folder, errno);
    }
    path_ = path.data();
    temporaries.insert(path_);
  }
  TemporaryFile(const TemporaryFile &) = delete;
  TemporaryFile &operator=(const TemporaryFile &) = delete;
  ~TemporaryFile() {
    if (descriptor_ >= 0) {
      close(descriptor_);
    }
    if (!renamed_) {
      const std::lock_guard<std::mutex> lock(temporariesLock);
      unlink(path_.c_str());
      temporaries.erase(path_);
    }
  }

  // The owner and group first, as changing them may clear mode bits. Only a
  // process with the right may give a file away; without it the new file
  // stays the writer's, as with cp. The permission bits carry over; the
  // set-user-ID, set-group-ID and sticky bits do not, as the kernel clears
  // the first two when a file is written in place too.
  void takeOwnerAndMode(const struct stat *existing) {
    if (existing == nullptr) {
      // mkstemp makes the file private; give it the mode a new file gets.
      if (fchmod(descriptor_, 0666 & ~creationMask()) != 0) {
        fail(name_, "cannot set the file's mode", errno);
      }
      return;
    }
    if (fchown(descriptor_, existing->st_uid, existing->st_gid) != 0) {
      // Keep at least the group where the writer belongs to it.
      (void)!fchown(descriptor_, static_cast<uid_t>(-1), existing->st_gid);
    }
    if (fchmod(descriptor_, existing->st_mode & 0777) != 0) {
      fail(name_, "cannot set the file's mode", errno);
    }
  }

  void write(const std::vector<std::uint8_t> &bytes) {
    writeAll(descriptor_, bytes.data(), bytes.size(), name_);
    // Only a file that has reached the disk may replace the target.
    if (fsync(descriptor_) != 0) {
      fail(name_, "cannot write", errno);
    }
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (close(descriptor) != 0) {
      fail(name_, "cannot write", errno);
    }
  }

  void renameTo(const std::string &target) {
    const std::lock_guard<std::mutex> lock(temporariesLock);
    if (std::rename(path_.c_str(), target.c_str()) != 0) {
      fail(name_, "cannot write the picture there", errno);
    }
    renamed_ = true;
    temporaries.erase(path_);
  }

 private:
  std::string name_;
  std::string path_;
  int descriptor_ = -1;
  bool renamed_ = false;
};

}  // namespace

void removeTemporariesOnSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    // A signal the caller ignores (nohup's SIGHUP) stays ignored.
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
      sigaddset(&signals, signal);
    }
  }
  // Blocked here, before any other thread starts, so that every thread
  // inherits the mask and only the waiting thread meets the signals.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    std::thread(removeTemporariesAtSignal, signals).detach();
  } catch (const std::system_error &) {
    // No thread to wait: the signals end the process as they would have.
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  }
}

void removeStaleTemporaries(const std::string &folder) {
  DIR *listing = opendir(folder.c_str());
  if (listing == nullptr) {
    return;
  }
  const std::time_t dayAgo = std::time(nullptr) - std::time_t{24} * 60 * 60;
  while (const dirent *entry = readdir(listing)) {
    struct stat status {};
    if (isTemporaryName(entry->d_name) && fstatat(dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && status.st_uid == geteuid() && status.st_mtime < dayAgo) {
      unlinkat(dirfd(listing), entry->d_name, 0);
    }
  }
  closedir(listing);
}

std::string outputFolder(const std::string &path) { return folderOf(path); }

void writeOutputFile(const std::string &path, const std::vector<std::uint8_t> &bytes) {
  if (path == "-") {
    writeAll(STDOUT_FILENO, bytes.data(), bytes.size(), "standard output");
    return;
  }
  const std::string target = followLinks(path);
  struct stat status {};
  const bool exists = lstat(target.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) {
    fail(path, "cannot write there", errno);
  }
  if (exists && S_ISDIR(status.st_mode)) {
    throw Failure(path, "is a directory");
  }
  if (exists && S_ISLNK(status.st_mode)) {
    throw Failure(path, "the file changed while it was looked at; nothing was written");
  }
  if (exists && !S_ISREG(status.st_mode)) {
    // A FIFO another user left in a shared folder could hold the command
    // forever, and a device of theirs could be anything.
    refuseIfPlanted(path, target, status, S_ISFIFO(status.st_mode) ? "a FIFO" : "a special file");
    writeThrough(target, status, bytes, path);
    return;
  }
  // The rename would replace a file whatever its mode, as long as the folder
  // is writable; a file the user may not write is theirs to keep as it is.
  if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    fail(path, "cannot write the file (it is left as it was)", errno);
  }
  TemporaryFile file(path, folderOf(target));
  file.takeOwnerAndMode(exists ? &status : nullptr);
  file.write(bytes);
  file.renameTo(target);
}

}  // namespace tessik32_tool
