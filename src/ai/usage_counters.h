#pragma once
// The AI usage counters: how many AI uses each role made today, kept in
// "ai-usage.json" of the data folder, and the one process-wide copy of them
// that every AI request path shares behind one lock.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/record.h"
#include "base/result.h"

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
// One customer client's share of the day's customer uses, so that one phone
// cannot spend the shop's whole allowance.
inline constexpr uint32_t kAiDailyUsesPerClient = 20;
// Clients counted at once; past it the idle ones without a use go first.
inline constexpr size_t kAiClientsKept = 4'096;
inline constexpr int64_t kAiDaySeconds = 86'400;
// A larger file is not a usage record.
inline constexpr size_t kAiUsageFileMax = 1'024;

// One customer client's uses of the counted day and its last slot.
struct AiClientUse {
  uint32_t uses = 0;
  int64_t last = 0;
};

// The counters in memory. In-flight counts and the clients' shares live
// only here and start at 0.
struct AiUsageState {
  std::filesystem::path path;
  AiUsage usage;
  uint32_t customer_in_flight = 0;
  uint32_t owner_in_flight = 0;
  // By the address a customer's request is counted under ("" for none).
  std::map<std::string, AiClientUse, std::less<>> customer_clients;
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

inline constexpr uint32_t kAiInFlightLimit = 2;
inline constexpr int64_t kCustomerSpacingSeconds = 3;
inline constexpr std::string_view kAiLimitText =
    "[AI_LIMIT] 잠시 후 다시 물어봐 주세요. 오늘 사용 한도나 동시 실행 한도에 도달했습니다.";
inline constexpr std::string_view kAiStorageText =
    "[AI_STORAGE] AI 사용량을 안전하게 저장하지 못했습니다. 설정 폴더를 확인하세요.";

// Unix seconds as the usage counters read them (0 before 1970).
int64_t ai_usage_now();
// Puts a clock of the test's in place; an empty function restores the
// system's.
void set_ai_usage_clock_for_tests(std::function<int64_t()> clock);

// Writes the record compact, through "ai-usage.json.tmp"; fails with the
// storage text.
Status save_ai_usage(const std::filesystem::path& path, const AiUsage& usage);

enum class AiRole { customer, owner };

// A role's place among the requests in flight, given back when dropped
// (or by end()), on every way out.
class AiUseSlot {
 public:
  AiUseSlot(AiUsageCounters& counters, AiRole role, std::string client = {})
      : counters_(&counters), role_(role), client_(std::move(client)) {}
  AiUseSlot(AiUseSlot&& other) noexcept
      : counters_(std::exchange(other.counters_, nullptr)), role_(other.role_), client_(std::move(other.client_)) {}
  AiUseSlot& operator=(AiUseSlot&&) = delete;
  AiUseSlot(const AiUseSlot&) = delete;
  ~AiUseSlot();
  AiUsageCounters* counters() const { return counters_; }
  AiRole role() const { return role_; }
  const std::string& client() const { return client_; }
  void end();

 private:
  AiUsageCounters* counters_;
  AiRole role_;
  std::string client_;
};

// One slot per question, before any provider is asked: refused with the
// storage text after a storage failure, with the limit text at 200 uses,
// two in flight, or, for a customer, when `client` has spent its share or
// asked within 3 seconds of its last question.
Result<AiUseSlot> ai_usage_begin(AiUsageCounters& counters, AiRole role, std::string_view client = {});
// Counts one use of the slot's role, and of its client's share (saved
// before it counts).
Status ai_usage_charge(const AiUseSlot& slot);
// Uses the slot's role has left today.
uint32_t ai_daily_remaining(const AiUseSlot& slot);
// Today's counts (customer, owner); both 200 after a storage failure.
std::pair<uint32_t, uint32_t> ai_usage_counts_today(AiUsageCounters& counters);

}  // namespace qs::ai
