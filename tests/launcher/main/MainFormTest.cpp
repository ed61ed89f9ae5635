// The main window against a real download server on 127.0.0.1, a fresh per-user
// configuration directory and working directory per test, and scripted answers to
// its message boxes.
#include "ruv/launcher/MainForm.h"
#include "ruv/launcher/Program.h"
#include "ruv/launcher/SpringInit.h"
#include "ruv/launcher/WindowPlacement.h"
#include "ruv/platform/Files.h"
#include "ruv/platform/XMLDoc.h"
#include "ruv/provisioning/LocalAddresses.h"
#include "ruv/provisioning/ResourceStrings.h"
#include "ruv/provisioning/Terminals.h"
#include "ruv/support/Container.h"
#include "ruv/support/ScriptedMessageBoxes.h"

#include "TestHttpServer.h"
#include "LauncherTestSupport.h"
#include "TestDirectory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>
#include <unistd.h>

namespace ruv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using launcher_test::Env;
using launcher_test::ReadAll;
using enum TModalResult;
using provisioning::TTerminals;

// The single application object for the whole test binary, made on the first call and never
// deleted. QApplication keeps references to argc and argv, so they are static and outlive it. The
// dependency container is filled and built once, right after the application exists and before any
// case makes a window.
QApplication& App() {
  static int argc = 1;
  static char name[] = "ruv_virad";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* a = new QApplication(argc, argv);
    SpringInit(di::GlobalContainer());
    di::GlobalContainer().Build();
    return a;
  }();
  return *app;
}

// A 24-bit bottom-up BMP of one colour.
std::string Bmp(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Each BMP pixel row is padded to a multiple of 4 bytes. For example, w = 8 gives 24 bytes; w =
  // 5 gives 15, and (15 + 3) & ~3 = 16.
  const int row = (w * 3 + 3) & ~3;
  // 54 is the 14-byte file header plus the 40-byte info header. An 8 x 8 image comes to 54 + 24 *
  // 8 = 246 bytes.
  const int size = 54 + row * h;
  std::string s(static_cast<std::size_t>(size), '\0');
  // Writes v little-endian, lowest byte first, as BMP header fields are stored.
  auto put32 = [&](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(at + i)] = static_cast<char>(v >> (8 * i));
  };
  // File header: the "BM" signature, the total size at 2 and the pixel data offset at 10. The info
  // header follows: its own size at 14, width, height, one plane at 26 and 24 bits per pixel at
  // 28. The fields left at zero mean no compression.
  s[0] = 'B';
  s[1] = 'M';
  put32(2, static_cast<std::uint32_t>(size));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  put32(22, static_cast<std::uint32_t>(h));
  s[26] = 1;
  s[28] = 24;
  // A positive height makes the rows bottom-up. Every pixel has the same colour, so row order
  // makes no difference here.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Each pixel is stored as blue, green, red, which is why b is written first.
      const auto at = static_cast<std::size_t>(54 + y * row + x * 3);
      s[at] = static_cast<char>(b);
      s[at + 1] = static_cast<char>(g);
      s[at + 2] = static_cast<char>(r);
    }
  return s;
}

// One terminal entry of the served configuration. icon false leaves the icon file's name empty, so
// no icon is fetched for it.
struct Term {
  std::string id;
  std::string name;
  // "all" offers the terminal everywhere. The tests use "internal" and "local" for terminals that
  // are not offered outside the client network.
  std::string access = "all";
  bool icon = false;
};

// A served configuration. Xml() writes it out with the look values merged over the defaults.
struct Config {
  explicit Config(std::vector<Term> t) : terms(std::move(t)) {}
  std::vector<Term> terms;
  // Overrides of the default look values by key. The value "<absent>" leaves the element out
  // altogether.
  std::map<std::string, std::string> look;
  std::string progVersion = "3.0";
  std::string link = "http://127.0.0.1:1/pomoc";

  std::string Xml() const {
    std::map<std::string, std::string> values = {
        {"clForm", "clWhite"},        {"clText", "clWindowText"}, {"clLink", "clBlue"},
        {"clBtnNormal", "$00E0E0E0"}, {"clBtnHighlight", "clRed"}, {"clBtnFrame", "clNavy"},
        {"clBtnText", "clBlack"},     {"btnWidth", "200"},        {"btnHeight", "40"},
        {"topMargin", "30"},          {"margin", "10"},           {"textSize", "10"},
        {"btnTextSize", "11"}};
    // Overrides replace defaults and may add keys, such as "btnWidth" = "not read".
    for (const auto& [k, v] : look) values[k] = v;
    // LF line ends: the per-user copy must come out with CR LF.
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ruv_virad xmlns=\"http://ruv.local/ruv_virad\" prog_version=\"" +
                    progVersion + "\">\n<link>" + link + "</link>\n";
    // "<absent>" drops the element, which makes reading that key fail on a null value.
    for (const auto& [k, v] : values)
      if (v != "<absent>") x += "<" + k + " value=\"" + v + "\"/>\n";
    x += "<network mask=\"255.0.0.0\" ip=\"10.0.0.0\"/>\n";
    // A terminal's exe and icon are fetched from "<id>/<name>" on the server, for example
    // "b/b.exe" or "a/a.bmp". They are placed under terminale\<id> below the working directory.
    for (const Term& t : terms) {
      x += "<terminal><id>" + t.id + "</id><name>" + t.name + "</name><version>1.0.0.1</version><access_mode value=\"" +
           t.access + "\"/><exe_file><name>" + t.id + ".exe</name><target_path>terminale\\" + t.id +
           "</target_path><source_path>" + t.id + "</source_path></exe_file><icon_file><name>" +
           (t.icon ? t.id + ".bmp" : "") + "</name><target_path>terminale\\" + t.id + "</target_path><source_path>" +
           t.id + "</source_path></icon_file></terminal>\n";
    }
    return x + "</ruv_virad>\n";
  }
};

