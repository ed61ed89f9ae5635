#pragma once
// What the tests of the atomic writes look at in a directory, and the next
// process that writes into it.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "ruv/platform/Files.h"

namespace ruv::fs {

// The names in a directory, sorted.
inline std::vector<std::string> Names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Whether the directory's file system has unnamed files (O_TMPFILE).
inline bool HasUnnamedFiles(const std::filesystem::path& dir) {
  const int probe = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe < 0) return false;
  ::close(probe);
  return true;
}

// Writes the file atomically in a process of its own, as the next launcher to write
// into the directory would: a process removes the temporaries of gone writers at
// its first write into a directory. "" when the write succeeded, else what failed.
inline std::string WriteInANewProcess(const std::string& path, const std::string& data) {
  int report[2];
  if (::pipe(report) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid < 0) return "no process";
  if (pid == 0) {
    ::close(report[0]);
    std::string failure;
    try {
      WriteFileAtomically(path, data);
    } catch (const std::exception& e) {
      failure = e.what();
      if (failure.empty()) failure = "the write failed";
    }
    (void)!::write(report[1], failure.data(), failure.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string failure;
  char buffer[512];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) failure.append(buffer, static_cast<std::size_t>(n));
  ::close(report[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the writing process did not end by itself";
  return failure;
}

}  // namespace ruv::fs
