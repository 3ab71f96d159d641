#pragma once
// The standby screen ("standby"): a full-screen, read-only window of the
// shop's figures while the computer is left alone. Entering it locks the
// application; leaving it brings back the display mode in force and leaves
// the lock on.
//
// The standby refresh is the one place that pushes a fresh snapshot to the
// standby window and to the locked main window, and writes the tray's title
// and its three summary lines.
#include <cstdint>
#include <optional>
#include <string>

#include "base/record.h"
#include "base/result.h"
#include "display/mini_snapshot.h"
#include "platform/shell.h"

namespace qs::display {

inline constexpr std::string_view kStandbyTitleEn = "Quillstone standby";
inline constexpr std::string_view kStandbyTitleKo = "퀼스톤 대기화면";
inline constexpr std::string_view kMaskText = "••••";

struct StandbySettings {
  std::uint8_t dim_from = 22;
  std::uint8_t dim_to = 7;
  bool shift = true;
  std::string locale = "ko";
};
const RecordForm<StandbySettings>& record_form(Tag<StandbySettings>);

struct StandbyState {
  MiniSnapshot snapshot;
  StandbySettings settings;
};
const RecordForm<StandbyState>& record_form(Tag<StandbyState>);
StandbyState standby_state(Shell& app);

// The lock's own precondition first (a refusal text ends it), then the
// window. Blocks on the node while the application is unlocked.
Status enter_standby(Shell& app);
// Locks the application and opens (or focuses) the window.
Status open_standby_window(Shell& app);
Status leave_standby(Shell& app);
// The tray's way in: a refusal brings up the main window and tells it.
void standby_from_tray(Shell& app);
void standby_refresh(Shell& app);

// The tray's summary lines for a snapshot.
struct TraySummary {
  std::string status;
  std::string balance;
  std::string alerts;
  // None: no title.
  std::optional<std::string> title;
};
TraySummary tray_summary(const MiniSnapshot& snap, std::string_view tray_text, bool en);
// An amount text cut to two decimals, trailing zeros dropped ("1,234.5678"
// gives "1,234.56", "0.004" gives "0").
std::string short_amount(std::string_view amount);

}  // namespace qs::display
