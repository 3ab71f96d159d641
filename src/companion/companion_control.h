#pragma once
// The bodies of the companion's commands: its page and the assistant pages
// of the main window steer the companion window through them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "base/result.h"
#include "companion/companion_prefs.h"
#include "companion/companion_records.h"
#include "platform/shell.h"

namespace qs::assistant {

inline constexpr std::string_view kMoveByFrameText = "창틀로 타빅를 옮겨 주세요.";
inline constexpr std::string_view kShortcutNotice =
    "전역 단축키는 공식 플러그인 설치가 필요해요. 지금은 메뉴바·트레이로 불러 주세요.";

struct CompanionState {
  Platform platform;
  Settings settings;
  std::vector<std::string> shortcuts;
  bool visible = false;
  bool saved = false;
  bool bubble = false;
  Layout layout;
  std::string message;
  bool shortcut_active = false;
  std::string shortcut_notice;
};
const RecordForm<CompanionState>& record_form(Tag<CompanionState>);

struct CompanionPoint {
  std::int32_t x = 0, y = 0;
};
const RecordForm<CompanionPoint>& record_form(Tag<CompanionPoint>);

struct CursorPoint {
  double x = 0, y = 0;
};
const RecordForm<CursorPoint>& record_form(Tag<CursorPoint>);

struct PlaceBounds {
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
};
const RecordForm<PlaceBounds>& record_form(Tag<PlaceBounds>);

struct CompanionSample {
  std::int32_t x = 0, y = 0;
  double scale = 1.0;
  std::optional<CursorPoint> cursor;
  std::optional<PlaceBounds> bounds;
};
const RecordForm<CompanionSample>& record_form(Tag<CompanionSample>);

CompanionState companion_settings_state(Shell& app);
// Saves the page's record (the core's own counters and position kept),
// relabels the tray menu and the window, folds the bubble and shows or
// hides the companion.
Status companion_save(Shell& app, Settings value);
Result<CompanionPoint> companion_move(Shell& app, std::int32_t x, std::int32_t y, bool save);
Status companion_bubble(Shell& app, bool open, std::optional<double> height);
Result<CompanionSample> companion_sample(Shell& app);
Status companion_signal(Shell& app, const std::string& kind);
Status companion_dismiss(Shell& app, bool today, std::int64_t now);
Status companion_click(Shell& app);
// 「큰 화면에서 묻기」: the main window brought forward (made when there is
// none) and told to open Tavik's question; the companion put away.
Status companion_ask_in_main(Shell& app);
void companion_hold(Shell& app, bool hold);
Status companion_show(Shell& app, bool visible);

}  // namespace qs::assistant
