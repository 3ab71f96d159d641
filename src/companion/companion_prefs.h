#pragma once
// The companion's preferences file ("tavik-companion.json"), the window
// style they give, the tray menu's words and the tray pictures.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "companion/companion_records.h"

namespace qs::assistant {

// The companion's one failure text.
inline constexpr std::string_view kCompanionFailed = "타빅 창 설정을 적용하지 못했어요.";
inline constexpr std::string_view kCompanionFile = "tavik-companion.json";
// Files of this size or more are not parsed.
inline constexpr std::size_t kCompanionFileLimit = 2048;
inline constexpr std::string_view kSimpleWindowNotice = "이 환경에서는 일반 작은 창을 사용해요. 창틀로 옮길 수 있어요.";

// The three shortcuts a save accepts, in this order.
inline constexpr std::string_view kCompanionShortcuts[] = {"Alt+Space", "Alt+Shift+Space", "Control+Shift+Space"};

// The data home's preferences; the defaults when the file is missing,
// unreadable, 2048 bytes or longer, not a Settings or out of range. Never
// rewrites the file.
Settings companion_settings_load();
// The compact record through the one atomic writer; any failure is
// kCompanionFailed and leaves the old file.
Status companion_settings_save(const Settings& settings);
bool companion_settings_saved();

// The window style: the normal floating window or the framed simple one.
struct Platform {
  bool transparent = true;
  bool decorated = false;
  bool top = true;
  bool movable = true;
  std::string notice;
};
const RecordForm<Platform>& record_form(Tag<Platform>);
Platform companion_platform(bool simple_window);

// The tray menu's texts: 0 call, 1 main window, 2 greeting, 3 start at
// login, 4 quit, 5 tooltip and window title. "ko", "ja", "zh", else English.
std::string_view companion_menu_text(int row, std::string_view locale);

// 32 x 32 RGBA pictures of the tray: the plain companion and the one with
// the red notice dot in its top-right corner.
std::vector<std::uint8_t> companion_icon_rgba();
std::vector<std::uint8_t> companion_notice_icon_rgba();

}  // namespace qs::assistant
