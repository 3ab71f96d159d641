/*
 * Asks for the wallet's lock state first and, only when the wallet is open, runs five tools in
 * parallel. Their results are audited and joined into one JSON object in the fixed order of the
 * tool list, whichever finishes first.
 */
#include "assistant/day_summary.h"

#include <array>
#include <future>
#include <string_view>
#include <vector>

#include "assistant/consent_audit.h"
#include "assistant/deadline.h"
#include "assistant/tool_data.h"
#include "assistant/tool_run.h"
#include "base/json.h"
#include "home/paths.h"
#include "runtime/spawn_value.h"

namespace qs::assistant {

namespace {

constexpr std::array<std::string_view, 5> kDayTools = {"wallet_balance", "shop_sales", "shop_orders", "backup_status",
                                                       "node_status"};

}  // namespace

Result<Json> gather_day_facts(int64_t tz, std::chrono::milliseconds limit) {
  auto lock = run_within(limit, [tz] { return tavik_run_tool("lock", Json::object(), tz); });
  // The outer value is empty when the limit passed, the inner one when the tool failed; both read
  // as no data.
  if (!lock || !*lock) return Json{{"wallet", "no_data"}};
  if (wallet_is_locked(**lock)) return Json{{"wallet", "locked"}};
  // The five run at once; their audit entries follow in the fixed order.
  std::vector<std::future<Json>> runs;
  for (std::string_view name : kDayTools)
    runs.push_back(rt_spawn_value([name, tz, limit] { return run_tool_bounded(name, tz, limit); }));
  Json facts{{"wallet", "open"}};
  std::vector<Json> yielded;
  for (auto& run : runs) yielded.push_back(run.get());
  for (size_t i = 0; i < kDayTools.size(); ++i) {
    const Json& one = yielded[i];
    // A failed audit write drops the whole answer, so no facts are returned without their entry;
    // entries already written stay.
    if (auto audited = append_audit_entry(app_home_dir(), kDayTools[i], tool_succeeded(Result<Json>(one))); !audited)
      return std::move(audited).take_error();
    facts[std::string(kDayTools[i])] = one;
  }
  return facts;
}

Result<Json> tavik_today(int64_t tz) {
  if (tz < -840 || tz > 840) return fail(std::string(kToolArgsText));
  return gather_day_facts(tz, kBoundedToolLimit);
}

}  // namespace qs::assistant
