#include "ruv/platform/WorkArea.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ruv::x11 {
namespace {

// A rectangle by its edges, the right and bottom ones outside it; wide enough
// that no sum of 32-bit values overflows.
struct Edges {
  std::int64_t left, top, right, bottom;
  bool Empty() const { return right <= left || bottom <= top; }
};

Edges EdgesOf(const Rect& r) { return {r.x, r.y, std::int64_t{r.x} + r.width, std::int64_t{r.y} + r.height}; }

Rect RectOf(const Edges& e) {
  return {static_cast<int>(e.left), static_cast<int>(e.top), static_cast<int>(e.right - e.left),
          static_cast<int>(e.bottom - e.top)};
}

// Whether the stretch [first, last] of an edge overlaps [begin, end).
bool Overlaps(std::int64_t first, std::int64_t last, std::int64_t begin, std::int64_t end) {
  return first <= last && first < end && last >= begin;
}

}  // namespace

Rect WorkAreaOfMonitor(const Rect& monitor, int rootWidth, int rootHeight, const std::vector<Strut>& struts,
                       const std::optional<Rect>& managerWorkArea) {
  const Edges m = EdgesOf(monitor);
  if (m.Empty()) return monitor;
  Edges area = m;
  for (const Strut& s : struts) {
    if (s.left > 0 && Overlaps(s.leftStartY, s.leftEndY, m.top, m.bottom) && s.left > m.left && s.left < m.right)
      area.left = std::max(area.left, s.left);
    const std::int64_t right = std::int64_t{rootWidth} - s.right;
    if (s.right > 0 && Overlaps(s.rightStartY, s.rightEndY, m.top, m.bottom) && right > m.left && right < m.right)
      area.right = std::min(area.right, right);
    if (s.top > 0 && Overlaps(s.topStartX, s.topEndX, m.left, m.right) && s.top > m.top && s.top < m.bottom)
      area.top = std::max(area.top, s.top);
    const std::int64_t bottom = std::int64_t{rootHeight} - s.bottom;
    if (s.bottom > 0 && Overlaps(s.bottomStartX, s.bottomEndX, m.left, m.right) && bottom > m.top &&
        bottom < m.bottom)
      area.bottom = std::min(area.bottom, bottom);
  }
  // Panels on opposite edges that leave nothing between them: the monitor is
  // all there is to place a window on.
  if (area.Empty()) area = m;
  if (managerWorkArea) {
    const Edges w = EdgesOf(*managerWorkArea);
    const Edges cut{std::max(area.left, w.left), std::max(area.top, w.top), std::min(area.right, w.right),
                    std::min(area.bottom, w.bottom)};
    if (!w.Empty() && !cut.Empty()) area = cut;
  }
  return RectOf(area);
}

namespace {

xcb_atom_t Atom(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookie, nullptr);
  const xcb_atom_t atom = r != nullptr ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return atom;
}

xcb_intern_atom_cookie_t AskAtom(xcb_connection_t* c, const char* name) {
  // Only if it exists: an atom no client has made is on no window.
  return xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name);
}

// An error of a request whose reply is read: a window gone meanwhile is no
// fault, and the error is taken here rather than left among the connection's
// events, where its other user (the toolkit) would report it.
struct Error {
  Error() = default;
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  ~Error() { std::free(error); }
  xcb_generic_error_t* error = nullptr;
};

// The 32-bit values of a property of the given type, as far as they were asked for.
std::vector<std::uint32_t> Values(xcb_connection_t* c, xcb_get_property_cookie_t cookie, xcb_atom_t type) {
  std::vector<std::uint32_t> out;
  Error error;
  xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, &error.error);
  if (r != nullptr && r->type == type && r->format == 32) {
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    out.assign(v, v + xcb_get_property_value_length(r) / 4);
  }
  std::free(r);
  return out;
}

xcb_get_property_cookie_t AskValues(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                                    std::uint32_t count) {
  return xcb_get_property(c, 0, w, property, type, 0, count);
}

// How many entries of the window manager's client list are read.
constexpr std::uint32_t kMaxListedClients = 1 << 16;
// _NET_WORKAREA holds four values per desktop; desktops beyond these are not read.
constexpr std::uint32_t kMaxDesktops = 1024;

}  // namespace

