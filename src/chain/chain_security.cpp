/*
 * Reads attack cost figures from a public coin list and serves them from a cache shared by the
 * whole process. security_summary decides under the mutex whether the cached record will do,
 * fetches with the mutex released, then locks again to store the outcome. Each fetched list goes
 * through parse_attack_costs, which accepts it whole or not at all, and attack_cost_object turns
 * the record into the view with its age status. A failed refresh keeps the older record in use and
 * starts a short pause before the next try.
 */
#include "chain/chain_security.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "chain/outside_services.h"
#include "net/http_client.h"
#include "records/json_members.h"
#include "records/pruning.h"

namespace qs::chain {
namespace {

// Empty pieces are kept, so "2024--05" gives three parts and an empty text gives one; callers can
// rely on the count. The views point into `s` and live no longer than its text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// True for an empty text, so callers that need at least one digit check for that themselves.
bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal integer with an optional leading sign; a sign alone or an empty
// piece is no number.
std::optional<std::int64_t> signed_decimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // from_chars accepts a minus sign of its own, so this check is what refuses "--5" once the first
  // sign is gone.
  if (s.empty() || !all_digits(s)) return std::nullopt;
  std::int64_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // Digits too large for 64 bits end here as no number. The value read is never negative, so
  // negating it below can't overflow.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return negative ? -v : v;
}

bool leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, as it indexes the table; read_last_updated checks the month first. February
// of 2000 has 29 days, that of 2100 has 28.
std::int64_t month_length(std::int64_t y, std::int64_t m) {
  static constexpr std::int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap_year(y) ? 29 : kDays[m - 1];
}

// "YYYY-MM-DD" then "T" or a blank, then "hh:mm[:ss][.fraction]", trailing
// "Z"s allowed; no offsets.
std::optional<std::int64_t> read_last_updated(const Json& list) {
  const std::string* text = member_str(list, "last_updated");
  if (text == nullptr) return std::nullopt;
  std::string_view s = trim_unicode_ws(*text);
  while (!s.empty() && s.back() == 'Z') s.remove_suffix(1);

  auto cut = s.find('T');
  if (cut == std::string_view::npos) cut = s.find(' ');
  if (cut == std::string_view::npos) return std::nullopt;
  const std::string_view date = s.substr(0, cut);
  std::string_view clock = s.substr(cut + 1);

  const auto dparts = split(date, '-');
  if (dparts.size() != 3) return std::nullopt;
  const auto year = signed_decimal(dparts[0]);
  const auto month = signed_decimal(dparts[1]);
  const auto day = signed_decimal(dparts[2]);
  if (!year || !month || !day) return std::nullopt;
  if (*year < 1970 || *year > 2200 || *month < 1 || *month > 12) return std::nullopt;
  if (*day < 1 || *day > month_length(*year, *month)) return std::nullopt;

  // The fraction is checked and then dropped, so times are cut to whole seconds. A dot with
  // nothing after it passes.
  if (const auto dot = clock.find('.'); dot != std::string_view::npos) {
    if (!all_digits(clock.substr(dot + 1))) return std::nullopt;
    clock = clock.substr(0, dot);
  }
  // Refuses offsets such as "12:00+09:00" rather than reading them as UTC. It also keeps signs out
  // of the pieces, which is why only upper limits are checked below.
  if (clock.find_first_of("+-") != std::string_view::npos) return std::nullopt;
  const auto cparts = split(clock, ':');
  if (cparts.size() < 2 || cparts.size() > 3) return std::nullopt;
  const auto hour = signed_decimal(cparts[0]);
  const auto minute = signed_decimal(cparts[1]);
  const auto second = cparts.size() == 3 ? signed_decimal(cparts[2]) : std::optional<std::int64_t>(0);
  if (!hour || !minute || !second) return std::nullopt;
  // Second 60 is let through for leap seconds; the sum below carries it into the next minute.
  if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;

  // "1970-01-02T01:00:05Z" gives 1 * 86400 + 1 * 3600 + 0 * 60 + 5 = 90005.
  return days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

// A JSON number that is finite and not below 0.
std::optional<double> usable_amount(const Json& o, std::string_view key) {
  const auto v = member_f64(o, key);
  if (!v || !std::isfinite(*v) || *v < 0) return std::nullopt;
  return v;
}

std::optional<double> finite_or_none(std::optional<double> v) {
  return v && std::isfinite(*v) ? v : std::nullopt;
}

// --- the process-wide cache ---

struct AttackCostCache {
  std::mutex mu;
  bool last_failed = false;
  std::int64_t failed_at = 0;
  std::optional<AttackCost> record;
  std::int64_t fetched_at = 0;
};

AttackCostCache& cache() {
  static NeverDestroyed<AttackCostCache> c;
  return *c;
}

SecuritySummary no_data() { return NoAttackData{}; }

std::optional<AttackCost> fetch_attack_costs() {
  HttpRequest req;
  req.url = attack_cost_service_base() + "/coins.json";
  req.headers = {{"accept", "application/json"}, {"user-agent", "Quillstone-desktop chain-info (read-only)"}};
  req.timeout = std::chrono::seconds(12);
  req.connect_timeout = std::chrono::seconds(12);
  req.max_body = kAttackCostMaxBody;
  // A redirect is not followed, so its 3xx status is turned down below like any other failure.
  req.follow_redirects = false;
  const HttpResponse res = http_send(req);
  if (!res.ok() || res.status < 200 || res.status > 299) return std::nullopt;
  auto list = json_parse(res.body);
  if (!list) return std::nullopt;
  return parse_attack_costs(*list);
}

}  // namespace

// Without a readable date, a usable cost and a positive hash rate there is no result. Market cap
// and the rentable ratio may be missing and are then left empty.
std::optional<AttackCost> parse_attack_costs(const Json& list) {
  const auto as_of = read_last_updated(list);
  if (!as_of) return std::nullopt;
  const Json* coins = json_member(list, "coins");
  if (coins == nullptr || !coins->is_array() || coins->empty()) return std::nullopt;
  const auto entry = std::find_if(coins->begin(), coins->end(), [](const Json& c) { return member_text_is(c, "symbol", "RVN"); });
  if (entry == coins->end()) return std::nullopt;

  AttackCost out;
  const auto cost = usable_amount(*entry, "attack_hourly_cost");
  const auto rate = member_f64(*entry, "hash_rate");
  if (!cost || !rate || !std::isfinite(*rate) || *rate <= 0) return std::nullopt;
  out.attack_cost = *cost;
  out.hash_rate = *rate;
  out.as_of = *as_of;
  // Ranks by cost, highest first, among the coins with a usable cost. The chain's own entry is
  // counted too, so `count` is at least 1. With costs 50, 20, 20 and 10 and an own cost of 20, one
  // is higher: rank 2 of 4. Equal costs share a rank.
  std::uint32_t count = 0, higher = 0;
  for (const Json& c : *coins) {
    const auto other = usable_amount(c, "attack_hourly_cost");
    if (!other) continue;
    ++count;
    if (*other > out.attack_cost) ++higher;
  }
  out.coin_count = count;
  out.rank = higher + 1;
  out.market_cap = usable_amount(*entry, "market_cap");
  out.network_vs_rentable = usable_amount(*entry, "network_vs_rentable_ratio");
  return out;
}

BOOST_DESCRIBE_STRUCT(AttackCostView, (),
                      (status, attack_cost_usd_hour, hashrate_hs, market_cap_usd, nicehash_ratio, rank, coin_count,
                       as_of, fetched_at, refresh_failed, source))
const RecordForm<AttackCostView>& record_form(Tag<AttackCostView>) {
  using A = AttackCostView;
  static const RecordForm<A> form = described_form<A>("AttackCostView");
  return form;
}

BOOST_DESCRIBE_STRUCT(NoAttackData, (), (status))
const RecordForm<NoAttackData>& record_form(Tag<NoAttackData>) {
  static const RecordForm<NoAttackData> form = described_form<NoAttackData>("NoAttackData");
  return form;
}

// The status follows the date of the list itself, not the time of the fetch, so a list fetched
// just now can still be "very_stale". An age of 86400 seconds is "ok", 86401 is "stale" and 259201
// is "very_stale". A list dated after `now` has a negative age and reads "ok".
AttackCostView attack_cost_object(const AttackCost& cost, std::int64_t now, std::int64_t fetched_at,
                                  bool refresh_failed) {
  const std::int64_t age = now - cost.as_of;
  return AttackCostView{.status = age <= 86400 ? "ok" : age <= 259200 ? "stale" : "very_stale",
                        .attack_cost_usd_hour = finite_or_none(cost.attack_cost),
                        .hashrate_hs = finite_or_none(cost.hash_rate),
                        .market_cap_usd = finite_or_none(cost.market_cap),
                        .nicehash_ratio = finite_or_none(cost.network_vs_rentable),
                        .rank = cost.rank,
                        .coin_count = cost.coin_count,
                        .as_of = cost.as_of,
                        .fetched_at = fetched_at,
                        .refresh_failed = refresh_failed};
}

// For a record fetched at 1000, a call at 1419 is served from the cache and one at 1420 fetches
// again. If that fails, calls up to 1479 get the old record with `refresh_failed` set, and the one
// at 1480 tries once more. With no record yet, the same pause yields no data.
SecuritySummary security_summary() {
  const std::int64_t now = std::max<std::int64_t>(0, now_unix());
  AttackCostCache& c = cache();
  {
    std::lock_guard lock(c.mu);
    const bool holding_off = c.last_failed && now - c.failed_at < kAttackCostRetrySeconds;
    if (c.record && now - c.fetched_at < kAttackCostFreshSeconds)
      return attack_cost_object(*c.record, now, c.fetched_at, false);
    if (c.record && holding_off) return attack_cost_object(*c.record, now, c.fetched_at, true);
    if (!c.record && holding_off) return no_data();
  }
  // The request can take seconds, and holding the mutex would stall every other caller, even those
  // the cache could serve.
  auto fresh = fetch_attack_costs();  // never under the lock
  std::lock_guard lock(c.mu);
  if (fresh) {
    c.record = *fresh;
    c.fetched_at = now;
    c.last_failed = false;
    return attack_cost_object(*fresh, now, now, false);
  }
  c.last_failed = true;
  // `now` was read before the request, so the pause runs from the start of the call: a fetch that
  // fails after 12 seconds leaves 48 of the 60.
  c.failed_at = now;
  // Looks at the record again under the new lock, since another thread may have stored one during
  // the fetch.
  return c.record ? attack_cost_object(*c.record, now, c.fetched_at, true) : no_data();
}

void reset_attack_cost_cache_for_tests() {
  AttackCostCache& c = cache();
  std::lock_guard lock(c.mu);
  c.last_failed = false;
  c.failed_at = 0;
  c.record.reset();
  c.fetched_at = 0;
}

}  // namespace qs::chain
