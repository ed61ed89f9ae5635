// A missing icon is fetched while its button is drawn, on the thread that draws
// the window (the fixture in LauncherE2E.h): whatever the icon server does, the
// window appears in good time, and a hover neither waits for an icon nor keeps
// the window from answering a close request.
#include "LauncherE2E.h"

#include <gtest/gtest.h>

#include <array>
#include <iostream>

namespace ruv {
namespace {

using namespace launcher_test;

// The terminals' ids: the two of Configuration() and four more, every one with an
// icon file that is missing locally.
std::vector<std::string> Ids() { return {"kadry", "magazyn", "ikona0", "ikona1", "ikona2", "ikona3"}; }

std::string WithMoreIcons(std::string configuration) {
  std::string terminals;
  for (const std::string& id : Ids()) {
    if (id == "kadry" || id == "magazyn") continue;
    terminals += "<terminal><id>" + id + "</id><name>" + id +
                 "</name><version>1.0.0.1</version><access_mode value=\"all\"/><exe_file><name>" + id +
                 ".exe</name><target_path>terminale\\" + id + "</target_path><source_path>" + id +
                 "</source_path></exe_file><icon_file><name>" + id + ".bmp</name><target_path>terminale\\" + id +
                 "</target_path><source_path>" + id + "</source_path></icon_file></terminal>\n";
  }
  const std::string end = "</ruv_virad>";
  configuration.insert(configuration.rfind(end), terminals);
  return configuration;
}

struct IconServerRow {
  const char* name;
  const char* rule;  // the fault of every icon's path, as the test server takes it
};

void PrintTo(const IconServerRow& row, std::ostream* os) { *os << row.name; }

class LauncherIconServerE2E : public LauncherE2E, public ::testing::WithParamInterface<IconServerRow> {
 protected:
  // The icon requests the server has had.
  int IconRequests(const Server& server) const {
    int n = 0;
    for (const std::string& id : Ids()) n += server.TimesAsked("/" + id + "/" + id + ".bmp");
    return n;
  }
};

// Button i at (margin, topMargin + i x (btnHeight + 2)) inside the 5-pixel border,
// 260 x 40; a point of its fill, right of its name.
constexpr int kButtonLeft = 5 + 10;
int ButtonTop(int i) { return 5 + 40 + i * 42; }
constexpr int kFillX = kButtonLeft + 250;
constexpr int kFillY = 36;
// clBtnNormal $00F0E0D0 and clBtnHighlight clSkyBlue.
constexpr std::array<int, 3> kNormal{0xD0, 0xE0, 0xF0};
constexpr std::array<int, 3> kHighlight{166, 202, 240};

TEST_P(LauncherIconServerE2E, TheWindowAppearsInGoodTimeAndAHoverLeavesItAnswering) {
  auto server = StartServer();
  server->Put("ruv_virad_2.xml", WithMoreIcons(Configuration()));
  std::map<std::string, std::string> rules;
  for (const std::string& id : Ids()) {
    // Far more than arrives at 2 bytes a second in the time of a test.
    server->Put(id + "/" + id + ".bmp", "BM" + std::string(4094, 'i'));
    rules["/" + id + "/" + id + ".bmp"] = GetParam().rule;
  }
  server->Rules(rules);
  // The pointer away from where the window will be.
  ASSERT_EQ(x_->PointAt(0, 0), "");

  auto launcher = Launch();
  // Timed from the configuration's request, so that a slow start of the program
  // itself (a busy or sanitizer run) does not count.
  ASSERT_TRUE(WaitUntil([&] { return server->Asked("/ruv_virad_2.xml"); }, 20s)) << "no configuration request";
  const auto asked = Clock::now();
  const auto main = MainWindow();
  const auto shownMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
  ASSERT_TRUE(main) << "the main window did not appear";
  std::cout << GetParam().name << ": the window appeared " << shownMs << " ms after the configuration's request\n";
  RecordProperty("window_ms", std::to_string(shownMs));
  EXPECT_LT(shownMs, 10000) << "the window appeared late";
  // One icon fetch held the first show; after it failed no other was tried.
  EXPECT_EQ(IconRequests(*server), 1);
  ASSERT_TRUE(WaitUntil([&] { return x_->Pixel(*main, kFillX, ButtonTop(0) + kFillY) == kNormal; }, 10s))
      << "the first button is not drawn";

  // A hover redraws the button at once, without a fetch.
  ASSERT_EQ(x_->PointTo(*main, kButtonLeft + 130, ButtonTop(0) + 20), "");
  const auto hovered = Clock::now();
  ASSERT_TRUE(WaitUntil([&] { return x_->Pixel(*main, kFillX, ButtonTop(0) + kFillY) == kHighlight; }, 20s))
      << "the hover did not redraw the button";
  const auto hoverMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - hovered).count();
  RecordProperty("hover_ms", std::to_string(hoverMs));
  EXPECT_LT(hoverMs, 3000) << "the hover held the window";
  EXPECT_EQ(IconRequests(*server), 1) << "a hover fetched an icon";

  // A hover over another button, and right after it a close request: the window
  // answers it at once.
  ASSERT_EQ(x_->PointTo(*main, kButtonLeft + 130, ButtonTop(1) + 20), "");
  const auto closing = Clock::now();
  x_->Close(*main);
  while (launcher->Running() && Clock::now() - closing < 20s) std::this_thread::sleep_for(1ms);
  const auto closeMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closing).count();
  std::cout << GetParam().name << ": the close request ended the launcher in " << closeMs << " ms\n";
  RecordProperty("close_ms", std::to_string(closeMs));
  ASSERT_EQ(launcher->Wait(0ms), 0) << "still running " << closeMs << " ms after the close request";
  // Well under the wait of one icon fetch (5 s); the margin is for busy and sanitizer runs.
  EXPECT_LT(closeMs, 3000);
  EXPECT_EQ(IconRequests(*server), 1) << "a hover fetched an icon";
}

INSTANTIATE_TEST_SUITE_P(
    IconServers, LauncherIconServerE2E,
    ::testing::Values(IconServerRow{"Trickle", R"({"trickle": 2})"},
                      IconServerRow{"Silent", R"({"delay": 3600})"}),
    [](const ::testing::TestParamInfo<IconServerRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ruv
