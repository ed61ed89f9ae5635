#pragma once
// The work area of a monitor: the part of it that the desktop's panels leave to
// windows. Panels (dock windows) reserve space along the edges of the root
// window with _NET_WM_STRUT_PARTIAL, or _NET_WM_STRUT for a whole edge; window
// managers that keep one publish the area left over as _NET_WORKAREA, one
// rectangle for all monitors together. Neither tells alone what is left on one
// monitor of several: the struts say which monitor a panel is on, the
// manager's area says what it keeps clear besides.
//
// Every coordinate is in the X server's pixels, on the root window.

#include <cstdint>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace ruv::x11 {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// The space one window reserves: its _NET_WM_STRUT_PARTIAL, the widths along
// the root's left, right, top and bottom edges and the stretch of each edge
// they cover (first and last pixel). A _NET_WM_STRUT covers whole edges.
struct Strut {
  std::int64_t left = 0, right = 0, top = 0, bottom = 0;
  std::int64_t leftStartY = 0, leftEndY = 0, rightStartY = 0, rightEndY = 0;
  std::int64_t topStartX = 0, topEndX = 0, bottomStartX = 0, bottomEndX = 0;
};

// What the work area of monitor is, on a root window rootWidth x rootHeight,
// with the struts of the desktop's panels and the window manager's work area
// (none when it publishes none):
// - a strut counts for the monitor when the stretch it covers overlaps the
//   monitor and its inner edge lies inside the monitor; the monitor's edge then
//   moves to that inner edge. A strut that ends before the monitor begins is
//   another monitor's; one that reaches past the monitor's far side belongs
//   to a panel of a monitor beyond it, and counts neither.
// - the result is cut to the manager's work area where the two overlap; a
//   manager's area that misses the monitor altogether is not this monitor's
//   and is left aside.
// An empty monitor is returned as it is.
Rect WorkAreaOfMonitor(const Rect& monitor, int rootWidth, int rootHeight, const std::vector<Strut>& struts,
                       const std::optional<Rect>& managerWorkArea);

// The work area of monitor on the X screen that holds window (the
// connection's first screen for window 0), as WorkAreaOfMonitor tells it from
// what the server holds now: the struts of the mapped windows that the window
// manager lists in _NET_CLIENT_LIST and of the root's children, and
// _NET_WORKAREA for the current desktop (_NET_CURRENT_DESKTOP, else the
// first). The monitor itself when nothing is published or the connection
// fails. A few round trips, whatever the number of windows.
Rect MonitorWorkArea(xcb_connection_t* connection, std::uint32_t window, const Rect& monitor);

}  // namespace ruv::x11