// Each case gets its own working directory, its own per-user configuration directory and the
// shared download server. Local addresses and resource URLs are redirected for the case's length.
class MainFormTest : public ::testing::Test {
 public:
  void SetUp() override {
    App();
    // The process id and the test's file name keep parallel or repeated runs apart. Anything left
    // by an earlier run is removed first.
    root_ = fs::temp_directory_path() / ("ruv_main_" + std::to_string(::getpid()) + "_" + ruv::testing::TestFileName());
    fs::remove_all(root_);
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "cwd");
    previousCwd_ = fs::current_path();
    // Downloaded terminals land under cwd/terminale, so a case's files stay inside root_.
    fs::current_path(root_ / "cwd");
    // The per-user copy of the configuration is stored below this directory; CopyPath() names the
    // file.
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    // The launcher's own file, for its version.
    fs::copy_file(Env("RUV_LAUNCHER_EXE"), root_ / "cwd" / "ruv_virad.exe");
    // Every resource URL becomes the test server's URL followed by the resource name.
    resources::SetUrlTemplatesForTesting(server_.Url() + "/%s");
    SetAddresses({"192.0.2.1"});
  }
  // The steps run in order. Posted events are dropped so none reaches the next case's objects, the
  // terminals are finalized, the hooks are restored, and the old directory is restored before
  // root_ is removed.
  void TearDown() override {
    EXPECT_TRUE(EventLoopsRun()) << "the case left the application quitting";
    QCoreApplication::removePostedEvents(nullptr);
    TTerminals::Finalizuj();
    provisioning::SetLocalAddressLookup(nullptr);
    resources::SetUrlTemplatesForTesting(std::nullopt);
    fs::current_path(previousCwd_);
    fs::remove_all(root_);
  }

  // Whether an event loop runs until it is told to end. Once the application has
  // been told to quit while no loop of its own ran, every loop returns at once
  // (the progress window's modal one too), until the application's loop has run.
  static bool EventLoopsRun() {
    QEventLoop loop;
    // Only a loop that really runs long enough to fire this zero-delay timer returns 7.
    QTimer::singleShot(0, &loop, [&loop] { loop.exit(7); });
    return loop.exec() == 7;
  }
  static void SetAddresses(std::vector<std::string> addresses) {
    // The addresses are captured by value, so the lookup stays valid after the caller's vector is
    // gone.
    provisioning::SetLocalAddressLookup([addresses] { return std::optional(addresses); });
  }
  // Replaces the served file. A later Serve in the same case changes what the next reload reads.
  void Serve(const Config& c) { server_.PutFile("ruv_virad_2.xml", c.Xml()); }
  // The per-user copy of the server's configuration, kept below XDG_CONFIG_HOME.
  fs::path CopyPath() const { return root_ / "config" / "SOFTWARE" / "RUV" / "RUV_VIRAD" / "version_file"; }
  void WriteCopy(const std::string& text) const {
    fs::create_directories(CopyPath().parent_path());
    std::ofstream(CopyPath(), std::ios::binary) << text;
  }
  // Reduces the scripted boxes that were shown to (title, text) pairs, in the order they were
  // shown.
  static std::vector<std::pair<std::string, std::string>> Boxes(const TScopedScriptedMessageBoxes& b) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& box : b->Shown()) out.emplace_back(box.title, box.text);
    return out;
  }
  // Reads the button's own drawn image rather than the screen, so no window has to be shown.
  static QColor Pixel(const TTerminalButton* b, int x, int y) { return b->picture.pixelColor(x, y); }
  static std::vector<QPoint> Positions(const TMainForm& f) {
    std::vector<QPoint> out;
    for (const auto* b : f.Buttons()) out.push_back(b->pos());
    return out;
  }

  fs::path root_;
  fs::path previousCwd_;
  testing::TestHttpServer server_;
};

// "a" has an icon and "b" and "c" have none; all three are offered everywhere.
const Config kThree({{"a", "Alfa", "all", true}, {"b", "Beta"}, {"c", "Gamma"}});

TEST_F(MainFormTest, ThreeTerminalsFormOneColumnAndTheCopyKeepsCrLfText) {
  Serve(kThree);
  TScopedScriptedMessageBoxes boxes;
  TMainForm form;
  form.FormShow();
  EXPECT_TRUE(Boxes(boxes).empty());
  // Rows step by btnHeight + 2 from topMargin 30 at x = margin 10: 30, 72 and 114.
  EXPECT_EQ(Positions(form), (std::vector<QPoint>{{10, 30}, {10, 72}, {10, 114}}));
  ASSERT_EQ(form.Buttons().size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(form.Buttons()[static_cast<std::size_t>(i)]->objectName(), QString("t%1").arg(i));
    EXPECT_EQ(form.Buttons()[static_cast<std::size_t>(i)]->size(), QSize(200, 40));
  }
  EXPECT_EQ(form.IdentyfikatoryTerminali(), (std::vector<std::string>{"a", "b", "c"}));
  // The version in the caption comes from the ruv_virad.exe copied in SetUp.
  EXPECT_EQ(form.windowTitle(), "Programy systemu RUV v.3.0.0.3");
  EXPECT_TRUE(form.pnlLink()->isVisibleTo(&form));
  EXPECT_EQ(form.pnlLink()->pos(), QPoint(0, 17));
  EXPECT_EQ(form.labLink()->text(), "http://127.0.0.1:1/pomoc");
  EXPECT_EQ(form.clientArea()->pos(), QPoint(5, 5));
  // The client width is the wider of the link line and the buttons, plus the margin.
  const int right = std::max(form.pnlLink()->geometry().right() + 1, 10 + 200);
  // For example, 114 + 40 + 10 = 164: the last button's bottom plus the margin.
  EXPECT_EQ(form.clientArea()->size(), QSize(right + 10, 114 + 40 + 10));
  // The client area sits at (5, 5), leaving a 5-pixel border on each side.
  EXPECT_EQ(form.size(), form.clientArea()->size() + QSize(10, 10));
  EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "not resizable";
  EXPECT_FALSE(form.ZakonczenieZlecone());

  std::string copy = ReadAll(CopyPath());
  EXPECT_NE(copy.find("<ruv_virad xmlns"), std::string::npos);
  // The first LF before a tag must follow a CR. Xml() writes LF only, so the CR has to come from
  // writing the copy.
  EXPECT_EQ(copy.find("\n<"), copy.find("\r\n<") + 1) << "CR LF line ends";
  EXPECT_EQ(copy.substr(copy.size() - 2), "\r\n");
}

