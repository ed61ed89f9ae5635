#pragma once
// Where the launcher's windows go on the screen, and how narrow a window with a
// caption may be.
//
// A window is placed by its frame, the window with the border and caption the
// window manager adds: its top-left corner is what a move sets. Until the manager
// has taken the window, its frame is not known and is taken as the window itself.

#include <QPoint>
#include <QRect>

class QScreen;
class QWidget;

namespace ruv {

// The narrowest main window: a window this wide, frame or none, keeps its caption
// and its close button in the title bar usable (the smallest captioned window of a
// desktop is about that wide with its frame).
inline constexpr int kNajmniejszaSzerokoscOkna = 136;
// The narrowest message box: a short caption such as "Błąd" shows beside the title
// bar's buttons.
inline constexpr int kNajmniejszaSzerokoscSkrzynki = 200;

// Where a frame wanted at `frame` goes so that it keeps to `area`: moved left and up
// as far as it reaches past the area's right and bottom edges, then right and down
// until its top-left corner lies in the area. A frame larger than the area thus has
// its top-left corner on the area's left or top edge and reaches past the right or
// bottom one, so its caption stays on screen. An empty area moves nothing.
QPoint KeepInArea(const QRect& frame, const QRect& area);

// Moves the top-level `window` so that its frame is centred on `centre`, kept to
// `area` as KeepInArea does.
void CentreInArea(QWidget& window, QPoint centre, const QRect& area);

// The work area of screen: the monitor less what the desktop's panels reserve on
// it, within the area the window manager keeps clear (see ruv/platform/WorkArea.h),
// read from the X server the application is connected to, in the screen's
// coordinates. window, where given and already made, names the X screen; else the
// display's first. Without a connection to an X server (the offscreen platform of
// the tests), the screen's available geometry.
QRect WorkArea(QScreen& screen, const QWidget* window = nullptr);

// The launcher's main window for a window that goes with it: the active window,
// else the first visible top-level window that is not minimized, never `except`;
// nullptr when there is none.
QWidget* MainWindowFor(const QWidget* except);

// Puts the top-level `window`, before it is shown, on the screen of the launcher's
// main window (the primary screen when there is none), centred on the main window
// when `onMainWindow` and there is one, else on that screen's work area, and kept
// to that work area.
void PlaceWithMainWindow(QWidget& window, bool onMainWindow);

}  // namespace ruv
