// Writers that share a directory without seeing each other. One process holds a
// write in progress while a process that has not written there before writes into
// the same directory, on a file system without unnamed files (a FUSE mount made
// with bindfs, as NFS and CIFS shares are), where a temporary has its name for the
// whole write. The other process is of another user, with /proc hiding each user's
// processes from the others (hidepid=2), or the writer runs in a time namespace of
// its own with a shifted boot time. The held write commits; a writer killed in the
// middle of its write leaves a name that the next process's write removes.
//
// Each case runs in mount and process-id namespaces of its own (with a /proc of
// their own, the machine's untouched), which takes root; without it, or without
// bindfs or /dev/fuse, the cases are skipped and say why.
#include "DirectoryListing.h"
#include "TestDirectory.h"
#include "ruv/platform/Files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ruv::fs {
namespace {

constexpr uid_t kWriterUser = 1001;
constexpr uid_t kOtherUser = 1002;
constexpr gid_t kSharedGroup = 3000;  // both users' group, which may write into the directory
constexpr long kBootTimeShift = 100000;  // seconds
constexpr long kFuseMagic = 0x65735546;

enum class Writer { kOfAnotherUser, kInAShiftedTimeNamespace };

struct Row {
  const char* name;
  Writer writer;
  bool killed;  // the writer is killed in the middle of its write, before the other write
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::string Error(const std::string& what) { return what + ": " + std::strerror(errno); }

bool SendAll(int fd, const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

// Everything the pipe brings until every writer of it has closed it.
std::string ReceiveAll(int fd) {
  std::string text;
  char buffer[512];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// Runs the step in a child process and hands back what it returned; the child ends
// with its parent.
std::string InChild(const std::function<std::string()>& step) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Error("pipe");
  const pid_t pid = ::fork();
  if (pid < 0) return Error("fork");
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::close(report[0]);
    std::string result;
    try {
      result = step();
    } catch (const std::exception& e) {
      result = std::string("exception: ") + e.what();
    }
    SendAll(report[1], result);
    ::_exit(0);
  }
  ::close(report[1]);
  std::string result = ReceiveAll(report[0]);
  ::close(report[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return "a step's process was killed (" + result + ")";
  return result;
}

// The process takes the user's rights, with the shared group.
std::string BecomeUser(uid_t user) {
  const gid_t groups[] = {kSharedGroup};
  if (::setgroups(1, groups) != 0 || ::setgid(kSharedGroup) != 0 || ::setuid(user) != 0) return Error("setuid");
  return "";
}

double Uptime() {
  std::ifstream in("/proc/uptime");
  double seconds = -1;
  in >> seconds;
  return seconds;
}

// The writer that holds its write: it makes the temporary and writes into it, says
// "<its pid>" on ready, waits for a byte on go (commits) or its end (drops the
// write), and reports on result what went wrong, nothing when the commit succeeded.
// In a shifted time namespace, the writer is a child of the process, forked once
// the namespace is made.
[[noreturn]] void HoldAWrite(const Row& row, const std::string& target, int ready, int go, int result,
                             double parentUptime) {
  std::string failure = BecomeUser(kWriterUser);
  if (failure.empty()) {
    try {
      AtomicFileWriter file(target);
      file.Write("new");
      if (row.writer == Writer::kInAShiftedTimeNamespace && Uptime() < parentUptime + kBootTimeShift - 1000)
        throw std::runtime_error("the writer's boot time is not shifted: uptime " + std::to_string(Uptime()));
      SendAll(ready, std::to_string(::getpid()));
      ::close(ready);
      char c = 0;
      if (::read(go, &c, 1) == 1) file.Commit();
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  SendAll(result, failure);
  ::_exit(0);
}

// Starts the holding writer; its pid (the writer itself, not a process between),
// or an error.
std::string StartWriter(const Row& row, const std::string& target, int ready[2], int go[2], int result[2],
                        pid_t& child) {
  const double uptime = Uptime();
  child = ::fork();
  if (child < 0) return Error("fork");
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::close(ready[0]);
    ::close(go[1]);
    ::close(result[0]);
    if (row.writer == Writer::kInAShiftedTimeNamespace) {
      // Children made after this live in a time namespace whose boot time lies
      // earlier by the shift, so their start times read larger.
      std::string failure;
      if (::unshare(CLONE_NEWTIME) != 0) {
        failure = "skip: no time namespace here (" + Error("unshare") + ")";
      } else {
        std::ofstream offsets("/proc/self/timens_offsets");
        offsets << "boottime " << kBootTimeShift << " 0\n";
        offsets.flush();
        if (!offsets) failure = "the boot time of the time namespace cannot be set";
      }
      if (!failure.empty()) {
        SendAll(result[1], failure);
        ::_exit(0);
      }
      const pid_t writer = ::fork();
      if (writer < 0) {
        SendAll(result[1], Error("fork"));
        ::_exit(0);
      }
      if (writer == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        HoldAWrite(row, target, ready[1], go[0], result[1], uptime);
      }
      ::close(ready[1]);
      ::close(go[0]);
      ::close(result[1]);
      ::waitpid(writer, nullptr, 0);
      ::_exit(0);
    }
    HoldAWrite(row, target, ready[1], go[0], result[1], uptime);
  }
  ::close(ready[1]);
  ::close(go[0]);
  ::close(result[1]);
  return "";
}

// The case itself, as root in mount and process-id namespaces of its own with a
// /proc that hides other users' processes. "" when it held, "skip: ..." when it
// cannot run here, else what went wrong.
std::string RunCase(const Row& row, const std::filesystem::path& root) {
  const std::filesystem::path back = root / "back", mnt = root / "mnt", shared = mnt / "shared";
  const pid_t bindfs = ::fork();
  if (bindfs == 0) {
    ::execlp("bindfs", "bindfs", back.c_str(), mnt.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(bindfs, &status, 0);
  struct statfs fsInfo {};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || ::statfs(mnt.c_str(), &fsInfo) != 0 ||
      fsInfo.f_type != kFuseMagic)
    return "skip: bindfs did not mount " + mnt.string();
  if (::mkdir(shared.c_str(), 0770) != 0 || ::chown(shared.c_str(), 0, kSharedGroup) != 0 ||
      ::chmod(shared.c_str(), 0770) != 0)
    return Error("the shared directory");
  if (HasUnnamedFiles(shared)) return "skip: the FUSE mount has unnamed files (O_TMPFILE): no named temporary to hold";
  const std::string target = (shared / "app.dat").string();
  std::ofstream(target) << "old";

  int ready[2], go[2], result[2];
  if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0 || ::pipe2(result, O_CLOEXEC) != 0)
    return Error("pipe");
  pid_t child = -1;
  if (std::string failure = StartWriter(row, target, ready, go, result, child); !failure.empty()) return failure;
  const std::string writerPid = ReceiveAll(ready[0]);
  if (writerPid.empty()) return "the writer did not start its write: " + ReceiveAll(result[0]);
  bool named = false;
  for (const std::string& name : Names(shared)) named = named || name.rfind(".app.dat.", 0) == 0;
  if (!named) return "the held write has no named temporary in " + shared.string();
  if (row.killed) {
    ::kill(std::stoi(writerPid), SIGKILL);
    ::waitpid(child, nullptr, 0);
  }

  // A process that has not written into the directory before writes into it.
  const std::string other = InChild([&]() -> std::string {
    if (std::string failure = BecomeUser(row.writer == Writer::kOfAnotherUser ? kOtherUser : kWriterUser);
        !failure.empty())
      return failure;
    if (row.writer == Writer::kOfAnotherUser && !row.killed && ::access(("/proc/" + writerPid).c_str(), F_OK) == 0)
      return "/proc shows the other user's writer";
    WriteFileAtomically((shared / "other.dat").string(), "other");
    return "";
  });
  if (!other.empty()) return "the other write: " + other;

  std::string failure;
  if (!row.killed) {
    SendAll(go[1], "g");
    ::close(go[1]);
    failure = ReceiveAll(result[0]);
    ::waitpid(child, nullptr, 0);
    if (!failure.empty()) return "the held write: " + failure;
  }
  const std::string content = ReadFile(target);
  if (content != (row.killed ? "old" : "new")) return "app.dat holds \"" + content + "\"";
  const std::vector<std::string> names = Names(shared);
  if (names != std::vector<std::string>{"app.dat", "other.dat"}) {
    std::string list;
    for (const std::string& name : names) list += " " + name;
    return "the directory holds" + list;
  }
  return "";
}

class HeldWriteTest : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: mount and process-id namespaces, a FUSE mount, other users";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse here";
    if (std::system("command -v bindfs >/dev/null 2>&1") != 0) GTEST_SKIP() << "bindfs is not installed";
    root_ = ruv::testing::FreshTestDirectory("ruv_held_write");
    std::filesystem::create_directories(root_ / "back");
    std::filesystem::create_directories(root_ / "mnt");
    // The users reach the mount through these.
    for (const auto& dir : {root_, root_ / "back", root_ / "mnt"}) ::chmod(dir.c_str(), 0755);
  }
  void TearDown() override {
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }
  std::filesystem::path root_;
};

TEST_P(HeldWriteTest, TheHeldWriteCommitsAndAKilledWritersTemporaryGoesWithTheNextProcessWrite) {
  const Row& row = GetParam();
  if (row.writer == Writer::kOfAnotherUser && row.killed) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The other user shares the directory's group, which the temporary keeps.
    if ((mask & S_IRGRP) != 0)
      GTEST_SKIP() << "the umask keeps the group from reading a temporary, so none but its owner can remove it";
  }
  const std::filesystem::path root = root_;
  const std::string outcome = InChild([&]() -> std::string {
    if (::unshare(CLONE_NEWNS | CLONE_NEWPID) != 0) return "skip: " + Error("no namespaces here (unshare)");
    // Nothing mounted here reaches the machine's own mounts.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Error("mount --make-rprivate /");
    // The first child is the namespace's first process: everything in it, the
    // bindfs daemon included, ends with it.
    return InChild([&]() -> std::string {
      if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, "hidepid=2") != 0)
        return Error("mount /proc with hidepid=2");
      return RunCase(row, root);
    });
  });
  if (outcome.rfind("skip: ", 0) == 0) GTEST_SKIP() << outcome.substr(6);
  EXPECT_EQ(outcome, "");
}

INSTANTIATE_TEST_SUITE_P(Writers, HeldWriteTest,
                         ::testing::Values(Row{"OfAnotherUserBehindHidepid", Writer::kOfAnotherUser, false},
                                           Row{"OfAnotherUserKilled", Writer::kOfAnotherUser, true},
                                           Row{"InAShiftedTimeNamespace", Writer::kInAShiftedTimeNamespace, false},
                                           Row{"InAShiftedTimeNamespaceKilled", Writer::kInAShiftedTimeNamespace, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ruv::fs
