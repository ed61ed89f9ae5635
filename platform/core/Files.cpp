#include "ruv/platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>

#include "ruv/platform/Exception.h"

namespace ruv::fs {
namespace {

// The process's file-creation mask. umask() can only be read by setting it, and
// setting it is process-wide, so it is read once (before any worker thread writes
// files) and never changed again.
mode_t ProcessUmask() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return mask;
}
[[maybe_unused]] const mode_t kUmaskAtStart = ProcessUmask();

// The named temporary files of the atomic writes in progress. Creating, naming,
// renaming and removing one happen under the lock, so that a process that ends in
// the middle of a write can remove what the write left behind without racing its
// rename, and no write gives a file a name once the process is ending.
struct PendingWrites {
  std::mutex mutex;
  std::set<std::string> temporaries;
};

PendingWrites& Pending() {
  static auto* pending = new PendingWrites;  // used by workers until the process ends
  return *pending;
}

[[noreturn]] void RaiseIo(std::string_view what, std::string_view path, int err) {
  throw EInOutError(std::string(what) + " \"" + std::string(path) + "\": " + std::strerror(err));
}

}  // namespace

std::string NativePath(std::string_view configured) {
  std::string out(configured);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool FileExists(std::string_view path) {
  struct stat st {};
  return ::stat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(std::string_view path) {
  struct stat st {};
  return ::stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// After every stretch of this size the disk is asked to start writing it out, so
// the flush before the rename finds most of the file already on its way instead
// of starting on all of it.
constexpr std::uint64_t kStretch = std::uint64_t{8} << 20;
// Each write call hands over at most this much. The page cache takes blocks about
// as large as each write: small ones are carved from memory the system already
// uses, while writes of a MiB or more ask for large free blocks, which a virtual
// machine that gives free memory back to its host must first get back (a 256 MiB
// file took some 60 ms to write in 128 KiB calls and 250 to 800 ms in 1 and 8 MiB
// ones).
constexpr std::size_t kWriteCall = std::size_t{128} << 10;

}  // namespace

namespace {

std::atomic<bool> g_named_temporaries_for_testing{false};

// The directory and the file name of a path.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The temporaries with a name are marked: ".<name>.ruv-<six random letters>". Each
// writer holds a write lock on its temporary for as long as the file has that name,
// and a later write into the directory removes such a name only when it can lock
// the file itself, that is when no writer holds it (one killed in the middle of its
// write). The locks belong to the open file (open file description locks): the
// kernel drops them when the file's last descriptor closes, however the process
// ends; they conflict with the locks of every other open of the file, in the same
// process too, and NFS carries them between machines. So no process, machine, user
// or namespace needs to be seen to know that nobody writes a temporary.
constexpr std::string_view kMark = ".ruv-";
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kRandomLetters = 6;
constexpr std::size_t kMaxFileName = 255;

// A name for a temporary beside the target; whoever makes the file checks that the
// name is free.
std::string TemporaryName(const std::string& dir, const std::string& base) {
  // Seeded afresh in a forked child, whose names would otherwise follow its parent's.
  thread_local pid_t seededIn = 0;
  thread_local std::mt19937_64 random;
  if (seededIn != ::getpid()) {
    std::random_device device;
    random.seed((std::uint64_t{device()} << 32) ^ device());
    seededIn = ::getpid();
  }
  std::string mark(kMark);
  for (std::size_t i = 0; i < kRandomLetters; ++i) mark += kLetters[random() % (sizeof kLetters - 1)];
  // A long target name is cut so that the whole fits in a directory entry; the mark is what counts.
  const std::size_t room = kMaxFileName - 1 - mark.size();
  return dir + "/." + base.substr(0, room) + mark;
}

// Whether a directory entry's name is a temporary's: ".<name>.ruv-<six letters>".
bool IsTemporaryName(std::string_view name) {
  if (name.size() < 2 + kMark.size() + kRandomLetters || name[0] != '.') return false;
  const std::string_view letters = name.substr(name.size() - kRandomLetters);
  return name.substr(name.size() - kRandomLetters - kMark.size(), kMark.size()) == kMark &&
         letters.find_first_not_of(kLetters) == std::string_view::npos;
}

// Takes a lock of the type (F_WRLCK, F_RDLCK) on the whole file for the open file
// description, without waiting; false when another one holds a lock that conflicts,
// or the file system has no such locks.
bool LockWholeFile(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;  // from the start to the end, however the file grows
  int result;
  do {
    result = ::fcntl(fd, F_OFD_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// Whether the name in the directory refers to the open file (not followed if a link).
bool NamesFile(int dirFd, const char* name, int fd) {
  struct stat named {}, open {};
  return ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Whether the name in the directory is a regular file (not followed if a link), for
// listings that give no file types: nothing else is opened, a device least of all.
bool IsRegularFile(int dirFd, const char* name) {
  struct stat st {};
  return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// Removes a temporary's name when no writer holds its file. The file is opened for
// reading only (a writer's temporary is readable wherever its target will be) and
// read-locked, which conflicts with the writer's write lock. Once locked, the name
// must still be that file's: the writer may have renamed it over its target and let
// go between the open and the lock. A name that cannot be opened, that is not a
// regular file or whose file cannot be locked stays.
void RemoveIfNobodyWrites(int dirFd, const char* name) {
  const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && LockWholeFile(fd, F_RDLCK) && NamesFile(dirFd, name, fd))
    ::unlinkat(dirFd, name, 0);
  ::close(fd);  // lets go of the lock
}

// True the first time this process writes into the directory. A process sweeps
// each directory once, so that writes into a directory of many files cost what
// they cost into an empty one; a forked child is a process of its own.
bool FirstWriteInto(const std::string& dir) {
  struct Swept {
    std::mutex mutex;
    pid_t process = 0;
    std::set<std::string> dirs;
  };
  static auto* swept = new Swept;  // used by workers until the process ends
  const std::lock_guard lock(swept->mutex);
  if (swept->process != ::getpid()) {
    swept->process = ::getpid();
    swept->dirs.clear();
  }
  return swept->dirs.insert(dir).second;
}

// Removes the temporaries that writers which are gone (killed in the middle of a
// write, here or on another machine sharing the directory) left in it, once per
// process and directory. What cannot be read or removed is left; the write goes on
// all the same.
void RemoveTemporariesOfGoneWriters(const std::string& dir) {
  if (!FirstWriteInto(dir)) return;
  DIR* entries = ::opendir(dir.c_str());
  if (entries == nullptr) return;
  while (const dirent* entry = ::readdir(entries))
    if ((entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) && IsTemporaryName(entry->d_name))
      if (entry->d_type == DT_REG || IsRegularFile(::dirfd(entries), entry->d_name))
        RemoveIfNobodyWrites(::dirfd(entries), entry->d_name);
  ::closedir(entries);
}

// Makes a named temporary for the target and write-locks it. The name exists before
// the lock, so a sweep may have locked the file in between and is about to remove
// its name, or has removed it already: then another name is tried.
int CreateLockedTemporary(const std::string& dir, const std::string& base, std::string& name) {
  int err = EEXIST;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = TemporaryName(dir, base);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      err = errno;
      if (err == EEXIST) continue;
      break;
    }
    const bool locked = LockWholeFile(fd, F_WRLCK);
    // A file system without these locks has writers that hold none and sweeps that
    // remove nothing.
    if (!locked && errno != EAGAIN && errno != EACCES) return fd;
    if (locked && NamesFile(AT_FDCWD, name.c_str(), fd)) return fd;
    ::close(fd);
    err = EEXIST;
  }
  errno = err;
  return -1;
}

}  // namespace

void UseNamedTemporariesForTesting(bool named) { g_named_temporaries_for_testing = named; }

AtomicFileWriter::AtomicFileWriter(std::string_view path, bool executable) : target_(path) {
  const auto [dir, base] = SplitPath(target_);
  const mode_t mode = (executable ? 0755 : 0644) & ~ProcessUmask();
  RemoveTemporariesOfGoneWriters(dir);
  if (!g_named_temporaries_for_testing) {
    // An unnamed file in the target's directory: whatever ends the process before
    // Commit, nothing of it is left on the disk.
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      RaiseIo("Cannot create a temporary file beside", target_, errno);
    // Locked before it has any name, for the moment of the rename over a target.
    if (fd_ >= 0) LockWholeFile(fd_, F_WRLCK);
  }
  if (fd_ < 0) {
    // A file system without unnamed files: a named temporary, locked for as long as
    // it has its name so that no other write removes it, and registered so that a
    // process that ends in the middle of the write can remove it.
    PendingWrites& pending = Pending();
    std::string tmp;
    int created = 0;
    {
      const std::lock_guard lock(pending.mutex);
      fd_ = CreateLockedTemporary(dir, base, tmp);
      created = errno;
      if (fd_ >= 0) {
        try {
          pending.temporaries.insert(tmp);
        } catch (...) {
          ::unlink(tmp.c_str());
          ::close(fd_);
          throw;
        }
      }
    }
    if (fd_ < 0) RaiseIo("Cannot create a temporary file beside", target_, created);
    temporary_ = std::move(tmp);
  }
  // The mode is set explicitly: a named temporary is made with 0600.
  if (::fchmod(fd_, mode) != 0) Fail("Cannot set the mode of", errno);
}

AtomicFileWriter::~AtomicFileWriter() { RemoveTemporary(); }

void AtomicFileWriter::RemoveTemporary() {
  if (!temporary_.empty()) {
    // The name goes while the file is still locked, so that it never exists unheld.
    PendingWrites& pending = Pending();
    const std::lock_guard lock(pending.mutex);
    ::unlink(temporary_.c_str());
    pending.temporaries.erase(temporary_);
    temporary_.clear();
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void AtomicFileWriter::Fail(const char* what, int err) {
  RemoveTemporary();
  RaiseIo(what, target_, err);
}

void AtomicFileWriter::Write(std::string_view data) {
  if (fd_ < 0) RaiseIo("Cannot write", target_, EBADF);
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), std::min(kWriteCall, data.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot write", errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
    written_ += static_cast<std::uint64_t>(n);
    // Starts the write-out of the last whole stretch without waiting for it; a
    // failure shows in the flush of Commit.
    if (written_ - sentToDisk_ >= kStretch) {
      ::sync_file_range(fd_, static_cast<off_t>(sentToDisk_), static_cast<off_t>(written_ - sentToDisk_),
                        SYNC_FILE_RANGE_WRITE);
      sentToDisk_ = written_;
    }
  }
}

namespace {

// Gives the unnamed file behind fd the name path; EEXIST when the name is taken.
int LinkUnnamed(int fd, const std::string& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  // Without /proc the file can be linked through its descriptor itself, where the
  // process is allowed to.
  if (errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0 &&
      ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)
    return 0;
  return errno;
}

}  // namespace

void AtomicFileWriter::Commit() {
  if (fd_ < 0) RaiseIo("Cannot write", target_, EBADF);
  if (::fsync(fd_) != 0) Fail("Cannot write", errno);
  int err = 0;
  {
    PendingWrites& pending = Pending();
    // Under the lock, so that a process ending meanwhile sees no name of this file
    // other than the target's: the name and the rename come together, or not at all.
    const std::lock_guard lock(pending.mutex);
    if (temporary_.empty()) {
      // A new file takes the target's name itself: there is no other name at any
      // moment. Where the target exists (or has just been made by someone else),
      // the file gets a marked name of its own and is renamed over it.
      err = LinkUnnamed(fd_, target_);
      if (err == EEXIST) {
        const auto [dir, base] = SplitPath(target_);
        std::string name;
        for (int attempt = 0; attempt < 100; ++attempt) {
          name = TemporaryName(dir, base);
          err = LinkUnnamed(fd_, name);
          if (err != EEXIST) break;
        }
        if (err == 0 && ::rename(name.c_str(), target_.c_str()) != 0) {
          err = errno;
          ::unlink(name.c_str());
        }
      }
    } else {
      if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        err = errno;
        ::unlink(temporary_.c_str());
      }
      pending.temporaries.erase(temporary_);
      temporary_.clear();
    }
  }
  // The data is on the disk already (the flush above): closing can lose nothing.
  ::close(fd_);
  fd_ = -1;
  if (err != 0) RaiseIo("Cannot replace", target_, err);
}

void WriteFileAtomically(std::string_view path, std::string_view data, bool executable) {
  AtomicFileWriter file(path, executable);
  file.Write(data);
  file.Commit();
}

void AbandonWritesInProgress() {
  PendingWrites& pending = Pending();
  // Taken for good: no write in progress creates or renames anything after this.
  pending.mutex.lock();
  for (const std::string& tmp : pending.temporaries) ::unlink(tmp.c_str());
  pending.temporaries.clear();
}

namespace {

// Whether handing bytes (pending in a stream) to the descriptor cannot block: a
// regular file takes them at once, and a pipe, terminal or socket that has room
// for a write (POLLOUT) takes up to PIPE_BUF bytes at once. A descriptor whose
// reader is gone is not written to at all.
bool WriteCannotBlock(int fd, std::size_t bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return true;
  pollfd ready{fd, POLLOUT, 0};
  return bytes <= PIPE_BUF && ::poll(&ready, 1, 0) == 1 && ready.revents == POLLOUT;
}

// Hands the stream's buffered bytes to its descriptor where that cannot block, and
// drops them where it could (a pipe that nobody reads). A stream that another
// thread holds for longer than a moment is left as it is: that thread may be stuck
// in a write to a full pipe for good. The stream stays locked afterwards, so that
// nothing more is written to it before the process ends.
void FlushWithoutWaiting(FILE* stream) {
  bool locked = false;
  for (int attempt = 0; attempt < 20 && !(locked = ::ftrylockfile(stream) == 0); ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!locked) return;
  const std::size_t pending = ::__fpending(stream);
  if (pending == 0) return;
  if (WriteCannotBlock(::fileno_unlocked(stream), pending)) {
    ::fflush_unlocked(stream);
  } else {
    ::__fpurge(stream);
  }
}

}  // namespace

void EndProcessNow() {
  // The files first: they stay whole whatever happens to the output.
  AbandonWritesInProgress();
  // Standard output and error are the program's only output streams; std::cout and
  // std::clog write straight into them (the program keeps them in step with C's
  // streams), so this flushes theirs as well. Nothing here waits on a reader.
  FlushWithoutWaiting(stdout);
  FlushWithoutWaiting(stderr);
  ::_exit(0);
}

bool IsExecutableFile(std::string_view path) {
  const std::string file(path);
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

bool MakeExecutable(std::string_view path) {
  const std::string file(path);
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Whoever may read the program may run it, as far as the umask allows; the owner always.
  const mode_t readers = st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
  const mode_t execute = (S_IXUSR | ((readers >> 2) & ~ProcessUmask())) & (S_IXUSR | S_IXGRP | S_IXOTH);
  if (::chmod(file.c_str(), st.st_mode | execute) != 0) return false;
  return IsExecutableFile(file);
}

std::string ReadFile(std::string_view path) {
  // Read with the system calls themselves: a stream would hand back an empty or
  // partial text for a directory or a failing read without saying so.
  const std::string file(path);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseIo("Cannot open", path, errno);
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      RaiseIo("Cannot read", path, err);
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace ruv::fs
