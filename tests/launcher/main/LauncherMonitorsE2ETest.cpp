// The launcher's windows on a desktop of two monitors (RandR monitors on one
// Xvfb screen, with openbox; the fixture in LauncherE2E.h): the main window opens
// on the primary monitor, whichever side of the other it lies, centred on its work
// area, and the main and the progress window keep clear of a panel on it.
#include "LauncherE2E.h"

#include <gtest/gtest.h>

namespace ruv {
namespace {

using namespace launcher_test;
using Monitor = testing::XServer::Monitor;

struct Layout {
  const char* name;
  const char* screen;
  Monitor primary, other;
};

// The laptop beside an external monitor, the external one the primary.
constexpr Layout kPrimaryRight{"PrimaryOnTheRight", "3200x1080", {1920, 1080, 1280, 0}, {1280, 1024, 0, 0}};
constexpr Layout kPrimaryLeft{"PrimaryOnTheLeft", "3200x1080", {1920, 1080, 0, 0}, {1280, 1024, 1920, 0}};
constexpr Layout kPrimaryBelow{"PrimaryBelow", "1920x2104", {1920, 1080, 0, 1024}, {1280, 1024, 0, 0}};

class LauncherMonitorsE2E : public LauncherE2E {
 protected:
  void Use(const Layout& layout) {
    layout_ = layout;
    xserverOptions_.screen = layout.screen;
    xserverOptions_.monitors = {layout.primary, layout.other};
  }
  // The frame of a framed window, on the root: left, top, right and bottom edges
  // (the last two outside it).
  struct Frame {
    int left, top, right, bottom;
  };
  static Frame FrameOf(const XClient::Placement& p) {
    return {p.x - p.left, p.y - p.top, p.x + p.width + p.right, p.y + p.height + p.bottom};
  }
  // A panel along the top or bottom of the primary monitor, `size` pixels deep,
  // its space reserved with _NET_WM_STRUT_PARTIAL as a desktop's panel does, and
  // mapped by the window manager before the launcher starts.
  void PanelOnPrimary(bool top, int size) {
    const Monitor& m = layout_.primary;
    const auto [screenWidth, screenHeight] = x_->Screen();
    const auto first = static_cast<std::uint32_t>(m.x), last = static_cast<std::uint32_t>(m.x + m.width - 1);
    std::vector<std::uint32_t> strut(12, 0);
    if (top) {
      strut[2] = static_cast<std::uint32_t>(m.y + size);
      strut[8] = first, strut[9] = last;
    } else {
      strut[3] = static_cast<std::uint32_t>(screenHeight - (m.y + m.height) + size);
      strut[10] = first, strut[11] = last;
    }
    const xcb_window_t dock = x_->Dock(m.x, top ? m.y : m.y + m.height - size, m.width, size, strut);
    ASSERT_TRUE(WaitUntil([&] { return x_->Viewable(dock); }, 10s)) << "the panel was not mapped";
    // A window manager works out its areas once it has mapped the panel.
    std::this_thread::sleep_for(300ms);
  }

