// output_test.cpp: where the tessik32 command writes (links, FIFOs, devices, modes, standard streams) and its option syntax.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <thread>

#include "tool_harness.h"

namespace {

using namespace fixtures;  // NOLINT(google-build-using-namespace): the tests' shared vocabulary

// A small picture with transparency, its file, and the 10 x 5 shrink the
// command must write for it.
class OutputTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    Random random(77);
    picture_ = noisePicture(random, 20, 10);
    writePng(file("in.png"), picture_, PngLayout::Rgba8);
    expected_ = expectedShrink(picture_, 10, 5);
  }

  void expectThePicture(const fs::path &path) const { expectNearPicture(pngPicture(path), expected_); }

  Picture picture_;
  Picture expected_;
};

bool isRoot() { return geteuid() == 0; }

// The link stays a link, to the same place; the file it names is replaced.
// A relative link is read from its own folder, and chains are followed.
TEST_F(OutputTest, FollowsSymbolicLinksAndKeepsThem) {
  fs::create_directory(file("pictures"));
  writeBytes(file("pictures/target.png"), {'o', 'l', 'd'});
  fs::create_symlink("target.png", file("pictures/link.png"));
  fs::create_symlink("pictures/link.png", file("chain.png"));

  expectSuccess(run({"resize", "in.png", "10x5", "chain.png"}));
  ASSERT_TRUE(fs::is_symlink(file("chain.png")));
  EXPECT_EQ(fs::read_symlink(file("chain.png")), "pictures/link.png");
  ASSERT_TRUE(fs::is_symlink(file("pictures/link.png")));
  EXPECT_EQ(fs::read_symlink(file("pictures/link.png")), "target.png");
  expectThePicture(file("pictures/target.png"));
  // No temporary file is left beside the target or the link.
  const auto entries = snapshot();
  std::vector<std::string> names;
  for (const auto &entry : entries) names.push_back(entry.first);
  EXPECT_EQ(names, (std::vector<std::string>{"chain.png", "in.png", "pictures", "pictures/link.png",
                                               "pictures/target.png"}));

  // A link to a name not yet taken creates the file there.
  fs::create_symlink("pictures/new.png", file("dangling.png"));
  expectSuccess(run({"thumb", "in.png", "10x10", "-o", "dangling.png"}));
  EXPECT_TRUE(fs::is_symlink(file("dangling.png")));
  expectThePicture(file("pictures/new.png"));
}

// A FIFO is written into, not replaced: its reader gets the whole picture.
TEST_F(OutputTest, WritesIntoAFifo) {
  ASSERT_EQ(mkfifo(file("pipe.png").c_str(), 0644), 0);
  // Opened for reading first, without waiting for a writer; the picture is
  // far below the pipe's 64 KiB buffer, so the command never waits either.
  const int reader = open(file("pipe.png").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  expectSuccess(run({"resize", "in.png", "10x5", "pipe.png"}));
  std::vector<unsigned char> received(1 << 16);
  const ssize_t got = read(reader, received.data(), received.size());
  close(reader);
  received.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  EXPECT_TRUE(fs::is_fifo(file("pipe.png")));
  writeBytes(root_ / "received.png", received);
  expectThePicture(root_ / "received.png");
}

// A socket is connected to and written into: its listener gets the whole
// picture.
TEST_F(OutputTest, WritesIntoASocket) {
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Bound by a relative name in the work folder: temporary paths can pass
  // the 108 bytes a socket's name may have.
  const fs::path before = fs::current_path();
  fs::current_path(work_);
  std::strcpy(address.sun_path, "socket.png");
  const int bound = bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address);
  fs::current_path(before);
  ASSERT_EQ(bound, 0);
  ASSERT_EQ(listen(listener, 1), 0);
  // The connection waits in the backlog and the picture in its buffer, so the
  // command finishes before anything is accepted; without a connection
  // waiting, the accept fails at once rather than waiting for one.
  expectSuccess(run({"resize", "in.png", "10x5", "socket.png"}));
  ASSERT_EQ(fcntl(listener, F_SETFL, O_NONBLOCK), 0);
  const int connection = accept(listener, nullptr, nullptr);
  ASSERT_GE(connection, 0) << "nothing connected to the socket";
  std::vector<unsigned char> received;
  unsigned char piece[4096];
  for (ssize_t got; (got = read(connection, piece, sizeof piece)) > 0;) {
    received.insert(received.end(), piece, piece + got);
  }
  close(connection);
  close(listener);
  EXPECT_TRUE(fs::is_socket(file("socket.png")));
  writeBytes(root_ / "received.png", received);
  expectThePicture(root_ / "received.png");
}

