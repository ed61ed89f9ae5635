#pragma once
// A private X server for a test program: Xvfb on a display number of its own
// choosing (-displayfd), reachable only through its local socket, optionally
// with the openbox window manager on it, so that top-level windows are
// reparented into frames as on a user's desktop. Both are stopped when the
// object goes, and die with the test program if it dies.
//
//   ruv::testing::XServer x(ruv::testing::XServer::WindowManager::kOpenbox);
//   if (x.Display().empty()) GTEST_SKIP() << x.Problem();
//   setenv("DISPLAY", x.Display().c_str(), 1);
//
// A server with several monitors: a screen large enough for them, and RandR
// monitors (xrandr --setmonitor) laid on it before the window manager starts,
// the first of them the primary.
//
//   ruv::testing::XServer x({.windowManager = ruv::testing::XServer::WindowManager::kOpenbox,
//                            .screen = "3200x1080",
//                            .monitors = {{1920, 1080, 1280, 0}, {1280, 1024, 0, 0}}});

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ruv::testing {

class XServer {
 public:
  enum class WindowManager { kNone, kOpenbox };
  struct Monitor {
    int width = 0, height = 0, x = 0, y = 0;
  };
  struct Options {
    WindowManager windowManager = WindowManager::kNone;
    std::string screen = "1024x768";  // width x height of the root window
    std::vector<Monitor> monitors;    // the first is the primary; none: the screen is one
  };
  explicit XServer(WindowManager windowManager = WindowManager::kNone);
  explicit XServer(const Options& options);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":N" once the server (and the window manager asked for, which then has
  // taken the display) runs; empty otherwise, and Problem() says why.
  const std::string& Display() const { return display_; }
  const std::string& Problem() const { return problem_; }

 private:
  bool StartXvfb(const std::string& screen);
  bool SetMonitors(const std::vector<Monitor>& monitors);
  bool StartOpenbox();
  void Stop();

  pid_t xvfb_ = -1;
  pid_t windowManager_ = -1;
  std::filesystem::path home_;  // the window manager's home and configuration
  std::string display_;
  std::string problem_;
};

}  // namespace ruv::testing
