/*
 * Places launcher windows: MainWindowFor picks the window to follow, WorkArea reads its monitor's
 * work area from the X server, or takes Qt's available geometry when there is no X connection, and
 * converts it to the screen's coordinates, and PlaceWithMainWindow centres the window through
 * CentreInArea, which clamps it with KeepInArea.
 */
#include "ruv/launcher/WindowPlacement.h"

#include "ruv/platform/WorkArea.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace ruv {

QPoint KeepInArea(const QRect& frame, const QRect& area) {
  if (!area.isValid()) return frame.topLeft();
  // Sizes of windows and screens are far from int's range, so the sums do not overflow.
  const int x = std::min(frame.x(), area.x() + area.width() - frame.width());
  const int y = std::min(frame.y(), area.y() + area.height() - frame.height());
  return {std::max(x, area.x()), std::max(y, area.y())};
}

void CentreInArea(QWidget& window, QPoint centre, const QRect& area) {
  const QRect frame = window.frameGeometry();
  const QRect wanted(centre - QPoint(frame.width() / 2, frame.height() / 2), frame.size());
  window.move(KeepInArea(wanted, area));
}

QRect WorkArea(QScreen& screen, const QWidget* window) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (connection == nullptr) return screen.availableGeometry();
  // Qt gives a screen its monitor's top-left corner in the server's pixels and its
  // size divided by the scale factor; the X server's rectangles are in its pixels.
  const QRect logical = screen.geometry();
  // A ratio that is not positive counts as 1, so the divisions below never divide by zero.
  const double scale = screen.devicePixelRatio() > 0 ? screen.devicePixelRatio() : 1.0;
  const x11::Rect monitor{logical.x(), logical.y(), static_cast<int>(std::lround(logical.width() * scale)),
                          static_cast<int>(std::lround(logical.height() * scale))};
  const std::uint32_t id = window ? static_cast<std::uint32_t>(window->internalWinId()) : 0;
  const x11::Rect area = x11::MonitorWorkArea(connection, id, monitor);
  // Back to the screen's coordinates, rounded inwards.
  const auto inwards = [&](int native, int origin, bool low) {
    // Left and top edges round up and right and bottom edges round down, so the result never
    // reaches past the native area: at scale 2, a left edge of 3 becomes 2 and a right edge of 201
    // becomes 100.
    const double at = (native - origin) / scale;
    return origin + static_cast<int>(low ? std::ceil(at) : std::floor(at));
  };
  const int left = inwards(area.x, logical.x(), true);
  const int top = inwards(area.y, logical.y(), true);
  const int right = inwards(area.x + area.width, logical.x(), false);
  const int bottom = inwards(area.y + area.height, logical.y(), false);
  // A QRect built from two points includes both, hence the minus one on the exclusive right and
  // bottom edges.
  return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

QWidget* MainWindowFor(const QWidget* except) {
  QWidget* main = QApplication::activeWindow();
  // The active window may be the window being placed, so it is skipped for a visible top-level
  // one.
  if (main != except && main != nullptr) return main;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != except && w->isVisible() && !w->isMinimized()) return w;
  return nullptr;
}

void PlaceWithMainWindow(QWidget& window, bool onMainWindow) {
  QWidget* main = MainWindowFor(&window);
  QScreen* screen = main && main->screen() ? main->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  window.setScreen(screen);
  const QRect area = WorkArea(*screen, main ? main : &window);
  CentreInArea(window, onMainWindow && main ? main->frameGeometry().center() : area.center(), area);
}

}  // namespace ruv
