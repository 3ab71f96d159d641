/*
 * Runs one assistant tool behind its checks and turns the data into a size-capped JSON answer.
 * run_tool holds the whole chain; run_tool_bounded and direct_tool put it under a time limit for
 * callers that bring no consent. The first flattens a failure or timeout into a status, while the
 * second passes errors on and records the run in the audit.
 */
#include "assistant/tool_run.h"

#include "assistant/deadline.h"
#include "assistant/tool_checks.h"
#include "assistant/tool_data.h"
#include "assistant/tool_facts.h"
#include "assistant/tool_registry.h"
#include "base/clock.h"
#include "base/json.h"
#include "home/paths.h"

namespace qs::assistant {

namespace {

constexpr int64_t kTzLimit = 840;

}  // namespace

// A missing or non-boolean `unlocked` counts as locked. The expiry second itself is already
// locked: with `unlocked_until` 100, a clock at 99 is open and one at 100 is locked.
bool wallet_is_locked(const Json& lock) {
  if (!lock.is_object()) return true;
  auto unlocked = lock.find("unlocked");
  if (unlocked == lock.end() || !unlocked->is_boolean() || !unlocked->get<bool>()) return true;
  auto until = lock.find("unlocked_until");
  if (until == lock.end() || !until->is_number_integer()) return false;
  const int64_t now = std::max<int64_t>(now_unix(), 0);
  // An unsigned value above the int64 range would turn negative if read as signed, so it is
  // compared unsigned; the clamp of `now` to 0 keeps its own cast valid.
  if (until->is_number_unsigned()) return static_cast<uint64_t>(now) >= until->get<uint64_t>();
  return now >= until->get<int64_t>();
}

Json run_tool_bounded(std::string_view name, int64_t tz, std::chrono::milliseconds limit) {
  auto outcome = run_within(limit, [name = std::string(name), tz] {
    const Json none = Json::object();
    // ToolRun holds its args by reference, so the empty object must be a local that outlives the
    // call.
    return run_tool(ToolRun{name, none, "", std::nullopt, tz});
  });
  if (!outcome || !*outcome) return Json{{"status", "no_data"}};
  return std::move(**outcome);
}

Result<Json> run_tool(const ToolRun& run) {
  if (auto checked = check_tool_args(run.name, run.args); !checked) return std::move(checked).take_error();
  if (is_prepare_tool(run.name)) return fail(std::string(kPrepareOnlyText));
  if (run.consent) {
    if (!tool_allowed(*run.consent, run.name)) return Json{{"status", "consent_required"}};
    if (!tool_relevant(run.name, run.question)) return Json{{"status", "not_needed"}};
  }
  if (is_wallet_tool(run.name)) {
    auto lock = tavik_run_tool("lock", Json::object(), run.tz);
    // An unknown lock state refuses the wallet tool before its data is asked for.
    if (!lock) return fail(std::string(kLockUnknownText));
    if (wallet_is_locked(*lock)) return Json{{"status", "locked"}};
  }
  auto data = tavik_run_tool(run.name, run.args, run.tz);
  if (!data) return fail(std::string(kToolNoDataText));
  return within_result_cap(shape_tool_facts(run.name, *data, run.args));
}

Result<Json> within_result_cap(Json facts) {
  if (json_write(facts).size() > static_cast<size_t>(kToolResultMax)) return fail(std::string(kToolTooLargeText));
  return facts;
}

bool tool_succeeded(const Result<Json>& outcome) {
  if (!outcome || !outcome->is_object()) return false;
  auto status = outcome->find("status");
  return status != outcome->end() && status->is_string() && status->get_ref<const std::string&>() == "ok";
}

Result<Json> direct_tool(std::string_view name, const Json& args, int64_t tz, std::chrono::milliseconds limit) {
  if (tz < -kTzLimit || tz > kTzLimit) return fail(std::string(kToolArgsText));
  auto outcome = run_within(limit, [name = std::string(name), args = args, tz] {
    return run_tool(ToolRun{name, args, "", std::nullopt, tz});
  });
  Result<Json> result = outcome ? std::move(*outcome) : Result<Json>(fail(std::string(kToolSlowText)));
  // A failed audit write replaces the result, even a good one.
  if (auto audited = append_audit_entry(app_home_dir(), name, tool_succeeded(result)); !audited)
    return std::move(audited).take_error();
  return result;
}

}  // namespace qs::assistant