TEST_F(MainFormTest, NoOfferedTerminalLeavesTheLinkLineAndTheMargins) {
  Config c(std::vector<Term>{{"x", "Wewnętrzny", "internal"}});
  // An unparsable btnWidth would give an error box if anything read it. With no offered terminal
  // the expected result is no box at all.
  c.look["btnWidth"] = "not read";  // only the buttons use it
  Serve(c);
  TScopedScriptedMessageBoxes boxes;
  TMainForm form;
  form.FormShow();
  EXPECT_TRUE(Boxes(boxes).empty());
  EXPECT_TRUE(form.Buttons().empty());
  const QRect link = form.pnlLink()->geometry();
  // With no buttons, the link line alone sets the client size, plus the 10-pixel margin.
  EXPECT_EQ(form.clientArea()->size(), QSize(link.right() + 1 + 10, link.bottom() + 1 + 10));
  EXPECT_EQ(form.windowTitle(), "Programy systemu RUV v.3.0.0.3");
}

// A window with little or nothing in it is never narrower than a captioned window
// may be; what it holds keeps its place and its height stays as laid out.
TEST_F(MainFormTest, AWindowWithLittleInItIsWideEnoughForItsCaption) {
  const std::vector<Term> none{{"x", "Wewnętrzny", "internal"}};
  struct Case {
    const char* what;
    std::vector<Term> terms;
    std::map<std::string, std::string> look;
    QSize client;
    std::size_t boxes;
  } cases[] = {
      {"no terminal, no link", none, {}, {10, 10}, 0},
      {"no terminal, no link, no margin", none, {{"margin", "0"}}, {0, 0}, 0},
      {"left early with nothing built", none, {{"clForm", "clNoSuchColour"}}, {0, 0}, 1},
      {"one narrow button", {{"a", "Alfa"}}, {{"btnWidth", "20"}}, {10 + 20 + 10, 30 + 40 + 10}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Config config(c.terms);
    // An empty link hides the link line in every case.
    config.link = "";
    for (const auto& [k, v] : c.look) config.look[k] = v;
    Serve(config);
    TScopedScriptedMessageBoxes boxes;
    TMainForm form;
    form.FormShow();
    // The invalid colour case shows its one error box and leaves the window with nothing built, so
    // its client area is 0 x 0.
    EXPECT_EQ(boxes->Shown().size(), c.boxes);
    EXPECT_TRUE(form.pnlLink()->isHidden());
    EXPECT_EQ(form.clientArea()->geometry(), QRect(QPoint(5, 5), c.client));
    // The width is always kNajmniejszaSzerokoscOkna, whatever the client width; the height is the
    // client height plus the 10-pixel border. For example, 80 + 10 = 90 for the narrow button.
    EXPECT_EQ(form.size(), QSize(kNajmniejszaSzerokoscOkna, c.client.height() + 10));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "not resizable";
    if (!form.Buttons().empty()) {
      // A button 20 wide at (margin 10, topMargin 30) gives a client of 40 x 80.
      EXPECT_EQ(form.Buttons()[0]->geometry(), QRect(10, 30, 20, 40));
    }
  }
}

// The window is centred on the work area; one taller than that keeps its top-left
// corner on the work area's top edge, so its caption and first buttons show.
TEST_F(MainFormTest, TheWindowIsCentredAndKeepsItsCaptionOnTheWorkArea) {
  // 24 rows make a client height of 30 + 24 * 42 - 2 + 10 = 1046 pixels.
  std::vector<Term> many;
  for (int i = 0; i < 24; ++i) many.push_back({"t" + std::to_string(i), "Terminal " + std::to_string(i)});
  struct Case {
    const char* what;
    Config config;
    bool taller;
  } cases[] = {{"three terminals", kThree, false}, {"24 terminals", Config(many), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Serve(c.config);
    TScopedScriptedMessageBoxes boxes;
    TMainForm form;
    // show() rather than FormShow(), so the window is placed as it is shown.
    form.show();
    const QRect area = form.screen()->availableGeometry();
    // Placed before the frame is known: centred by the window's own size, the
    // frame's top-left corner where it was asked.
    const QRect frame = form.frameGeometry();
    // Centred across by the window's own width, not the frame's.
    EXPECT_EQ(frame.left(), area.center().x() - form.width() / 2);
    if (c.taller) {
      EXPECT_GT(frame.height(), area.height());
      // A taller window is pinned to the work area's top edge instead of a negative centred top.
      EXPECT_EQ(frame.top(), area.top());
    } else {
      EXPECT_EQ(frame.top(), area.center().y() - form.height() / 2);
    }
    // Hidden before the next case makes its own window.
    form.hide();
  }
}

TEST_F(MainFormTest, AButtonIsFilledFramedWithItsIconAndFollowsTheMouse) {
  // Served where kThree's terminal "a" looks for its icon: an 8 x 8 green image.
  server_.PutFile("a/a.bmp", Bmp(8, 8, 0, 200, 0));
  Serve(kThree);
  TScopedScriptedMessageBoxes boxes;
  TMainForm form;
  form.FormShow();
  ASSERT_EQ(form.Buttons().size(), 3u);
  const TTerminalButton* withIcon = form.Buttons()[0];
  const TTerminalButton* plain = form.Buttons()[1];
  // fill is clBtnNormal $00E0E0E0, navy is clBtnFrame and red is clBtnHighlight.
  const QColor fill(0xE0, 0xE0, 0xE0), navy(0, 0, 128), green(0, 200, 0), red(255, 0, 0);
  // The frame is one pixel wide along all four edges of the 200 x 40 button.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {199, 0}, {0, 39}, {199, 39}, {100, 0}, {0, 20}})
    EXPECT_EQ(Pixel(withIcon, x, y), navy) << x << "," << y;
  // (198, 38) lies just inside the frame.
  EXPECT_EQ(Pixel(withIcon, 198, 38), fill);
  EXPECT_EQ(Pixel(withIcon, 1, 1), fill);
  // The icon fills (2, 2) to (H - 3, H - 3), far edges excluded.
  EXPECT_EQ(Pixel(withIcon, 2, 2), green);
  EXPECT_EQ(Pixel(withIcon, 36, 36), green);
  EXPECT_EQ(Pixel(withIcon, 37, 37), fill);
  EXPECT_EQ(Pixel(plain, 2, 2), fill) << "no icon file";
  // The name starts at x = H + 5 and is drawn in clBtnText.
  bool text = false;
  // Scans the plain button inside its top and bottom frame lines for black text pixels.
  for (int x = 0; x < 200; ++x)
    for (int y = 1; y < 39; ++y) {
      if (Pixel(plain, x, y) == QColor(Qt::black)) {
        // H + 5 = 45.
        EXPECT_GE(x, 45);
        text = true;
      }
    }
  EXPECT_TRUE(text);

  // Entering repaints the fill in clBtnHighlight, and the frame stays navy.
  form.ButtonMouseEnter(form.Buttons()[1]);
  EXPECT_EQ(Pixel(form.Buttons()[1], 198, 38), red);
  EXPECT_EQ(Pixel(form.Buttons()[1], 0, 0), navy);
  form.ButtonMouseLeave(form.Buttons()[1]);
  EXPECT_EQ(Pixel(form.Buttons()[1], 198, 38), fill);
  EXPECT_TRUE(Boxes(boxes).empty());
}

// Icons from the server that break the format: an 8-bit one whose pixels (255) lie past
// its one-entry colour table, and a truncated one whose pixel data offset is 0.
TEST_F(MainFormTest, ServedIconsThatBreakTheFormatDrawSafely) {
  // Keeps only the 54-byte header of a 4 x 2 image, then turns it into an 8-bit image with one
  // palette entry.
  std::string shortTable = Bmp(4, 2, 0, 0, 0).substr(0, 54);
  // 54 header bytes plus one 4-byte palette entry gives 58.
  shortTable[10] = 58;  // pixel data after one colour entry
  shortTable[28] = 8;
  shortTable[46] = 1;  // colours used
  // One palette entry, then 2 rows of 4 one-byte indices (already a multiple of 4), all 255.
  shortTable += std::string("\x00\xC8\x00\x00", 4) + std::string(8, '\xFF');
  // 54 + 4 + 8 = 66.
  ASSERT_EQ(shortTable.size(), 66u);
  std::string truncated = Bmp(8, 8, 0, 200, 0);
  // A pixel data offset of 0 points into the header.
  truncated[10] = 0;
  // Drops 20 of the 246 bytes, so the pixel rows are incomplete.
  truncated.resize(truncated.size() - 20);
  server_.PutFile("a/a.bmp", shortTable);
  server_.PutFile("b/b.bmp", truncated);
  Serve(Config({{"a", "Alfa", "all", true}, {"b", "Beta", "all", true}}));
  TScopedScriptedMessageBoxes boxes;
  TMainForm form;
  form.FormShow();
  ASSERT_EQ(form.Buttons().size(), 2u);
  // Index 255 lies past the one-entry table and is drawn black, from (2, 2) to (36, 36).
  EXPECT_EQ(Pixel(form.Buttons()[0], 2, 2), QColor(Qt::black)) << "an index past the table draws black";
  EXPECT_EQ(Pixel(form.Buttons()[0], 36, 36), QColor(Qt::black));
  EXPECT_EQ(Pixel(form.Buttons()[1], 2, 2), QColor(0xE0, 0xE0, 0xE0)) << "a truncated icon is not drawn";
  form.ButtonMouseEnter(form.Buttons()[1]);
  // Even when highlighted, nothing of the truncated icon is drawn over the red fill.
  EXPECT_EQ(Pixel(form.Buttons()[1], 2, 2), QColor(Qt::red));
  EXPECT_TRUE(Boxes(boxes).empty());
}

// The expected error text for a size outside 0 to 4096.
std::string BadSize(const std::string& key, const std::string& value) {
  return "Nieprawidłowy rozmiar " + key + " w pliku konfiguracyjnym: \"" + value +
         "\". Dozwolone są wartości od 0 do 4096.";
}
// The expected error text for a window whose laid-out size passes 4096 on either side.
std::string TooLarge(int width, int height) {
  return "Okno programu byłoby zbyt duże: " + std::to_string(width) + " x " + std::to_string(height) +
         " pikseli, a dozwolone jest najwyżej 4096 x 4096. Proszę zmniejszyć rozmiary przycisków, tekstu lub "
         "marginesy w pliku konfiguracyjnym.";
}

TEST_F(MainFormTest, ABadLookValueReachesTheDefaultErrorReport) {
  struct Case {
    const char* key;
    const char* value;
    std::string message;
    std::size_t buttons;
    bool captioned = false;  // the error comes after the caption, at the window's final size
  };
  // buttons counts the buttons made before the error stopped the build.
  const Case cases[] = {
      {"clForm", "clNoSuchColour", "''clNoSuchColour'' is not a valid integer value", 0},
      {"textSize", "", "'''' is not a valid integer value", 0},
      {"btnHeight", "4O", "''4O'' is not a valid integer value", 0},
      {"clBtnNormal", "zielony", "''zielony'' is not a valid integer value", 1},
      {"clBtnFrame", "<absent>", "Could not convert variant of type (Null) into type (String)", 1},
      // Sizes the window cannot draw: negative, or past what a screen shows.
      {"btnHeight", "2147483647", BadSize("btnHeight", "2147483647"), 0},
      {"btnHeight", "1073741823", BadSize("btnHeight", "1073741823"), 0},
      {"btnHeight", "1000000", BadSize("btnHeight", "1000000"), 0},
      {"btnHeight", "$7FFFFFFF", BadSize("btnHeight", "$7FFFFFFF"), 0},
      {"btnWidth", "2147483647", BadSize("btnWidth", "2147483647"), 0},
      {"btnWidth", "-1", BadSize("btnWidth", "-1"), 0},
      {"topMargin", "2147483647", BadSize("topMargin", "2147483647"), 0},
      {"margin", "2147483647", BadSize("margin", "2147483647"), 0},
      {"margin", "-10", BadSize("margin", "-10"), 0},
      {"btnTextSize", "-1610612700", BadSize("btnTextSize", "-1610612700"), 0},
      {"btnTextSize", "4097", BadSize("btnTextSize", "4097"), 0},
      {"textSize", "-1", BadSize("textSize", "-1"), 0},
      {"textSize", "$FFFFFFFF", BadSize("textSize", "$FFFFFFFF"), 0},
      // Sizes that each fit but lay out a window larger than that: the third button's
      // row reaches 30 + 2 x 1402 + 1400 + 10, the first button's right edge
      // 10 + 4080 + 10.
      {"btnHeight", "1400", TooLarge(220, 4244), 2},
      {"btnWidth", "4080", TooLarge(4100, 80), 0},
      {"topMargin", "4096", TooLarge(220, 4146), 0},
      // The link line in a 3000-point font is taller than any window may be.
      {"textSize", "3000", "Okno programu byłoby zbyt duże: ", 3, true},
  };
  // Each case changes one look value of kThree and builds a fresh window.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    Config config = kThree;
    config.look[c.key] = c.value;
    Serve(config);
    TScopedScriptedMessageBoxes boxes;
    TMainForm form;
    form.FormShow();
    // Every bad value shows exactly one error box, titled with the application's title.
    const auto shown = boxes->Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, TMsgDlgType::mtError);
    EXPECT_EQ(shown[0].title, ApplicationTitle());
    // Only the 3000-point case fails after the caption is set, and only its prefix is fixed.
    if (c.captioned) {
      EXPECT_TRUE(shown[0].text.starts_with(c.message)) << shown[0].text;
      EXPECT_EQ(form.windowTitle(), "Programy systemu RUV v.3.0.0.3");
    } else {
      EXPECT_EQ(shown[0].text, c.message);
      EXPECT_EQ(form.windowTitle(), kTytulOkna) << "no version in the caption";
    }
    // The build stops at the bad value. For example, btnHeight 1400 makes two buttons, and the
    // third would reach 4244 pixels down.
    EXPECT_EQ(form.Buttons().size(), c.buttons) << "no further button is made";
    EXPECT_FALSE(form.ZakonczenieZlecone());
    // The window stays as far as it was built: its size fixed, its link line laid out.
    EXPECT_EQ(form.minimumSize(), form.size());
    EXPECT_EQ(form.maximumSize(), form.size());
    // The link line is laid out before any of these errors.
    ASSERT_FALSE(form.pnlLink()->isHidden());
    EXPECT_GE(form.labLink()->x(), form.Label3()->x() + form.Label3()->width()) << "the link overlaps its label";
    EXPECT_LE(form.clientArea()->width(), 4096) << "a window larger than a screen";
    EXPECT_LE(form.clientArea()->height(), 4096) << "a window larger than a screen";
  }
}

