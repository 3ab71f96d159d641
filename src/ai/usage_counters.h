#pragma once
// The AI usage counters: how many AI uses each role made today, kept in
// "ai-usage.json" of the data folder, and the one process-wide copy of them
// that every AI request path shares behind one lock.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>

#include "base/record.h"

namespace qs::ai {

// "ai-usage.json": compact JSON, members in this order; unknown keys refuse
// the record.
struct AiUsage {
  int64_t day = 0;        // Unix seconds of 00:00 UTC of the counted day
  uint32_t customer = 0;  // uses counted that day, 0 to 200
  uint32_t owner = 0;
  int64_t last_customer = 0;  // Unix seconds of the last customer slot
};
const RecordForm<AiUsage>& record_form(Tag<AiUsage>);

inline constexpr uint32_t kAiDailyUses = 200;
inline constexpr int64_t kAiDaySeconds = 86'400;
// A larger file is not a usage record.
inline constexpr size_t kAiUsageFileMax = 1'024;

// The counters in memory. In-flight counts live only here and start at 0.
struct AiUsageState {
  std::filesystem::path path;
  AiUsage usage;
  uint32_t customer_in_flight = 0;
  uint32_t owner_in_flight = 0;
  // Set when the record could not be read back safely; AI use then stops
  // until a restart finds a sound record (or none).
  bool storage_failed = false;
};

// Reads the record at `path`. A missing file gives fresh counters. A file
// that cannot be read, is over kAiUsageFileMax bytes, is no sound record,
// or holds a negative day or one off the day grid, a negative
// last_customer or a count above kAiDailyUses gives zeros with
// storage_failed set. Never fails otherwise.
AiUsageState load_ai_usage(const std::filesystem::path& path);

// The process-wide counters and their one lock.
struct AiUsageCounters {
  std::mutex lock;
  AiUsageState state;
};
// Created on first use from "ai-usage.json" in the data folder, which is
// read only then; every later call gets the same counters.
AiUsageCounters& ai_usage_counters();

}  // namespace qs::ai
