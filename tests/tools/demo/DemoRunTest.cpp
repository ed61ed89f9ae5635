// tools/demo.sh run headless (its own Xvfb and openbox) on a copy of its tree
// whose build is already done: the script as it is, with the build steps
// answered by a cmake that does nothing and the package check by a script that
// finds everything installed, the launcher and the server root of this build.
// It serves on its fixed port, so the test holds that port (PortLock).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "PortLock.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteExecutable(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  fs::permissions(p, fs::perms::owner_all);
}

// Starts args[0] in dir with the test's environment changed by set (and without
// the names in unset); its output goes to the file out when given.
pid_t Start(const std::vector<std::string>& args, const fs::path& dir,
            const std::vector<std::pair<std::string, std::string>>& set, const std::vector<std::string>& unset,
            const fs::path& out = {}) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent || ::chdir(dir.c_str()) != 0) ::_exit(126);
  for (const auto& [k, v] : set) ::setenv(k.c_str(), v.c_str(), 1);
  for (const auto& k : unset) ::unsetenv(k.c_str());
  if (!out.empty()) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) ::_exit(126);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// The processes whose program is the file at path (not a file since removed).
std::vector<pid_t> Running(const fs::path& path) {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (fs::read_symlink(entry.path() / "exe", ec) == path) pids.push_back(std::stoi(name));
  }
  return pids;
}

class DemoRun : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"RUV_DEMO_LAUNCHER", "RUV_DEMO_SERVER_ROOT", "RUV_DEMO_PORT"})
      ASSERT_FALSE(Env(name).empty()) << name << " is not set";
    port_.emplace(std::stoi(Env("RUV_DEMO_PORT")));
    ASSERT_EQ(port_->Problem(), "");
    root_ = fs::temp_directory_path() / ("ruv_demo_run_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    src_ = root_ / "src";
    const fs::path source = Env("RUV_TEST_SOURCE_DIR");
    fs::create_directories(src_ / "tools" / "demo");
    fs::copy_file(source / "tools" / "demo.sh", src_ / "tools" / "demo.sh");
    fs::copy_file(source / "tools" / "demo" / "fake_input.py", src_ / "tools" / "demo" / "fake_input.py");
    WriteExecutable(src_ / "tools" / "install-deps.sh", "#!/bin/sh\nexit 0\n");
    WriteExecutable(root_ / "bin" / "cmake", "#!/bin/sh\nexit 0\n");
    fs::create_directories(src_ / "build" / "demo");
    std::ofstream(src_ / "build" / "demo" / "launcher-path") << Env("RUV_DEMO_LAUNCHER") << "\n";
    fs::create_directory_symlink(Env("RUV_DEMO_SERVER_ROOT"), src_ / "build" / "demo" / "server");
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  // Runs the demo without a display; its exit code, or nothing when it did not
  // end within the time.
  std::optional<int> RunDemo() {
    const pid_t demo = Start({"/bin/bash", (src_ / "tools" / "demo.sh").string()}, src_,
                             {{"PATH", (root_ / "bin").string() + ":" + Env("PATH")}}, {"DISPLAY", "WAYLAND_DISPLAY"},
                             root_ / "demo.out");
    const std::optional<int> end = ruv::testing::ExitCodeWithin(demo, 180s);
    if (!end) {
      ::kill(demo, SIGTERM);
      ruv::testing::EndWithin(demo, 20s);
    }
    return end;
  }

  std::optional<ruv::testing::PortLock> port_;
  fs::path root_, src_;
};

// A terminal left open by an earlier run (on the user's own display, where the
// demo leaves them) keeps running through a headless run, though its program
// lay where the run makes its client directory afresh; the run's own terminal
// is ended, as ever, before the run's X server.
TEST_F(DemoRun, EndsOnlyTheTerminalsOfItsOwnRun) {
  const fs::path kadry = src_ / "build" / "demo-client" / "terminale" / "kadry";
  fs::create_directories(kadry);
  fs::copy_file("/bin/sleep", kadry / "kadry.exe");
  const pid_t earlier = Start({(kadry / "kadry.exe").string(), "600"}, kadry, {}, {});
  ASSERT_GT(earlier, 0);
  ASSERT_FALSE(ruv::testing::EndWithin(earlier, 200ms)) << "the earlier run's terminal did not start";

  const std::optional<int> end = RunDemo();
  const std::string out = ReadAll(root_ / "demo.out");
  EXPECT_EQ(end, 0) << out;
  const std::optional<int> earlierEnd = ruv::testing::EndWithin(earlier, 0ms);
  EXPECT_FALSE(earlierEnd) << "the earlier run's terminal was ended (" << *earlierEnd << ")\n" << out;
  if (!earlierEnd) {
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(earlier) + "/exe").string(),
              (kadry / "kadry.exe").string() + " (deleted)")
        << "the client directory was not made afresh";
    ::kill(earlier, SIGKILL);
    ruv::testing::EndWithin(earlier, 10s);
  }

  EXPECT_NE(out.find("the terminal recorded its start"), std::string::npos) << "the run started no terminal\n" << out;
  EXPECT_EQ(Running(kadry / "kadry.exe"), std::vector<pid_t>{}) << "the run's own terminal is still running";
  EXPECT_NE(out.find("the terminal, the launcher and the X server ended in turn"), std::string::npos) << out;
}

}  // namespace