// Sizes at their bounds draw: buttons of no height, fonts of size 0 (their own
// size) and a window exactly as wide as the largest one allowed.
TEST_F(MainFormTest, SizesAtTheirBoundsAreDrawn) {
  // margin 0 and btnWidth 4096 give a client width of exactly 4096, the largest allowed.
  Config config = kThree;
  config.look = {{"btnWidth", "4096"}, {"btnHeight", "0"}, {"margin", "0"},
                 {"topMargin", "0"},   {"textSize", "0"},  {"btnTextSize", "0"}};
  Serve(config);
  TScopedScriptedMessageBoxes boxes;
  TMainForm form;
  form.FormShow();
  EXPECT_TRUE(Boxes(boxes).empty());
  ASSERT_EQ(form.Buttons().size(), 3u);
  // With btnHeight 0, rows still step by the 2-pixel gap: 0, 2 and 4.
  EXPECT_EQ(Positions(form), (std::vector<QPoint>{{0, 0}, {0, 2}, {0, 4}}));
  EXPECT_EQ(form.Buttons()[2]->size(), QSize(4096, 0));
  // The buttons have no height, so the link line's bottom sets the client height.
  EXPECT_EQ(form.clientArea()->size(), QSize(4096, form.pnlLink()->geometry().bottom() + 1));
  form.ButtonMouseEnter(form.Buttons()[0]);
  form.ButtonMouseLeave(form.Buttons()[0]);
  EXPECT_TRUE(Boxes(boxes).empty());
  EXPECT_EQ(form.windowTitle(), "Programy systemu RUV v.3.0.0.3");
}

