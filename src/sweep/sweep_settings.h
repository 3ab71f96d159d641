#pragma once
// "sweep.json" in the data folder: one settings object shared by the
// automatic sweep (to, above, keep, enabled) and the shop's open-now check
// (manual, hours, closed_note). Every writer changes only its own members
// under one lock and writes the whole object back; members nobody here
// knows stay as they are.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::sweep {

inline constexpr std::string_view kSaveFailedPrefix = "저장하지 못했습니다: ";
inline constexpr std::string_view kUnknownStateText = "알 수 없는 상태입니다.";
inline constexpr std::string_view kNotTakingOrdersText = "지금은 주문을 받지 않습니다";
inline constexpr std::string_view kDayOffText = "오늘은 쉽니다";
inline constexpr std::string_view kOutsideHoursText = "지금은 영업 시간이 아닙니다";

std::filesystem::path sweep_settings_path();

// The file's JSON value; missing, unreadable or not JSON: {}.
Json load_sweep_config();

// One read-modify-write of the file under its lock: `change` gets the value
// read (a missing file or one that is not JSON reads as {}) and the result
// is written back indented. A file that is not JSON is first moved aside as
// "sweep.json.bad-<unix seconds>"; one that exists but cannot be read is
// never replaced. Answers the value written.
Result<Json> update_sweep_config(const std::function<void(Json&)>& change);

// `hours` stored unchanged and `closed_note`, when the file holds an object.
Status hours_save(const Json& hours, std::string_view closed_note);
// "open", "closed" or "auto" (stored as the empty text); nothing else.
Status set_manual(std::string_view state);

// Whether the shop is open at the caller's minute of its day number: set
// by hand (`manual` true, `why` only when closed), no hours for the day
// (`why` ""), the day off, or by the day's hours (`from`, `to`).
struct OpenNow {
  bool open = false;
  std::optional<std::string> why;
  std::optional<bool> manual;
  std::optional<std::int64_t> from;
  std::optional<std::int64_t> to;
};
const RecordForm<OpenNow>& record_form(Tag<OpenNow>);
OpenNow is_open(std::int64_t now_minutes, std::uint64_t weekday);

// Passes move nothing while the clock is before this Unix time (memory
// only, 0 at start; a past time lifts the hold).
void sweep_hold(std::int64_t until_unix);
std::int64_t sweep_hold_until();

}  // namespace qs::sweep
