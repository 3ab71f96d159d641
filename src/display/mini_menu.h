#pragma once
// Around the mini window: its "Mini window" submenu of the tray menu, the
// move to a corner, and the snap to the screen's edges after a drag.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "companion/companion_geometry.h"
#include "platform/shell.h"

namespace qs::display {

// The submenu, its check marks as the stored settings say.
Result<MenuEntry> build_mini_menu(Shell& app);
// The show/hide label and the three marks in line with the window and the
// settings.
void refresh_mini_menu(Shell& app);
void handle_mini_menu(Shell& app, const std::string& id);
Status move_mini_to_corner(Shell& app, std::string_view code);

// The point the window snaps to: the left (else right) edge of the nearest
// work area when within reach of its target, the top (else bottom) the same.
std::pair<int, int> snap_to_work_area(int x, int y, int w, int h, const std::vector<assistant::WorkArea>& areas,
                                      int reach, int margin);
// Counts a move of the mini window and checks its snap 300 ms later; only
// the check of the latest move acts.
void mini_moved(Shell& app);
std::uint64_t mini_move_count_for_tests();
void snap_after_move(Shell& app, std::uint64_t move);

}  // namespace qs::display