// Each case is a way the server's configuration fails to load, with or without a usable per-user
// copy. The case then lists the boxes shown in order, the buttons made, and whether the end is
// requested.
TEST_F(MainFormTest, AFailedServerLoadFallsBackToTheCopyWithItsBoxesInOrder) {
  const std::string good = Config(std::vector<Term>{{"k", "Kopia"}}).Xml();
  struct Case {
    const char* name;
    // Sets up the server and the copy for one case.
    std::function<void(MainFormTest&)> prepare;
    std::vector<std::pair<std::string, std::string>> boxes;
    std::size_t buttons;
    bool ends;
  };
  // Boxes shown through the default error report carry the application's title.
  const std::string title = ApplicationTitle();
  const Case cases[] = {
      {"fetch fails, copy present",
       [&](MainFormTest& t) {
         t.server_.SetRule("/ruv_virad_2.xml", {.status = 404});
         t.WriteCopy(good);
       },
       {{"Błąd", ""}, {title, kKomunikatBrakMozliwosci}},
       1,
       false},
      {"html served, copy present",
       [&](MainFormTest& t) {
         t.server_.PutFile("ruv_virad_2.xml", "<html><body>Not here</body></html>");
         t.WriteCopy(good);
       },
       {{"Błąd", "<parser>"}, {title, kKomunikatPrzetwarzanie}},
       1,
       false},
      {"fetch fails, no copy",
       [&](MainFormTest& t) { t.server_.SetRule("/ruv_virad_2.xml", {.status = 500}); },
       {{"Błąd", ""}, {title, kKomunikatBrakMozliwosci}, {"Błąd", kKomunikatBrakInformacji}},
       0,
       true},
      {"html served, key without the value",
       [&](MainFormTest& t) {
         t.server_.PutFile("ruv_virad_2.xml", "<html/>");
         fs::create_directories(t.CopyPath().parent_path());
       },
       {{"Błąd", "<parser>"}, {title, kKomunikatPrzetwarzanie}, {"Błąd", kKomunikatBrakInformacji}},
       0,
       true},
      {"html served, copy does not parse",
       [&](MainFormTest& t) {
         t.server_.PutFile("ruv_virad_2.xml", "<!DOCTYPE html><html>");
         t.WriteCopy("to nie jest XML");
       },
       {{"Błąd", "<parser>"}, {title, kKomunikatPrzetwarzanie}, {"Błąd", kKomunikatBrakInformacji}},
       0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rules and the copy from the previous case are cleared before this case prepares its own.
    server_.ClearRules();
    // Removes the per-user copy and its key directory.
    fs::remove_all(root_ / "config" / "SOFTWARE");
    c.prepare(*this);
    // Failing loads must not rewrite the copy, so it is read before the window is built.
    const std::string before = fs::exists(CopyPath()) ? ReadAll(CopyPath()) : "";
    TScopedScriptedMessageBoxes boxes;
    TMainForm form;
    form.FormShow();
    auto shown = Boxes(boxes);
    ASSERT_EQ(shown.size(), c.boxes.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i].first, c.boxes[i].first);
      // "<parser>" only requires some non-empty parser message.
      if (c.boxes[i].second == "<parser>")
        EXPECT_FALSE(shown[i].second.empty());
      else
        EXPECT_EQ(shown[i].second, c.boxes[i].second);
    }
    EXPECT_EQ(form.Buttons().size(), c.buttons);
    EXPECT_EQ(form.ZakonczenieZlecone(), c.ends);
    EXPECT_EQ(fs::exists(CopyPath()) ? ReadAll(CopyPath()) : "", before) << "the copy stays as it was";
    // As in TearDown, the terminals are finalized so the next case loads from scratch.
    TTerminals::Finalizuj();
  }
}

