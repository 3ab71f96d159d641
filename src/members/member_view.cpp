#include "members/member_view.h"

#include <charconv>

#include "members/member_book.h"
#include "records/json_members.h"
#include "records/pruning.h"

namespace qs::members {

namespace {

std::string_view kind_of(const Json& record) {
  const std::string* kind = member_str(record, "kind");
  return kind ? std::string_view(*kind) : std::string_view("period");
}

// A signed decimal text: an optional sign, then digits only.
std::optional<int64_t> whole_text(const std::string& text) {
  std::string_view s = text;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || (s.size() == 1 && s.front() == '-')) return std::nullopt;
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  // from_chars takes "-" itself; a sign after "+" is not a number
  if (text.size() > 1 && text[0] == '+' && text[1] == '-') return std::nullopt;
  return v;
}

std::optional<int64_t> birth_year(const Json& record) {
  const Json* extra = json_member(record, "extra");
  if (!extra) return std::nullopt;
  const Json* year = json_member(*extra, "birth_year");
  if (!year) return std::nullopt;
  if (auto v = json_i64(year)) return v;
  if (const std::string* t = json_text(year)) return whole_text(*t);
  return std::nullopt;
}

}  // namespace

Validity member_validity(const Json& record, int64_t today) {
  if (member_int(record, "frozen_at") > 0) return {false, kWhyFrozen};
  if (kind_of(record) == "punch") {
    if (member_int(record, "visits_used") >= member_int(record, "visits_total")) return {false, kWhyUsedUp};
    return {true, ""};
  }
  if (member_int(record, "expires") < today) return {false, kWhyExpired};
  return {true, ""};
}

std::string_view member_status(const Json& record, int64_t today) {
  if (!member_validity(record, today).valid) return "over";
  if (!member_text_is(record, "kind", "period")) return "active";
  const int64_t left = yyyymmdd_day_number(member_int(record, "expires")) - yyyymmdd_day_number(today);
  return left < 8 ? "ending" : "active";
}

Json member_card_json(const Json& record, int64_t today) {
  const Validity validity = member_validity(record, today);
  Json view = record.is_object() ? record : Json::object();
  view["groups"] = member_group_names(record);
  view["status"] = std::string(member_status(record, today));
  view["valid"] = validity.valid;
  view["why"] = std::string(validity.why);
  const int64_t left = saturating_difference(member_int(record, "visits_total"), member_int(record, "visits_used"));
  view["left"] = left < 1 ? 0 : left;
  if (auto year = birth_year(record); year && *year >= 1900 && *year <= 2100) view["age"] = today / 10000 - *year;

  const Json* visits = json_member(record, "visits");
  const bool listed = visits && visits->is_array();
  view["visit_count"] = listed ? visits->size() : 0;
  std::optional<int64_t> last;
  if (listed && !visits->empty()) last = json_i64(&visits->back());
  view["last_visit"] = last ? Json(*last) : Json(nullptr);
  const __int128 since = static_cast<__int128>(yyyymmdd_day_number(today)) * 86'400 - 2'592'000;
  int64_t recent = 0;
  if (listed)
    for (const Json& v : *visits)
      if (auto at = json_i64(&v); at && *at >= since) ++recent;
  view["visits_30d"] = recent;
  view["days_left"] = member_text_is(record, "kind", "period")
                          ? yyyymmdd_day_number(member_int(record, "expires")) - yyyymmdd_day_number(today)
                          : 0;
  return view;
}

}  // namespace qs::members
