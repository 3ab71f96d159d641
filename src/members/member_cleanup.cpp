/*
 * Blanks the personal fields of members whose retention has run out, and repeats this on a timer.
 * One run loads the policy, redacts the due records under the member book's lock, carries the
 * redaction into the book's backup, the ticket names and the door log names, and writes its
 * outcome to a file. The timer schedules the next round only after the current one ends, so the
 * rounds of one task do not overlap. A generation counter ends a task: a round whose number is no
 * longer current returns without scheduling another.
 */
#include "members/member_cleanup.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "base/clock.h"
#include "base/files.h"
#include "home/paths.h"
#include "members/door_files.h"
#include "members/member_book.h"
#include "members/ticket_book.h"
#include "records/json_members.h"
#include "records/pruning.h"
#include "runtime/runtime.h"

namespace qs::members {

namespace {

// The day the retention of a record starts, or nothing when it never does.
std::optional<int64_t> retention_start(const Json& record) {
  const int64_t expires = member_int(record, "expires");
  // The end date is already a yyyymmdd day and is returned as it is. Other kinds, and period
  // passes without an end date, fall through to the newest of last visit, update and issue, which
  // are Unix times and are turned into a day below.
  if (member_text_is(record, "kind", "period") && expires >= 1) return expires;
  int64_t last = 0;
  if (const Json* visits = json_member(record, "visits"); visits && visits->is_array() && !visits->empty())
    last = json_i64(&visits->back()).value_or(0);
  const int64_t latest = std::max({last, member_int(record, "updated"), member_int(record, "issued")});
  if (latest < 1) return std::nullopt;
  return utc_yyyymmdd(latest);
}

void redact(Json& record, int64_t now) {
  // Built afresh from the two consent keys, so whatever else stood in `extra` is dropped while the
  // proof of consent stays.
  Json extra = Json::object();
  if (const Json* old = json_member(record, "extra"); old && old->is_object())
    for (const char* key : {"consent_at", "consent_version"})
      if (const Json* v = json_member(*old, key)) extra[key] = *v;
  record["name"] = "";
  record["phone"] = "";
  record["note"] = "";
  record["memos"] = Json::array();
  record["groups"] = Json::array();
  record["extra"] = std::move(extra);
  record["redacted"] = true;
  record["redacted_at"] = now;
}

}  // namespace

Result<uint64_t> redact_stale_members(int64_t now, uint32_t retention_months) {
  if (retention_months != 3 && retention_months != 6 && retention_months != 12)
    return fail("회원 정보 보관 개월 수가 올바르지 않습니다.");
  std::lock_guard lock(member_book_lock());
  PassBook book = load_passes();
  if (book.unreadable) return fail(ErrorKind::UnreadableNotSaved, std::string(kBookUnreadable));
  const int64_t today = utc_yyyymmdd(now);
  uint64_t redacted = 0;
  for (Json& record : book.records) {
    // Skipping redacted records keeps their first `redacted_at` and leaves them out of the count;
    // frozen members are kept for as long as they are frozen.
    if (!record.is_object() || is_redacted(record) || member_int(record, "frozen_at") > 0) continue;
    const auto start = retention_start(record);
    // Due from the day itself: a start of 20250115 with 3 months is redacted from 20250415 on.
    if (!start || today < yyyymmdd_add_months(*start, retention_months)) continue;
    redact(record, now);
    ++redacted;
  }
  if (redacted > 0)
    if (Status saved = save_passes(book.records); !saved) return std::move(saved).take_error();
  // Collected from every redacted record, not just this run's. If an earlier run saved the book
  // and then failed on the backup, the tickets or the door log, this run does those steps again
  // even when it redacts nobody new.
  std::vector<std::string> codes;
  for (const Json& record : book.records)
    if (is_redacted(record))
      if (const std::string* asset = member_str(record, "asset")) codes.push_back(*asset);
  if (!codes.empty()) {
    if (Status refreshed = refresh_passes_backup(book.records); !refreshed) return std::move(refreshed).take_error();
    if (Status names = redact_ticket_names(codes); !names) return std::move(names).take_error();
    if (Status names = redact_door_log_names(codes); !names) return std::move(names).take_error();
  }
  return redacted;
}

CleanupResult run_member_privacy_cleanup(int64_t now) {
  CleanupResult result{.at = now};
  if (auto policy = load_member_privacy(); !policy) {
    result.error = std::string(kCleanupPolicyDamaged);
  } else if (auto redacted = redact_stale_members(now, policy->retention_months); !redacted) {
    const bool unread = redacted.error_kind() == ErrorKind::UnreadableNotSaved;
    result.error = std::string(unread ? kCleanupBookUnreadable : kCleanupFailed);
  } else {
    result.ok = true;
    result.redacted = *redacted;
  }
  (void)ensure_owner_only_dir(app_home_dir());
  if (!write_file_atomic(app_home_path("member_privacy_cleanup.json"), write_cleanup_result(result),
                         {.temp_name = "member_privacy_cleanup.json.tmp"})) {
    result.ok = false;
    result.error = std::string(kCleanupFailed);
  }
  return result;
}

namespace {

std::atomic<int64_t> g_period_ms{86'400'000};
std::atomic<uint64_t> g_generation{0};

void cleanup_round(uint64_t generation) {
  // Checked before the work, so a stopped task's waiting timer does nothing, and again after it,
  // so a stop during the run leaves no new timer.
  if (generation != g_generation) return;
  bool ok = false;
  try {
    // An exception counts as a failed run: it is swallowed here so that the next round is still
    // scheduled.
    ok = rt_run_blocking([] { return run_member_privacy_cleanup(std::max<int64_t>(now_unix(), 0)); }).ok;
  } catch (...) {
  }
  if (!ok) std::fputs("Member privacy cleanup failed; retrying in 24 hours\n", stderr);
  if (generation != g_generation) return;
  rt_after(std::chrono::milliseconds(g_period_ms.load()), [generation] { cleanup_round(generation); });
}

}  // namespace

void start_member_privacy_cleanup_task() {
  const uint64_t generation = g_generation;
  rt_spawn([generation] { cleanup_round(generation); });
}

void set_cleanup_period_for_tests(std::chrono::milliseconds period) { g_period_ms = period.count(); }

void stop_cleanup_task_for_tests() {
  ++g_generation;
  g_period_ms = 86'400'000;
}

}  // namespace qs::members