// Writing the copy fails, so the window is built from the older copy already on disk, not from
// kThree.
TEST_F(MainFormTest, ACopyThatCannotBeWrittenIsLoadedOverTheServersConfiguration) {
  Serve(kThree);
  WriteCopy(Config(std::vector<Term>{{"k", "Kopia"}}).Xml());
  // The value's directory refuses new files, so the atomic replacement fails.
  const std::string dir = CopyPath().parent_path().string();
  // Setting the immutable flag needs the privilege to do so; without it the case is skipped.
  if (std::system(("chattr +i '" + dir + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "chattr +i is not available on " << dir;
  TScopedScriptedMessageBoxes boxes;
  TMainForm form;
  form.FormShow();
  // Cleared before any assertion can return early, so TearDown can still remove root_.
  std::system(("chattr -i '" + dir + "'").c_str());
  const auto shown = Boxes(boxes);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].first, "Błąd");
  // The first box carries the failed write's message; the second is the processing message.
  EXPECT_NE(shown[0].second.find("Failed to set data for 'version_file'"), std::string::npos) << shown[0].second;
  EXPECT_EQ(shown[1].second, kKomunikatPrzetwarzanie);
  // The terminals come from the copy ("k"), not the three served.
  EXPECT_EQ(form.IdentyfikatoryTerminali(), (std::vector<std::string>{"k"}));
}

// prog_version 9.9 is newer than the required "3.0", so the version gate is shown.
TEST_F(MainFormTest, DecliningTheUpdateEndsTheProgramAfterTheWindowIsBuilt) {
  Config c = kThree;
  c.progVersion = "9.9";
  Serve(c);
  TScopedScriptedMessageBoxes boxes;
  // The gate box is answered with Cancel.
  boxes->Answer(mrCancel);
  TMainForm form;
  form.FormShow();
  const auto shown = boxes->Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, TMsgDlgType::mtWarning);
  EXPECT_EQ(shown[0].title, "Ostrzeżenie");
  EXPECT_EQ(shown[0].text, kKomunikatPrzestarzalaWersja);
  EXPECT_TRUE(shown[0].buttons.Has(TMsgDlgBtn::mbOK) && shown[0].buttons.Has(TMsgDlgBtn::mbCancel));
  // The end is requested, yet all three buttons and the versioned caption are still made.
  EXPECT_TRUE(form.ZakonczenieZlecone());
  EXPECT_EQ(form.Buttons().size(), 3u);
  EXPECT_EQ(form.windowTitle(), "Programy systemu RUV v.3.0.0.3");
}

TEST_F(MainFormTest, AcceptingTheUpdateStartsTheDownloaderAndEndsTheProcess) {
  // A forked child shares this test's server and directories.
  GTEST_FLAG_SET(death_test_style, "fast");
  Config c = kThree;
  c.progVersion = "9.9";
  Serve(c);
  // The served downloader is a program that records its arguments to RUV_RECORD_FILE.
  server_.PutFile("ruv_virad_downloader.exe", ReadAll(Env("RUV_RECORD_ARGS_PROGRAM")));
  const fs::path record = root_ / "record.txt";
  setenv("RUV_RECORD_FILE", record.c_str(), 1);
  // Passes only if the child exits with code 0; reaching _Exit(3) fails it.
  EXPECT_EXIT(
      {
        TScopedScriptedMessageBoxes boxes;
        boxes->Answer(mrOK);
        TMainForm form;
        form.FormShow();
        std::_Exit(3);  // not reached: the hand-over ends the process
      },
      ::testing::ExitedWithCode(0), "");
  // The downloader is started by the child and may write its record after the child has exited, so
  // the record is polled for up to 10 s.
  QElapsedTimer t;
  t.start();
  while (!fs::exists(record) && t.elapsed() < 10000) std::this_thread::sleep_for(20ms);
  const std::string args = ReadAll(record);
  EXPECT_NE(args.find("ruv_virad.exe"), std::string::npos) << args;
  EXPECT_NE(args.find("run"), std::string::npos) << args;
  // Unset so later cases start no recorder that writes here.
  unsetenv("RUV_RECORD_FILE");
}