Rect MonitorWorkArea(xcb_connection_t* c, std::uint32_t window, const Rect& monitor) {
  if (c == nullptr || xcb_connection_has_error(c)) return monitor;
  const xcb_intern_atom_cookie_t askPartial = AskAtom(c, "_NET_WM_STRUT_PARTIAL");
  const xcb_intern_atom_cookie_t askStrut = AskAtom(c, "_NET_WM_STRUT");
  const xcb_intern_atom_cookie_t askClients = AskAtom(c, "_NET_CLIENT_LIST");
  const xcb_intern_atom_cookie_t askWorkArea = AskAtom(c, "_NET_WORKAREA");
  const xcb_intern_atom_cookie_t askDesktop = AskAtom(c, "_NET_CURRENT_DESKTOP");
  xcb_window_t root = XCB_NONE;
  if (window != 0) {
    Error error;
    if (xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), &error.error)) {
      root = g->root;
      std::free(g);
    }
  } else {
    const xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    if (it.rem > 0) root = it.data->root;
  }
  const xcb_atom_t partial = Atom(c, askPartial);
  const xcb_atom_t strut = Atom(c, askStrut);
  const xcb_atom_t clients = Atom(c, askClients);
  const xcb_atom_t workArea = Atom(c, askWorkArea);
  const xcb_atom_t desktop = Atom(c, askDesktop);
  if (root == XCB_NONE) return monitor;

  // The root's size now, which RandR may have changed since the connection was made.
  const xcb_get_geometry_cookie_t askRoot = xcb_get_geometry(c, root);
  const xcb_query_tree_cookie_t askTree = xcb_query_tree(c, root);
  xcb_get_property_cookie_t askList{}, askArea{}, askCurrent{};
  if (clients != XCB_ATOM_NONE) askList = AskValues(c, root, clients, XCB_ATOM_WINDOW, kMaxListedClients);
  if (workArea != XCB_ATOM_NONE) askArea = AskValues(c, root, workArea, XCB_ATOM_CARDINAL, 4 * kMaxDesktops);
  if (desktop != XCB_ATOM_NONE) askCurrent = AskValues(c, root, desktop, XCB_ATOM_CARDINAL, 1);

  int rootWidth = 0, rootHeight = 0;
  Error rootError, treeError;
  if (xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, askRoot, &rootError.error)) {
    rootWidth = g->width;
    rootHeight = g->height;
    std::free(g);
  }
  std::vector<xcb_window_t> windows;
  if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, askTree, &treeError.error)) {
    const xcb_window_t* children = xcb_query_tree_children(tree);
    windows.assign(children, children + xcb_query_tree_children_length(tree));
    std::free(tree);
  }
  if (clients != XCB_ATOM_NONE) {
    const std::vector<std::uint32_t> listed = Values(c, askList, XCB_ATOM_WINDOW);
    windows.insert(windows.end(), listed.begin(), listed.end());
  }
  std::sort(windows.begin(), windows.end());
  windows.erase(std::unique(windows.begin(), windows.end()), windows.end());

  std::optional<Rect> managerArea;
  if (workArea == XCB_ATOM_NONE && desktop != XCB_ATOM_NONE) {
    // Asked for with the rest; its answer is not needed without an area to pick from.
    xcb_discard_reply(c, askCurrent.sequence);
  }
  if (workArea != XCB_ATOM_NONE) {
    const std::vector<std::uint32_t> areas = Values(c, askArea, XCB_ATOM_CARDINAL);
    std::size_t current = 0;
    if (desktop != XCB_ATOM_NONE) {
      const std::vector<std::uint32_t> d = Values(c, askCurrent, XCB_ATOM_CARDINAL);
      if (!d.empty() && (std::size_t{d[0]} + 1) * 4 <= areas.size()) current = d[0];
    }
    if (areas.size() >= (current + 1) * 4) {
      const std::uint32_t* a = &areas[current * 4];
      // Sizes beyond X's 16-bit coordinates are no area at all.
      if (a[0] <= 0x7FFF && a[1] <= 0x7FFF && a[2] <= 0xFFFF && a[3] <= 0xFFFF)
        managerArea = Rect{static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[2]),
                           static_cast<int>(a[3])};
    }
  }

  // Every window's struts and map state are asked for before any answer is read.
  struct Asked {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t partial, strut;
  };
  std::vector<Asked> asked;
  asked.reserve(windows.size());
  for (const xcb_window_t w : windows) {
    Asked a{};
    a.attributes = xcb_get_window_attributes(c, w);
    if (partial != XCB_ATOM_NONE) a.partial = AskValues(c, w, partial, XCB_ATOM_CARDINAL, 12);
    if (strut != XCB_ATOM_NONE) a.strut = AskValues(c, w, strut, XCB_ATOM_CARDINAL, 4);
    asked.push_back(a);
  }
  std::vector<Strut> struts;
  for (const Asked& a : asked) {
    Error error;
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(c, a.attributes, &error.error);
    const bool mapped = attributes != nullptr && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(attributes);
    const std::vector<std::uint32_t> p =
        partial != XCB_ATOM_NONE ? Values(c, a.partial, XCB_ATOM_CARDINAL) : std::vector<std::uint32_t>{};
    const std::vector<std::uint32_t> s =
        strut != XCB_ATOM_NONE ? Values(c, a.strut, XCB_ATOM_CARDINAL) : std::vector<std::uint32_t>{};
    if (!mapped) continue;
    if (p.size() == 12) {
      struts.push_back({p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11]});
    } else if (s.size() == 4) {
      const std::int64_t lastX = std::int64_t{rootWidth} - 1, lastY = std::int64_t{rootHeight} - 1;
      struts.push_back({s[0], s[1], s[2], s[3], 0, lastY, 0, lastY, 0, lastX, 0, lastX});
    }
  }
  if (rootWidth == 0 || rootHeight == 0) return monitor;
  return WorkAreaOfMonitor(monitor, rootWidth, rootHeight, struts, managerArea);
}

}  // namespace ruv::x11
