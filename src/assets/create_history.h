#pragma once
// The asset creation history ("create_history.json" in the data folder):
// one document whose `entries` are the creation jobs, read and written whole
// under one process-wide lock that every creation-history step holds.
#include <mutex>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace qs::assets {

inline constexpr std::string_view kCreateEntryMissingText = "그 기록을 찾지 못했어요.";

// The creation history's lock; held from a step's load to its save.
std::unique_lock<std::mutex> lock_create_history();

// The caller holds the lock. A missing file reads as {"entries": []}; one
// that cannot be read or parsed fails, and nothing is written over it.
Result<Json> load_create_history();
Status save_create_history(const Json& document);

// `status` back to `prev_status` when that was "started" or "brand-sent",
// else "started"; `unknown`, `prev_status` and `interrupted` removed.
void restore_prev_status(Json& entry);

// Settles the entry `id` as never sent: its earlier status restored and
// `not_sent_at` set to now (Unix seconds).
Status resolve_create_not_sent(std::string_view id);

}  // namespace qs::assets