// A click fetches the terminal and starts it; the launcher then minimizes inside a
// client network and ends outside one. The click comes inside the application's
// loop, as in the launcher: a click that ends the launcher ends that loop.
TEST_F(MainFormTest, AClickStartsTheTerminalThenMinimizesInsideAndEndsOutside) {
  // An exit code the launcher does not use for itself, telling "the loop went on" apart from a
  // clean 0.
  constexpr int kStillRunning = 5;
  const std::string program = ReadAll(Env("RUV_RECORD_ARGS_PROGRAM"));
  struct Case {
    const char* address;
    bool minimized;
    bool ends;
  };
  for (const Case& c : {Case{"10.1.2.3", true, false}, Case{"192.0.2.1", false, true}}) {
    SCOPED_TRACE(c.address);
    SetAddresses({c.address});
    Serve(kThree);
    server_.PutFile("b/b.exe", program);
    const fs::path record = root_ / "cwd" / "terminale" / "b" / "ruv_record_args.txt";
    // A record left by the previous case would otherwise pass this one.
    fs::remove(record);
    TScopedScriptedMessageBoxes boxes;
    TMainForm form;
    form.FormShow();
    // Fires only while the loop goes on after the click.
    bool wentOn = false;
    // Started right after the click. A click that ends the application's loop returns exec()
    // before this zero timer fires.
    QTimer goesOn;
    goesOn.setSingleShot(true);
    QObject::connect(&goesOn, &QTimer::timeout, [&] {
      wentOn = true;
      QCoreApplication::exit(kStillRunning);
    });
    // The click runs from inside QApplication::exec(), as it does in the launcher.
    QTimer::singleShot(0, &form, [&] {
      form.ButtonClick(form.Buttons()[1]);
      goesOn.start(0);
    });
    // Outside, the click ends the loop with 0; inside, the timer ends it with kStillRunning.
    EXPECT_EQ(QApplication::exec(), c.ends ? 0 : kStillRunning);
    goesOn.stop();
    EXPECT_EQ(wentOn, !c.ends);
    QElapsedTimer t;
    t.start();
    while (!fs::exists(record) && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const std::string args = ReadAll(record);
    EXPECT_NE(args.find("\nKowmept\nzu617!%&\n58\n20316\n"), std::string::npos) << args;
    EXPECT_EQ(form.isMinimized(), c.minimized);
    EXPECT_EQ(form.ZakonczenieZlecone(), c.ends);
    for (const auto& box : boxes->Shown()) EXPECT_NE(box.kind, TMsgDlgType::mtError) << box.text;
    // Drops events left by this case before the next one builds its window.
    QCoreApplication::removePostedEvents(nullptr);
  }
}

TEST_F(MainFormTest, AClickOnATerminalTheReloadNoLongerHasShowsTheSelectionError) {
  Serve(kThree);
  TScopedScriptedMessageBoxes boxes;
  TMainForm form;
  form.FormShow();
  // The reload that a click performs now reads a configuration without terminal "b".
  Serve(Config({{"a", "Alfa"}, {"c", "Gamma"}}));
  const auto before = server_.Requests().size();
  // Buttons()[1] is "b", which the reload no longer describes.
  form.ButtonClick(form.Buttons()[1]);
  const auto shown = Boxes(boxes);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, "Błąd");
  EXPECT_EQ(shown[0].second, "Terminal o identyfikatorze \"b\" nie został opisany w pliku konfiguracyjnym");
  const auto requests = server_.Requests();
  // Only the configuration was fetched, not b's program or files.
  EXPECT_EQ(std::vector<std::string>(requests.begin() + static_cast<long>(before), requests.end()),
            (std::vector<std::string>{"/ruv_virad_2.xml"}))
      << "nothing fetched for the terminal";
  EXPECT_FALSE(form.ZakonczenieZlecone());
  EXPECT_FALSE(form.isMinimized());
  // Its redraw goes to the default error report.
  form.ButtonMouseEnter(form.Buttons()[1]);
  ASSERT_EQ(boxes->Shown().size(), 2u);
  EXPECT_EQ(boxes->Shown()[1].title, ApplicationTitle());
}

// The address sanitizer's count of the bytes allocated and not freed, where it runs.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

// The bytes the program has allocated and not yet freed: what it keeps, whether or
// not the allocator has given freed memory back to the system.
std::size_t LiveHeapBytes() {
  // A weak symbol is null when the sanitizer runtime is not linked in.
  if (__sanitizer_get_current_allocated_bytes != nullptr) return __sanitizer_get_current_allocated_bytes();
  const struct mallinfo2 info = mallinfo2();
  // glibc's bytes in use in the main arena plus those in separately mapped blocks.
  return info.uordblks + info.hblkhd;
}

// About 1,000 terminals with 12 additional files each, after those of kThree,
// offered only inside the client network (about 2 MiB); terminal "b" has no
// configured version, so its local program is up to date as it is.
std::string LargeConfiguration() {
  std::string x = kThree.Xml();
  const std::string b = "<id>b</id><name>Beta</name><version>1.0.0.1</version>";
  // An empty version for "b" keeps its local program as it is, so launches fetch nothing for it.
  x.replace(x.find(b), b.size(), "<id>b</id><name>Beta</name><version></version>");
  std::string terminals;
  for (int t = 0; t < 1000; ++t) {
    const std::string id = "t" + std::to_string(1000 + t);
    terminals += "<terminal><id>" + id + "</id><name>Terminal " + id +
                 "</name><version>2.1.0.7</version><access_mode value=\"local\"/><exe_file><name>" + id +
                 ".exe</name><target_path>terminale\\" + id + "</target_path><source_path>" + id +
                 "</source_path></exe_file><icon_file><name>" + id + ".bmp</name><target_path>terminale\\" + id +
                 "</target_path><source_path>" + id + "</source_path></icon_file>";
    for (int f = 0; f < 12; ++f) {
      const std::string name = "plik" + std::to_string(10 + f) + ".dat";
      terminals += "<file><name>" + name + "</name><target_path>terminale\\" + id + "\\dane</target_path><source_path>" +
                   id + "</source_path><hash>" + id + "-" + name + "-01</hash></file>";
    }
    terminals += "</terminal>\n";
  }
  // The terminals go just before the closing root tag, found from the end.
  const std::string end = "</ruv_virad>";
  x.insert(x.rfind(end), terminals);
  return x;
}

