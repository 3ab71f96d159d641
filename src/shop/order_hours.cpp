/*
 * Works out whether a shop takes orders at a given moment and words the answer for the customer. A
 * manual closure wins over everything, and a profile without hours counts as open. Otherwise the
 * moment is turned into a local weekday and minute, then tested against the tail of yesterday's
 * hours, today's hours and finally the next days that have any. Times are minutes since midnight,
 * and a closing time at or before the opening time runs into the next day.
 */
#include "shop/order_hours.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "base/record_write.h"
#include "base/text.h"
#include "records/json_members.h"

namespace qs::shop {

namespace {

constexpr std::string_view kNotTakingOrders = "지금은 주문을 받지 않습니다";
constexpr std::string_view kAroundTheClock = "24시간 주문을 받습니다";
constexpr std::string_view kUntilMidnight = "오늘 24:00에 닫습니다";
constexpr std::string_view kNoHoursSet = "영업시간이 정해져 있지 않습니다";
// Sunday is 0 here, in the keys of the hours object and in the weekday computed below; the three
// must agree.
constexpr const char* kWeekdayNames[7] = {"일", "월", "화", "수", "목", "금", "토"};
constexpr const char* kWeekdayCodes[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

std::optional<std::int64_t> clock_number(std::string_view s) {
  s = trim_unicode_ws(s);
  const bool plus = !s.empty() && s.front() == '+';
  if (plus) s.remove_prefix(1);
  // from_chars accepts a minus but no plus, so the plus is removed by hand. A second sign after it
  // is refused here, or "+-5" would be read as -5.
  if (s.empty() || (plus && (s.front() == '+' || s.front() == '-'))) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Unread characters fail the parse, so "9a" is not taken as 9.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string hhmm(int minute) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", (minute / 60) % 24, minute % 60);
  return buf;
}

OpenStatus status(bool open, std::string_view why, std::string say) {
  return OpenStatus{.open = open, .why = std::string(why), .say = std::move(say)};
}

// A status whose sentence names a closing or opening time (and its day).
OpenStatus timed(bool open, std::string_view why, std::string say, int minute, std::optional<std::string> on = {}) {
  // The minute fills `closes` for an open shop and `opens` for a closed one; the other field stays
  // absent and is omitted from the record.
  OpenStatus s = status(open, why, std::move(say));
  (open ? s.closes : s.opens) = hhmm(minute);
  s.on = std::move(on);
  return s;
}

}  // namespace

const RecordForm<OpenStatus>& record_form(Tag<OpenStatus>) {
  static const RecordForm<OpenStatus> form{"OpenStatus",
                                           {{"open", &OpenStatus::open},
                                            {"why", &OpenStatus::why},
                                            {"say", &OpenStatus::say},
                                            {"closes", &OpenStatus::closes, omit_absent},
                                            {"opens", &OpenStatus::opens, omit_absent},
                                            {"on", &OpenStatus::on, omit_absent}}};
  return form;
}

// Splits at the first colon: "09:30" gives 570. "24:00" is refused, so a midnight closing is
// written "00:00".
std::optional<int> parse_clock_time(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto hour = clock_number(text.substr(0, colon));
  auto minute = clock_number(text.substr(colon + 1));
  if (!hour || !minute || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59) return std::nullopt;
  return static_cast<int>(*hour * 60 + *minute);
}

// If either time is missing or unreadable the whole day counts as having no hours.
std::optional<std::pair<int, int>> day_hours(const Json& hours, int day) {
  const Json* d = json_member(hours, std::to_string(day));
  if (!d) return std::nullopt;
  const std::string* open = member_str(*d, "open");
  const std::string* close = member_str(*d, "close");
  if (!open || !close) return std::nullopt;
  auto o = parse_clock_time(*open), c = parse_clock_time(*close);
  if (!o || !c) return std::nullopt;
  return std::pair{*o, *c};
}

OpenStatus order_hours(const Json& profile, std::int64_t now_unix, std::int64_t tz_offset_min) {
  if (const Json* closed = json_member(profile, "closed_now"); closed && closed->is_boolean() && closed->get<bool>()) {
    const std::string* note = member_str(profile, "closed_note");
    return status(false, "closed_now",
                  note && !trim_unicode_ws(*note).empty() ? *note : std::string(kNotTakingOrders));
  }
  // An empty or non-object value also means no hours are set, which reads as open with nothing to
  // say.
  const Json* hours = json_member(profile, "hours");
  if (!hours || !hours->is_object() || hours->empty()) return status(true, "no_hours", "");

  // Plain 64-bit arithmetic, as unsigned so an overflow wraps instead of
  // being undefined.
  const auto local = static_cast<std::int64_t>(static_cast<std::uint64_t>(now_unix) +
                                               60u * static_cast<std::uint64_t>(tz_offset_min));
  // Division rounds toward zero, so times before 1970 need one day less. For local -60 the day
  // becomes -1, the second 86340 and the minute 1439.
  std::int64_t day = local / 86400;
  if (local % 86400 < 0) --day;
  const std::int64_t second = local - 86400 * day;
  const int now = static_cast<int>(second / 60);
  // Day 0 was a Thursday, hence the 4. The added 7 keeps the sum positive for negative days: day
  // -1 gives 10 % 7 = 3, a Wednesday.
  const int weekday = static_cast<int>(((day % 7) + 7 + 4) % 7);

  const int yesterday = (weekday + 6) % 7;
  // Must come before today's hours: with 18:00 to 02:00 yesterday, 01:30 is still open (90 < 120),
  // though today's own opening lies ahead.
  if (auto y = day_hours(*hours, yesterday); y && y->second <= y->first && now < y->second)
    return timed(true, "overnight", "오늘 " + hhmm(y->second) + "에 닫습니다", y->second, "today");

  if (auto t = day_hours(*hours, weekday)) {
    const auto [open, close] = *t;
    // 00:00 to 00:00 is the whole day: it ends at midnight, unless the
    // next day is whole as well.
    if (open == 0 && close == 0) {
      const auto next = day_hours(*hours, (weekday + 1) % 7);
      return status(true, "hours",
                    std::string(next && next->first == 0 && next->second == 0 ? kAroundTheClock : kUntilMidnight));
    }
    // The first case runs past midnight, so only the opening time matters today: 18:00 to 02:00 is
    // open at 23:00. The second is an ordinary day, where the closing minute itself is already
    // closed.
    if ((close <= open && now >= open) || (open < close && open <= now && now < close))
      return timed(true, "hours", hhmm(close) + "에 닫습니다", close);
    if (now < open) return timed(false, "before_open", "오늘 " + hhmm(open) + "에 엽니다", open, "today");
  }
  // Today is over or has no hours, so the search starts tomorrow. It goes up to 7 to reach the
  // same weekday next week, for a shop open one day a week.
  for (int k = 1; k <= 7; ++k) {
    const int d = (weekday + k) % 7;
    if (auto next = day_hours(*hours, d)) {
      const std::string label = k == 1 ? std::string("내일") : std::string(kWeekdayNames[d]) + "요일";
      return timed(false, "closed", label + " " + hhmm(next->first) + "에 엽니다", next->first,
                   k == 1 ? std::string("tomorrow") : std::string(kWeekdayCodes[d]));
    }
  }
  // Reached only when no weekday has readable hours, although the object is not empty.
  return status(false, "closed", std::string(kNoHoursSet));
}

Json order_hours_status(const Json& profile, std::int64_t now_unix, std::int64_t tz_offset_min) {
  return record_json(order_hours(profile, now_unix, tz_offset_min));
}

}  // namespace qs::shop
