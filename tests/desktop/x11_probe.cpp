#include "x11_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <mutex>

#include "support/waiting.h"

namespace qs::test {

namespace {

// A window listed a moment ago may be gone by the time its properties are
// read: the server then answers BadWindow, and Xlib's default handler ends
// the whole test process (from within an exit that can hang on the threads
// still running). Errors on the probe's own connection, while it looks at a
// window, are dropped; any other connection's go to the handler before.
std::mutex g_looking_mu;
Display* g_looking = nullptr;
XErrorHandler g_before = nullptr;

int drop_the_lookers_errors(Display* d, XErrorEvent* e) {
  if (d == g_looking) return 0;
  return g_before ? g_before(d, e) : 0;
}

// Runs `look` with the probe's errors dropped; what it read of a gone
// window is left empty.
template <class Look>
auto looking_at(Display* d, Look&& look) {
  std::lock_guard lock(g_looking_mu);
  g_looking = d;
  g_before = XSetErrorHandler(drop_the_lookers_errors);
  auto seen = look();
  XSync(d, False);
  XSetErrorHandler(g_before);
  g_looking = nullptr;
  return seen;
}

}  // namespace

bool XWindowFacts::skip_taskbar() const {
  return std::find(net_wm_state.begin(), net_wm_state.end(), "_NET_WM_STATE_SKIP_TASKBAR") != net_wm_state.end();
}

bool XWindowFacts::above() const {
  return std::find(net_wm_state.begin(), net_wm_state.end(), "_NET_WM_STATE_ABOVE") != net_wm_state.end();
}

XProbe::XProbe() : display_(XOpenDisplay(nullptr)) {}

#define display_ static_cast<Display*>(display_)

XProbe::~XProbe() {
  if (display_) XCloseDisplay(display_);
}

XWindowFacts XProbe::facts(unsigned long window) {
  return looking_at(display_, [&] { return facts_unguarded(window); });
}

XWindowFacts XProbe::facts_unguarded(unsigned long window) {
  XWindowFacts f;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                         &type, &format, &items, &after, &data) == Success &&
      data) {
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < items; ++i) {
      char* name = XGetAtomName(display_, atoms[i]);
      f.net_wm_state.emplace_back(name);
      XFree(name);
    }
  }
  if (data) XFree(data);
  data = nullptr;
  if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(display_, "UTF8_STRING", False), &type, &format, &items, &after, &data) == Success &&
      data)
    f.net_wm_name.assign(reinterpret_cast<char*>(data), items);
  if (data) XFree(data);
  data = nullptr;
  const Atom motif = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
  if (XGetWindowProperty(display_, window, motif, 0, 5, False, motif, &type, &format, &items, &after, &data) ==
          Success &&
      data && items >= 3) {
    auto* hints = reinterpret_cast<long*>(data);
    // flags bit 1: the decorations field counts.
    if (hints[0] & 2) f.decorated = hints[2] != 0;
  }
  if (data) XFree(data);
  data = nullptr;
  if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_ICON", False), 0, 2, False, XA_CARDINAL,
                         &type, &format, &items, &after, &data) == Success &&
      data && items == 2) {
    auto* dims = reinterpret_cast<long*>(data);
    f.icon_size = std::make_pair(static_cast<int>(dims[0]), static_cast<int>(dims[1]));
  }
  if (data) XFree(data);
  XWindowAttributes attrs{};
  if (XGetWindowAttributes(display_, window, &attrs)) f.depth = attrs.depth;
  XSizeHints hints{};
  long supplied = 0;
  if (XGetWMNormalHints(display_, window, &hints, &supplied) && (hints.flags & PMinSize)) {
    f.min_width = hints.min_width;
    f.min_height = hints.min_height;
  }
  return f;
}

std::optional<std::vector<ShapeRect>> XProbe::input_shape(unsigned long window) {
  return looking_at(display_, [&] { return input_shape_unguarded(window); });
}

std::optional<std::vector<ShapeRect>> XProbe::input_shape_unguarded(unsigned long window) {
  int event_base = 0, error_base = 0;
  if (!XShapeQueryExtension(display_, &event_base, &error_base)) return std::nullopt;
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(display_, window, ShapeInput, &count, &ordering);
  std::vector<ShapeRect> out;
  for (int i = 0; i < count; ++i) out.push_back(ShapeRect{rects[i].x, rects[i].y, rects[i].width, rects[i].height});
  if (rects) XFree(rects);
  return out;
}

void XProbe::close(unsigned long window) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(display_, "_NET_CLOSE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = CurrentTime;
  ev.xclient.data.l[1] = 2;  // a pager, as the user's own action
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(display_);
}

std::vector<unsigned long> XProbe::client_windows() {
  std::vector<unsigned long> out;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_CLIENT_LIST", False), 0,
                         1024, False, XA_WINDOW, &type, &format, &items, &after, &data) == Success &&
      data) {
    auto* w = reinterpret_cast<Window*>(data);
    out.assign(w, w + items);
  }
  if (data) XFree(data);
  return out;
}

void XProbe::warp_pointer(int x, int y) {
  XWarpPointer(display_, 0, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
  XFlush(display_);
}

bool XProbe::click(unsigned long window, int x, int y) {
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) return false;
  int at_x = 0, at_y = 0;
  Window child = 0;
  const bool placed = looking_at(display_, [&] {
    return XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &at_x, &at_y, &child) != 0;
  });
  if (!placed) return false;
  XTestFakeMotionEvent(display_, -1, at_x, at_y, CurrentTime);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XSync(display_, False);
  return true;
}

unsigned long XProbe::frame_of(unsigned long window) {
  return looking_at(display_, [&] { return frame_of_unguarded(window); });
}

unsigned long XProbe::frame_of_unguarded(unsigned long window) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  unsigned long current = window;
  for (;;) {
    if (!XQueryTree(display_, current, &root, &parent, &children, &n)) return current;
    if (children) XFree(children);
    if (parent == root || parent == 0) return current;
    current = parent;
  }
}

#undef display_

bool wait_for_window_manager() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  bool found = eventually(
      [&] {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool ok = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format,
                                           &items, &after, &data) == Success &&
                        items == 1;
        if (data) XFree(data);
        return ok;
      },
      std::chrono::seconds(10));
  XCloseDisplay(d);
  return found;
}

}  // namespace qs::test

// Xlib's macros would collide with the program's names in the files that
// the unity build puts after this one.
#undef Status
#undef Bool
#undef None
#undef Success
#undef Always