  Layout layout_{};
};

class LauncherOnThePrimaryMonitorE2E : public LauncherMonitorsE2E, public ::testing::WithParamInterface<Layout> {
 protected:
  LauncherOnThePrimaryMonitorE2E() { Use(GetParam()); }
};

// Unplaced, the window would go to whichever monitor holds the centre of its
// first geometry: the left one, at the screen's top-left corner.
TEST_P(LauncherOnThePrimaryMonitorE2E, TheWindowOpensCentredOnThePrimaryMonitor) {
  auto server = StartServer();
  auto launcher = Launch();
  const auto main = MainWindow();
  ASSERT_TRUE(main) << "the main window did not appear";
  const auto place = Framed(*main);
  ASSERT_TRUE(place) << "the window manager did not frame the window";
  const Frame f = FrameOf(*place);
  const Monitor& m = layout_.primary;
  RecordProperty("frame", std::to_string(f.left) + "," + std::to_string(f.top));
  EXPECT_GE(f.left, m.x) << "not on the primary monitor";
  EXPECT_LE(f.right, m.x + m.width) << "not on the primary monitor";
  EXPECT_GE(f.top, m.y) << "not on the primary monitor";
  EXPECT_LE(f.bottom, m.y + m.height) << "not on the primary monitor";
  EXPECT_NEAR((f.left + f.right) / 2, m.x + m.width / 2, 10) << "not centred across the primary monitor";
  EXPECT_NEAR((f.top + f.bottom) / 2, m.y + m.height / 2, 10) << "not centred down the primary monitor";
  x_->Close(*main);
  EXPECT_EQ(launcher->Wait(10s), 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, LauncherOnThePrimaryMonitorE2E,
                         ::testing::Values(kPrimaryRight, kPrimaryLeft, kPrimaryBelow),
                         [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

class LauncherBesidePanelsE2E : public LauncherMonitorsE2E {
 protected:
  LauncherBesidePanelsE2E() { Use(kPrimaryRight); }
};

// 24 terminals make the window taller than the monitor: it starts at the top of
// the work area, its caption below the panel.
TEST_F(LauncherBesidePanelsE2E, ATallWindowKeepsItsCaptionBelowAPanelAtTheTop) {
  PanelOnPrimary(true, 30);
  auto server = StartServer();
  server->Put("ruv_virad_2.xml", WithMoreTerminals(Configuration(), 22));
  auto launcher = Launch();
  const auto main = MainWindow();
  ASSERT_TRUE(main) << "the main window did not appear";
  const auto place = Framed(*main);
  ASSERT_TRUE(place) << "the window manager did not frame the window";
  const Frame f = FrameOf(*place);
  const Monitor& m = layout_.primary;
  RecordProperty("frame_top", std::to_string(f.top));
  EXPECT_GE(f.top, m.y + 30) << "the caption lies under the panel";
  EXPECT_LE(f.top, m.y + 30 + 10) << "not at the top of the work area";
  EXPECT_NEAR((f.left + f.right) / 2, m.x + m.width / 2, 10) << "not centred across the primary monitor";
  x_->Close(*main);
  EXPECT_EQ(launcher->Wait(10s), 0);
}

// With openbox and with no window manager at all, which leaves every window where
// its program puts it (openbox itself pushes a dialog clear of the panels).
class LauncherProgressBesidePanelE2E : public LauncherMonitorsE2E,
                                       public ::testing::WithParamInterface<testing::XServer::WindowManager> {
 protected:
  LauncherProgressBesidePanelE2E() {
    Use(kPrimaryRight);
    xserverOptions_.windowManager = GetParam();
  }
  // The window's place: framed by the window manager where one runs.
  std::optional<XClient::Placement> Placed(xcb_window_t w) {
    if (GetParam() != testing::XServer::WindowManager::kNone) return Framed(w);
    std::optional<XClient::Placement> place;
    WaitUntil([&] { return x_->Viewable(w) && (place = x_->Place(w)).has_value(); }, 10s);
    return place;
  }
};

// 70 terminals make the window reach far below the monitor; the progress window,
// centred on it, is kept to the work area: above the panel at the bottom.
TEST_P(LauncherProgressBesidePanelE2E, TheProgressWindowStaysAboveAPanelAtTheBottom) {
  PanelOnPrimary(false, 70);
  auto server = StartServer();
  server->Put("ruv_virad_2.xml", WithMoreTerminals(Configuration(), 68));
  const fs::path dir = root_ / "cwd" / "terminale" / "kadry";
  WriteAll(dir / "kadry.exe", ReadAll(Env("RUV_E2E_TERMINAL_OLD")));
  fs::permissions(dir / "kadry.exe", fs::perms::owner_all);
  // The newer program arrives slowly, so that the progress window stays a while.
  server->Rule("/kadry/kadry.exe", R"({"trickle": 2000})");
  auto launcher = Launch();
  const auto main = MainWindow();
  ASSERT_TRUE(main) << "the main window did not appear";
  ASSERT_TRUE(Placed(*main)) << "the window was not placed";
  x_->Click(*main, 5 + 10 + 100, 5 + 40 + 20);
  std::optional<xcb_window_t> progress;
  ASSERT_TRUE(WaitUntil([&] { return (progress = x_->Mapped("ruv_virad")).has_value(); }, 20s))
      << "no progress window";
  const auto place = Placed(*progress);
  ASSERT_TRUE(place) << "the progress window was not placed";
  const Frame f = FrameOf(*place);
  const Monitor& m = layout_.primary;
  RecordProperty("progress_bottom", std::to_string(f.bottom));
  EXPECT_LE(f.bottom, m.y + m.height - 70) << "the progress window lies under the panel";
  EXPECT_GE(f.left, m.x) << "not on the primary monitor";
  EXPECT_LE(f.right, m.x + m.width) << "not on the primary monitor";
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, LauncherProgressBesidePanelE2E,
                         ::testing::Values(testing::XServer::WindowManager::kOpenbox,
                                           testing::XServer::WindowManager::kNone),
                         [](const ::testing::TestParamInfo<testing::XServer::WindowManager>& info) {
                           return std::string(info.param == testing::XServer::WindowManager::kNone ? "None"
                                                                                                   : "Openbox");
                         });

}  // namespace
}  // namespace ruv
