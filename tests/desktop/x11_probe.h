#pragma once
// What the X server and the window manager say about a window, read with
// Xlib, and requests sent to the window manager as a pager would.
#include <optional>
#include <string>
#include <vector>

namespace qs::test {

struct XWindowFacts {
  std::vector<std::string> net_wm_state;  // atom names
  std::string net_wm_name;
  std::optional<bool> decorated;          // from _MOTIF_WM_HINTS; none when unset
  int depth = 0;                          // of the window's visual
  std::optional<int> min_width, min_height;
  std::optional<std::pair<int, int>> icon_size;  // the first picture of _NET_WM_ICON
  bool skip_taskbar() const;
  bool above() const;
};

struct ShapeRect {
  int x = 0, y = 0, width = 0, height = 0;
};

class XProbe {
 public:
  XProbe();
  ~XProbe();
  XProbe(const XProbe&) = delete;
  XProbe& operator=(const XProbe&) = delete;
  bool ok() const { return display_ != nullptr; }

  XWindowFacts facts(unsigned long window);
  // The input shape of the window as rectangles in its own coordinates;
  // none when the server has no shape extension.
  std::optional<std::vector<ShapeRect>> input_shape(unsigned long window);
  // Asks the window manager to close the window (_NET_CLOSE_WINDOW).
  void close(unsigned long window);
  // The windows the window manager manages (_NET_CLIENT_LIST).
  std::vector<unsigned long> client_windows();
  // Moves the pointer to a point of the screen.
  void warp_pointer(int x, int y);
  // A click of the first button at a point of the window (its own
  // coordinates), as the owner's would be, through XTest; false when the
  // server has no XTest.
  bool click(unsigned long window, int x, int y);
  // The frame window the window manager put around it (or itself).
  unsigned long frame_of(unsigned long window);

 private:
  XWindowFacts facts_unguarded(unsigned long window);
  std::optional<std::vector<ShapeRect>> input_shape_unguarded(unsigned long window);
  unsigned long frame_of_unguarded(unsigned long window);
  void* display_ = nullptr;  // Display*
};

}  // namespace qs::test