// A device node stays the device node: the command writes into it. The node
// is this test's own, made where only the test looks.
TEST_F(OutputTest, WritesIntoADeviceNode) {
  if (!isRoot()) GTEST_SKIP() << "making a device node needs root";
  // Major 1, minor 3: the kernel's null device, which swallows what it gets.
  ASSERT_EQ(mknod(file("sink").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  expectSuccess(run({"thumb", "in.png", "10x10", "sink"}));
  struct stat status {};
  ASSERT_EQ(lstat(file("sink").c_str(), &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
  EXPECT_EQ(status.st_rdev, makedev(1, 3));
}

// In a folder everyone may write, with the sticky bit, another user's link
// is followed only if that user owns the folder: otherwise a link left in
// /tmp could have root's batch write over any file. A user other than the
// caller is the user 65534 (nobody), which only root can give a link to.
TEST_F(OutputTest, FollowsAnotherUsersLinkInASharedFolderOnlyIfTheyOwnIt) {
  if (!isRoot()) GTEST_SKIP() << "giving a link to another user needs root";
  constexpr uid_t kOther = 65534;
  struct Case {
    mode_t folderMode;
    bool folderIsOthers;
    bool linkIsOthers;
    bool followed;
  };
  const Case cases[] = {
      {01777, false, true, false},  // planted in a shared folder
      {01777, false, false, true},  // the caller's own link
      {01777, true, true, true},    // the folder's owner's link
      {00777, false, true, true},   // no sticky bit: anyone could rename the file anyway
  };
  fs::create_directory(file("private"));
  fs::permissions(file("private"), fs::perms::owner_all);
  for (const Case &each : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << each.folderMode << (each.folderIsOthers ? " others'" : "")
                                    << (each.linkIsOthers ? " others' link" : ""));
    fs::remove_all(file("shared"));
    fs::create_directory(file("shared"));
    ASSERT_EQ(chmod(file("shared").c_str(), each.folderMode), 0);
    if (each.folderIsOthers) {
      ASSERT_EQ(chown(file("shared").c_str(), kOther, kOther), 0);
    }
    writeBytes(file("private/secret.png"), {'o', 'l', 'd'});
    ASSERT_EQ(chmod(file("private/secret.png").c_str(), 0600), 0);
    fs::create_symlink("../private/secret.png", file("shared/in.png"));
    fs::create_symlink("../private/new.png", file("shared/b.png"));
    const uid_t owner = each.linkIsOthers ? kOther : 0;
    ASSERT_EQ(lchown(file("shared/in.png").c_str(), owner, owner), 0);
    ASSERT_EQ(lchown(file("shared/b.png").c_str(), owner, owner), 0);
    fs::create_directory(file("b"));
    fs::copy_file(file("in.png"), file("b/b.png"), fs::copy_options::overwrite_existing);
    fs::copy_file(file("in.png"), file("b/c.png"), fs::copy_options::overwrite_existing);

    const Outcome result = run({"thumb", "-s", "10", "-o", "shared/%s.png", "in.png", "b/b.png", "b/c.png"});
    expectThePicture(file("shared/c.png"));  // the batch goes on past a refusal
    if (each.followed) {
      expectSuccess(result);
      expectThePicture(file("private/secret.png"));
      expectThePicture(file("private/new.png"));
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_NE(result.err.find("shared/in.png: refusing to write through a symbolic link that user 65534"),
                std::string::npos)
          << result.err;
      EXPECT_EQ(readBytes(file("private/secret.png")), (std::vector<unsigned char>{'o', 'l', 'd'}));
      EXPECT_FALSE(fs::exists(file("private/new.png")));
    }
    fs::remove(file("private/new.png"));
  }
}

// The same rule holds for FIFOs and devices in a shared folder: another
// user's FIFO could hold the batch forever and their device be anything.
TEST_F(OutputTest, RefusesAnotherUsersFifoOrDeviceInASharedFolder) {
  if (!isRoot()) GTEST_SKIP() << "giving a FIFO to another user needs root";
  fs::create_directory(file("shared"));
  ASSERT_EQ(chmod(file("shared").c_str(), 01777), 0);
  ASSERT_EQ(mkfifo(file("shared/pipe.png").c_str(), 0666), 0);
  ASSERT_EQ(mknod(file("shared/sink.png").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  for (const char *name : {"shared/pipe.png", "shared/sink.png"}) {
    ASSERT_EQ(lchown(file(name).c_str(), 65534, 65534), 0);
  }
  // A reader, so that a command that did write would not wait for one.
  const int reader = open(file("shared/pipe.png").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (const char *name : {"shared/pipe.png", "shared/sink.png"}) {
    const Outcome result = run({"thumb", "in.png", "10x10", name});
    EXPECT_EQ(result.status, 1) << name;
    EXPECT_NE(result.err.find(std::string(name) + ": refusing to write through a"), std::string::npos) << result.err;
  }
  char byte = 0;
  EXPECT_LE(read(reader, &byte, 1), 0) << "the FIFO was written into";
  close(reader);
  // The caller's own FIFO there is written as anywhere else.
  ASSERT_EQ(lchown(file("shared/sink.png").c_str(), 0, 0), 0);
  expectSuccess(run({"thumb", "in.png", "10x10", "shared/sink.png"}));
}

// The replaced file keeps its permission bits, and, where the command may
// give it away (as root), its owner and group.
TEST_F(OutputTest, KeepsAnExistingFilesModeAndOwner) {
  writeBytes(file("out.png"), {'o', 'l', 'd'});
  ASSERT_EQ(chmod(file("out.png").c_str(), 0640), 0);
  const passwd *nobody = getpwnam("nobody");
  const bool giveAway = isRoot() && nobody != nullptr;
  if (giveAway) {
    ASSERT_EQ(chown(file("out.png").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }

  expectSuccess(run({"resize", "in.png", "10x5", "out.png"}));
  expectThePicture(file("out.png"));
  struct stat status {};
  ASSERT_EQ(stat(file("out.png").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  if (giveAway) {
    EXPECT_EQ(status.st_uid, nobody->pw_uid);
    EXPECT_EQ(status.st_gid, nobody->pw_gid);
  }
}

// Without root's rights, a file the user may not write is refused with
// status 1 and left as it was, although the folder would let a rename
// replace it.
TEST_F(OutputTest, RefusesAFileTheUserMayNotWrite) {
  writeBytes(file("locked.png"), {'o', 'l', 'd'});
  ASSERT_EQ(chmod(file("locked.png").c_str(), 0444), 0);
  RunOptions options;
  if (isRoot()) {
    const passwd *nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    for (const char *name : {"", "in.png", "locked.png"}) {
      ASSERT_EQ(chown(file(name).c_str(), nobody->pw_uid, nobody->pw_gid), 0) << name;
    }
    options.asNobody = true;
  }
  const auto before = snapshot();
  const Outcome result = run({"resize", "in.png", "10x5", "locked.png"}, options);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.rfind("tessik32: locked.png: ", 0), 0u) << result.err;
  EXPECT_NE(result.err.find("Permission denied"), std::string::npos) << result.err;
  EXPECT_TRUE(snapshot() == before) << "the folder changed";
  struct stat status {};
  ASSERT_EQ(stat(file("locked.png").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0444u);
}

// "-" is standard input as IMAGE and standard output as the output, in every
// place an output is given.
TEST_F(OutputTest, ADashIsAStandardStream) {
  const std::vector<std::vector<std::string>> commands = {
      {"resize", "-", "10x5", "-"}, {"resize", "in.png", "10x5", "-o", "-"}, {"thumb", "-", "10x10", "--output=-"}};
  for (const auto &arguments : commands) {
    RunOptions options;
    options.input = file("in.png");
    const Outcome result = run(arguments, options);
    expectSuccess(result);
    writeBytes(root_ / "out.png", std::vector<unsigned char>(result.out.begin(), result.out.end()));
    expectThePicture(root_ / "out.png");
  }
  EXPECT_FALSE(fs::exists(file("-")));

  RunOptions options;
  options.input = file("in.png");
  const Outcome cropped = run({"crop", "-"}, options);
  expectSuccess(cropped);
  EXPECT_EQ(cropped.out, printed(libraryCrop(transparentAsOne(picture_))));
}

// Every spelling of the output option works for every command, and "--"
// lets names start with '-'.
TEST_F(OutputTest, OneOptionSyntaxForEveryCommand) {
  fs::copy_file(file("in.png"), file("-in.png"));
  const std::vector<std::vector<std::string>> commands = {
      {"resize", "in.png", "10x5", "a.png"},          {"resize", "in.png", "-o", "b.png", "10x5"},
      {"resize", "--output", "c.png", "in.png", "10x5"}, {"resize", "in.png", "10x5", "--output=d.png"},
      {"thumb", "in.png", "10x10", "-oe.png"},          {"thumb", "--", "-in.png", "10x10", "-f.png"}};
  for (const auto &arguments : commands) expectSuccess(run(arguments));
  for (const char *name : {"a.png", "b.png", "c.png", "d.png", "e.png", "-f.png"}) expectThePicture(file(name));
}

TEST_F(OutputTest, OptionMistakesAreNamedAndExitWithTwo) {
  struct Case {
    std::vector<std::string> arguments;
    const char *message;
  };
  const Case cases[] = {
      {{"crop", "in.png", "--output"}, "option '--output' needs a file name"},
      {{"resize", "in.png", "10x5", "-o"}, "option '-o' needs a file name"},
      {{"thumb", "in.png", "10x10", "--output="}, "option '--output' needs a file name"},
      {{"resize", "in.png", "10x5", "a.png", "-o", "b.png"}, "expected resize IMAGE WIDTHxHEIGHT OUT"},
      {{"thumb", "in.png", "10x10", "-o", "a.png", "-o", "b.png"}, "the output is given twice"},
      {{"crop", "in.png", "-o", "-"}, "standard output"},
      {{"crop", "-in.png"}, "put -- before a file name that starts with -"},
  };
  for (const Case &testCase : cases) {
    const auto before = snapshot();
    const Outcome result = run(testCase.arguments);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 2) << testCase.message;
    EXPECT_NE(result.err.find(testCase.message), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(snapshot() == before) << testCase.message;
  }
}

// A file over the 1 GiB limit is refused from its size: the command never
// holds more than a sliver of it, whether named or given as standard input.
// The file is sparse, so it takes no disk space.
TEST_F(OutputTest, RefusesAFileOverTheLimitBeforeReadingIt) {
  const std::vector<unsigned char> png = readBytes(file("in.png"));
  {
    std::ofstream big(file("big.png"), std::ios::binary);
    big.write(reinterpret_cast<const char *>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  fs::resize_file(file("big.png"), (std::uintmax_t{1} << 30) + 1);
  RunOptions fromStandardInput;
  fromStandardInput.input = file("big.png");
  const std::pair<std::vector<std::string>, RunOptions> runs[] = {{{"crop", "big.png"}, RunOptions{}},
                                                                  {{"crop", "-"}, fromStandardInput}};
  for (const auto &[arguments, options] : runs) {
    const Outcome result = run(arguments, options);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("larger than the limit of 1073741824 bytes"), std::string::npos) << result.err;
    // 64 MiB: the command's own code and libraries take a few MiB; reading
    // the file would take a whole GiB.
    EXPECT_LT(result.peakKilobytes, 64 * 1024) << arguments[1];
  }
}

// A stream has no size to refuse it by: it is read until it passes the
// limit, in memory that never grows past the limit itself (doubling would
// have taken 2 GiB for it).
TEST_F(OutputTest, RefusesAStreamOverTheLimitWithinTheLimitsMemory) {
  ASSERT_EQ(mkfifo(file("stream").c_str(), 0600), 0);
  std::vector<unsigned char> piece = readBytes(file("in.png"));
  piece.resize(std::size_t{1} << 20);
  std::thread writer([&] {
    std::signal(SIGPIPE, SIG_IGN);  // the command stops reading at the limit
    const int stream = open(file("stream").c_str(), O_WRONLY);
    for (int written = 0; stream >= 0 && written < 1025; ++written) {
      if (write(stream, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) break;
      std::fill(piece.begin(), piece.begin() + 8, 0);  // only the first piece starts as a picture
    }
    if (stream >= 0) close(stream);
  });
  RunOptions fromStream;
  fromStream.input = file("stream");
  const Outcome result = run({"crop", "-"}, fromStream);
  writer.join();
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("standard input: the file is larger than the limit"), std::string::npos) << result.err;
  if (!kSanitized) {
    EXPECT_LT(result.peakKilobytes, 1200 * 1024);
  }
}

}  // namespace
