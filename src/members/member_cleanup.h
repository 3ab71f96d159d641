#pragma once
// The daily member-data clean-up: members whose retention months ran out
// lose their personal fields in the book, its backup copy and the ticket
// book; each run's outcome is kept in "member_privacy_cleanup.json".
#include <chrono>
#include <cstdint>

#include "base/result.h"
#include "members/member_privacy.h"

namespace qs::members {

// The members redacted by this run. An unreadable member book fails as
// UnreadableNotSaved and is left as it is.
Result<uint64_t> redact_stale_members(int64_t now, uint32_t retention_months);
CleanupResult run_member_privacy_cleanup(int64_t now);

// Runs at once, then again 24 hours after each run ends; never ends.
void start_member_privacy_cleanup_task();
// A shorter wait between runs, and a stop for the task a test started.
void set_cleanup_period_for_tests(std::chrono::milliseconds period);
void stop_cleanup_task_for_tests();

}  // namespace qs::members