// A user inside a client network keeps one launcher all day: every launch reloads
// the configuration, and what the launcher keeps does not grow from one launch to
// the next. From the 5th to the 30th launch with a 2 MiB configuration it grows by
// less than one parsed configuration, where keeping every document grew by one per
// launch.
TEST_F(MainFormTest, ThirtyLaunchesWithALargeConfigurationKeepNoMoreThanOne) {
  const std::string xml = LargeConfiguration();
  // 1800 KiB, well into the "about 2 MiB" the configuration is built to reach.
  ASSERT_GT(xml.size(), std::size_t{1800} << 10);
  server_.PutFile("ruv_virad_2.xml", xml);
  const fs::path program = root_ / "cwd" / "terminale" / "b" / "b.exe";
  fs::create_directories(program.parent_path());
  // "b"'s program is placed locally rather than served, and made executable for its owner.
  fs::copy_file(Env("RUV_RECORD_ARGS_PROGRAM"), program);
  fs::permissions(program, fs::perms::owner_all);
  const fs::path record = program.parent_path() / "ruv_record_args.txt";

  // What one parsed configuration keeps.
  std::size_t oneConfiguration = 0;
  {
    // Measured while the document is alive, so the difference is what one parse keeps.
    const std::size_t before = LiveHeapBytes();
    auto document = xml::TXMLDocument::Create();
    document->LoadFromText(xml);
    oneConfiguration = LiveHeapBytes() - before;
  }

  TScopedScriptedMessageBoxes boxes;
  TMainForm form;
  form.FormShow();
  ASSERT_EQ(form.Buttons().size(), 3u);
  // Set after the window is built. Inside the network each launch minimizes and the launcher
  // stays.
  SetAddresses({"10.1.2.3"});  // inside: a launch minimizes, and the launcher stays
  std::size_t atFifth = 0;
  std::size_t atLast = 0;
  // Each click reloads the configuration and starts "b".
  for (int launch = 1; launch <= 30; ++launch) {
    fs::remove(record);
    form.ButtonClick(form.Buttons()[1]);
    ASSERT_TRUE(form.isMinimized()) << "launch " << launch;
    ASSERT_FALSE(form.ZakonczenieZlecone()) << "launch " << launch;
    // The box's text is only read when the assertion fails, which means some box was shown.
    ASSERT_TRUE(boxes->Shown().empty()) << boxes->Shown()[0].text;
    QElapsedTimer t;
    t.start();
    while (!fs::exists(record) && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(fs::exists(record)) << "launch " << launch << " started no terminal";
    // Restored, so the next launch's minimize check tests that launch alone.
    form.setWindowState(Qt::WindowNoState);
    // The 5th launch is past warm-up. Free memory is trimmed before both readings so they compare
    // alike.
    if (launch == 5 || launch == 30) {
      ::malloc_trim(0);
      (launch == 5 ? atFifth : atLast) = LiveHeapBytes();
    }
  }
  const auto MiB = [](std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; };
  RecordProperty("one_configuration", MiB(oneConfiguration));
  RecordProperty("at_5th_launch", MiB(atFifth));
  RecordProperty("at_30th_launch", MiB(atLast));
  std::cout << "one parsed configuration: " << MiB(oneConfiguration) << "; live heap at the 5th launch "
            << MiB(atFifth) << ", at the 30th " << MiB(atLast) << "\n";
  // Confirms that one parsed document is large enough for growth per launch to stand out.
  EXPECT_GT(oneConfiguration, std::size_t{4} << 20);
  // Keeping one document per launch would add about 25 of them between the 5th and the 30th
  // launch.
  EXPECT_LT(atLast, atFifth + oneConfiguration) << "the launcher kept more with every launch";
}

TEST(ProgramName, OnlyRuvViradExeInAnyDirectoryPasses) {
  struct Case {
    const char* path;
    bool ok;
  };
  // Only the exact lowercase name ruv_virad.exe passes, in any directory, a relative one included.
  const Case cases[] = {{"/opt/ruv/ruv_virad.exe", true}, {"/tmp/x y/ruv_virad.exe", true},
                        {"ruv_virad.exe", true},          {"/opt/RUV_VIRAD.EXE", false},
                        {"/opt/Ruv_virad.exe", false},    {"/opt/ruv_virad", false},
                        {"/opt/ruv_virad.exe.bak", false}, {"/opt/ruv_virad.exe/ruv", false}};
  for (const Case& c : cases) {
    const auto message = KomunikatNieprawidlowejNazwy(c.path);
    EXPECT_EQ(!message.has_value(), c.ok) << c.path;
    if (message) {
      // The two parts of the message are joined by CR alone.
      EXPECT_EQ(*message, std::string("Nazwa pliku wykonywalnego nie jest prawidłowa: ") + c.path +
                              "\rProszę zmienić nazwę na domyślną (ruv_virad.exe) i uruchomić program jeszcze raz.");
    }
  }
  // The title is the file's name without directory and extension, in its own case.
  EXPECT_EQ(TytulAplikacji("/opt/ruv/ruv_virad.exe"), "ruv_virad");
  EXPECT_EQ(TytulAplikacji("/opt/RUV_VIRAD.EXE"), "RUV_VIRAD");
  EXPECT_EQ(TytulAplikacji("/opt/ruv_virad"), "ruv_virad");
}

}  // namespace
}  // namespace ruv
