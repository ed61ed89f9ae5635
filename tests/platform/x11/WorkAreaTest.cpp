#include "ruv/platform/WorkArea.h"

#include "XServer.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ruv::x11 {
namespace {

// A panel along the top of the stretch [x, x + width) of the root's top edge,
// reserving `height` pixels from that edge down.
Strut Top(std::int64_t height, std::int64_t x, std::int64_t width) {
  Strut s;
  s.top = height;
  s.topStartX = x;
  s.topEndX = x + width - 1;
  return s;
}
Strut Bottom(std::int64_t height, std::int64_t x, std::int64_t width) {
  Strut s;
  s.bottom = height;
  s.bottomStartX = x;
  s.bottomEndX = x + width - 1;
  return s;
}
Strut Left(std::int64_t width, std::int64_t y, std::int64_t height) {
  Strut s;
  s.left = width;
  s.leftStartY = y;
  s.leftEndY = y + height - 1;
  return s;
}
Strut Right(std::int64_t width, std::int64_t y, std::int64_t height) {
  Strut s;
  s.right = width;
  s.rightStartY = y;
  s.rightEndY = y + height - 1;
  return s;
}

// Two monitors side by side, as the launcher meets them: 1280 x 1024 at the left
// and 1920 x 1080 beside it, on a root of 3200 x 1080; and the same two with the
// second below the first, on a root of 1920 x 2104.
constexpr Rect kLeft{0, 0, 1280, 1024};
constexpr Rect kRight{1280, 0, 1920, 1080};
constexpr Rect kUpper{0, 0, 1280, 1024};
constexpr Rect kLower{0, 1024, 1920, 1080};

TEST(WorkAreaOfMonitor, IsTheMonitorLessThePanelsThatTouchIt) {
  struct Case {
    const char* what;
    Rect monitor;
    int rootWidth, rootHeight;
    std::vector<Strut> struts;
    std::optional<Rect> manager;
    Rect area;
  };
  const std::vector<Case> cases = {
      {"nothing published", kRight, 3200, 1080, {}, std::nullopt, kRight},
      {"one monitor, a panel at the top", {0, 0, 1024, 768}, 1024, 768, {Top(30, 0, 1024)}, std::nullopt,
       {0, 30, 1024, 738}},
      {"one monitor, panels on all four edges", {0, 0, 1024, 768}, 1024, 768,
       {Top(30, 0, 1024), Bottom(40, 0, 1024), Left(50, 0, 768), Right(60, 0, 768)}, std::nullopt,
       {50, 30, 914, 698}},
      {"one monitor, the manager's area alone", {0, 0, 1024, 768}, 1024, 768, {}, Rect{0, 0, 1024, 740},
       {0, 0, 1024, 740}},
      {"a panel at the top of the right monitor", kRight, 3200, 1080, {Top(30, 1280, 1920)}, std::nullopt,
       {1280, 30, 1920, 1050}},
      {"a panel at the top of the right monitor leaves the left one", kLeft, 3200, 1080, {Top(30, 1280, 1920)},
       std::nullopt, kLeft},
      {"a panel at the bottom of the right monitor", kRight, 3200, 1080, {Bottom(70, 1280, 1920)}, std::nullopt,
       {1280, 0, 1920, 1010}},
      // The left monitor is 56 pixels shorter than the root: its bottom panel
      // reserves 56 more from the root's bottom edge.
      {"a panel at the bottom of the shorter left monitor", kLeft, 3200, 1080, {Bottom(56 + 24, 0, 1280)},
       std::nullopt, {0, 0, 1280, 1000}},
      {"the shorter monitor's bottom panel does not reach the taller one", kRight, 3200, 1080,
       {Bottom(56 + 24, 0, 1280)}, std::nullopt, kRight},
      {"a panel on the right edge of the left monitor, inside the root", kLeft, 3200, 1080,
       {Right(1920 + 40, 0, 1024)}, std::nullopt, {0, 0, 1240, 1024}},
      {"that panel reaches past the right monitor, which it leaves", kRight, 3200, 1080, {Right(1920 + 40, 0, 1024)},
       std::nullopt, kRight},
      {"a panel at the top of the lower monitor", kLower, 1920, 2104, {Top(1024 + 30, 0, 1920)}, std::nullopt,
       {0, 1054, 1920, 1050}},
      {"a panel at the top of the lower monitor leaves the upper one", kUpper, 1920, 2104, {Top(1024 + 30, 0, 1920)},
       std::nullopt, kUpper},
      {"a whole-edge strut counts where it touches", kRight, 3200, 1080, {Top(30, 0, 3200)}, std::nullopt,
       {1280, 30, 1920, 1050}},
      {"two panels on one edge: the deeper one counts", kRight, 3200, 1080, {Top(30, 1280, 500), Top(45, 2000, 500)},
       std::nullopt, {1280, 45, 1920, 1035}},
      {"the manager's area cuts further", kRight, 3200, 1080, {Bottom(70, 1280, 1920)}, Rect{0, 30, 3200, 1050},
       {1280, 30, 1920, 980}},
      {"a manager's area that misses the monitor is left aside", kUpper, 1920, 2104, {}, Rect{0, 1054, 1920, 1050},
       kUpper},
      {"panels that meet leave the monitor whole", {0, 0, 1024, 768}, 1024, 768,
       {Top(400, 0, 1024), Bottom(400, 0, 1024)}, std::nullopt, {0, 0, 1024, 768}},
      {"a strut that covers no stretch counts not", kRight, 3200, 1080, {Top(30, 2000, 0)}, std::nullopt, kRight},
      {"a strut of 32-bit extremes counts not", kRight, 3200, 1080,
       {Strut{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0,
              0xFFFFFFFF}},
       std::nullopt, kRight},
  };
  for (const Case& c : cases) {
    const Rect area = WorkAreaOfMonitor(c.monitor, c.rootWidth, c.rootHeight, c.struts, c.manager);
    EXPECT_EQ(area, c.area) << c.what << ": got " << area.x << "," << area.y << " " << area.width << "x"
                            << area.height;
  }
}

// Docks made by a test on a private X server without a window manager, their
// struts published as a desktop's panels publish them.
class Desktop {
 public:
  Desktop() : c_(xcb_connect(nullptr, nullptr)) { root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }
  ~Desktop() { xcb_disconnect(c_); }
  xcb_connection_t* Connection() { return c_; }
  // A dock with the given property (_NET_WM_STRUT_PARTIAL or _NET_WM_STRUT), mapped
  // or not.
  xcb_window_t Dock(const char* property, const std::vector<std::uint32_t>& values, bool mapped = true) {
    const xcb_window_t w = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, Atom(property), XCB_ATOM_CARDINAL, 32,
                        static_cast<uint32_t>(values.size()), values.data());
    if (mapped) xcb_map_window(c_, w);
    Sync();
    return w;
  }
  void RootProperty(const char* property, xcb_atom_t type, const std::vector<std::uint32_t>& values) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, Atom(property), type, 32,
                        static_cast<uint32_t>(values.size()), values.data());
    Sync();
  }

 private:
  xcb_atom_t Atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
  }
  void Sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  xcb_connection_t* c_;
  xcb_window_t root_;
};

class MonitorWorkAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (x_.Display().empty()) GTEST_SKIP() << x_.Problem();
    setenv("DISPLAY", x_.Display().c_str(), 1);
  }
  testing::XServer x_;  // 1024 x 768
};

TEST_F(MonitorWorkAreaTest, ReadsThePanelsOfTheMappedDocksAndTheManagersArea) {
  Desktop desktop;
  const Rect whole{0, 0, 1024, 768};
  const Rect left{0, 0, 512, 768}, right{512, 0, 512, 768};
  EXPECT_EQ(MonitorWorkArea(desktop.Connection(), 0, whole), whole) << "nothing published";

  // A panel at the top of the right half, another at the bottom of the whole
  // screen given with the older property, and a dock that is not mapped.
  desktop.Dock("_NET_WM_STRUT_PARTIAL", {0, 0, 30, 0, 0, 0, 0, 0, 512, 1023, 0, 0});
  const xcb_window_t older = desktop.Dock("_NET_WM_STRUT", {0, 0, 0, 20});
  desktop.Dock("_NET_WM_STRUT_PARTIAL", {100, 0, 0, 0, 0, 767, 0, 0, 0, 0, 0, 0}, false);
  EXPECT_EQ(MonitorWorkArea(desktop.Connection(), 0, whole), (Rect{0, 30, 1024, 718}));
  EXPECT_EQ(MonitorWorkArea(desktop.Connection(), 0, left), (Rect{0, 0, 512, 748}));
  EXPECT_EQ(MonitorWorkArea(desktop.Connection(), older, right), (Rect{512, 30, 512, 718}))
      << "the screen named by a window";

  // The manager's area of the second desktop, the current one.
  desktop.RootProperty("_NET_WORKAREA", XCB_ATOM_CARDINAL, {0, 0, 1024, 768, 40, 0, 984, 768});
  desktop.RootProperty("_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL, {1});
  EXPECT_EQ(MonitorWorkArea(desktop.Connection(), 0, left), (Rect{40, 0, 472, 748}));
  // A current desktop past the published areas: the first desktop's.
  desktop.RootProperty("_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL, {7});
  EXPECT_EQ(MonitorWorkArea(desktop.Connection(), 0, left), (Rect{0, 0, 512, 748}));
}

// A window manager that reparents lists its clients: a dock inside a frame is
// found through the list.
TEST_F(MonitorWorkAreaTest, FindsADockInsideAFrameThroughTheClientList) {
  Desktop desktop;
  const xcb_window_t frame = desktop.Dock("_NET_WM_STRUT", {0, 0, 0, 0});
  xcb_connection_t* c = desktop.Connection();
  const xcb_window_t dock = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, dock, frame, 0, 0, 5, 5, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  const std::string name = "_NET_WM_STRUT_PARTIAL";
  auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()),
                                     nullptr);
  const std::uint32_t strut[] = {0, 0, 0, 25, 0, 0, 0, 0, 0, 0, 0, 1023};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, dock, atom->atom, XCB_ATOM_CARDINAL, 32, 12, strut);
  std::free(atom);
  xcb_map_window(c, dock);
  const Rect whole{0, 0, 1024, 768};
  EXPECT_EQ(MonitorWorkArea(c, 0, whole), whole) << "a frame's child is no top-level window";
  desktop.RootProperty("_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {dock});
  EXPECT_EQ(MonitorWorkArea(c, 0, whole), (Rect{0, 0, 1024, 743}));
}

}  // namespace
}  // namespace ruv::x11
