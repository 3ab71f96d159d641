/*
 * Limits AI use by role and by client and keeps the daily counts in a file. ai_usage_begin admits
 * a request and gives out a slot, ai_usage_charge counts a use on that slot, and ending the slot
 * frees its in-flight place. The state they share is read and changed under the counters' lock,
 * after day_roll has brought it to the current day. Counts are saved before memory takes them
 * over, and once storage has failed, begin and charge refuse. In-flight and per-client numbers
 * live in memory only.
 */
#include "ai/usage_counters.h"

#include <ctime>

#include "base/files.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "home/paths.h"

namespace qs::ai {

BOOST_DESCRIBE_STRUCT(AiUsage, (), (day, customer, owner, last_customer))
const RecordForm<AiUsage>& record_form(Tag<AiUsage>) {
  static const RecordForm<AiUsage> form = described_form<AiUsage>("Usage", refuse_unknown_keys);
  return form;
}

namespace {

// The day must be the first second of a day, a multiple of kAiDaySeconds, because day_roll
// compares it for equality. A count may equal the limit but not pass it.
bool sound(const AiUsage& u) {
  return u.day >= 0 && u.day % kAiDaySeconds == 0 && u.last_customer >= 0 && u.customer <= kAiDailyUses &&
         u.owner <= kAiDailyUses;
}

}  // namespace

// A missing file is a fresh start with zero counts. One that is unreadable, too large, malformed
// or unsound sets storage_failed instead, so damage does not hand out a new daily allowance.
AiUsageState load_ai_usage(const std::filesystem::path& path) {
  AiUsageState state;
  state.path = path;
  const bool sound_or_missing = read_file(path, kSettingsMost)
                                    .match(
                                        [&](std::string_view bytes) {
                                          if (bytes.size() > kAiUsageFileMax) return false;
                                          auto usage = read_text<AiUsage>(bytes);
                                          if (!usage.ok() || !sound(*usage)) return false;
                                          state.usage = *usage;
                                          return true;
                                        },
                                        [] { return true; }, [](std::string) { return false; });
  state.storage_failed = !sound_or_missing;
  return state;
}

namespace {

std::mutex g_clock_lock;
std::function<int64_t()>& clock_slot() {
  static NeverDestroyed<std::function<int64_t()>> clock;
  return *clock;
}

uint32_t& role_count(AiUsage& u, AiRole role) { return role == AiRole::customer ? u.customer : u.owner; }
uint32_t& in_flight(AiUsageState& s, AiRole role) {
  return role == AiRole::customer ? s.customer_in_flight : s.owner_in_flight;
}

// A new UTC day starts both counts again; the in-flight counts stay.
void day_roll(AiUsageState& s, int64_t now) {
  const int64_t today = now - now % kAiDaySeconds;
  if (s.usage.day == today) return;
  s.usage.day = today;
  s.usage.customer = 0;
  s.usage.owner = 0;
  s.usage.last_customer = 0;
  s.customer_clients.clear();
}

// The client's entry, made when there is room: past the bound, clients
// that used nothing and asked longer ago than the spacing make way.
AiClientUse* client_use(AiUsageState& s, std::string_view client, int64_t now) {
  // A known client is found before any clearing, so its own entry is not dropped here. Entries
  // with uses stay until the day turns, since they carry the client's count; null means the table
  // is still full.
  if (auto it = s.customer_clients.find(client); it != s.customer_clients.end()) return &it->second;
  if (s.customer_clients.size() >= kAiClientsKept)
    std::erase_if(s.customer_clients, [&](const auto& entry) {
      return entry.second.uses == 0 && now - entry.second.last >= kCustomerSpacingSeconds;
    });
  if (s.customer_clients.size() >= kAiClientsKept) return nullptr;
  return &s.customer_clients.emplace(std::string(client), AiClientUse{}).first->second;
}

// Saves `next` and takes it over; a failed save stops AI use.
Status save_and_take(AiUsageState& s, const AiUsage& next) {
  // The file goes first: if writing fails, memory keeps the old counts.
  if (auto saved = save_ai_usage(s.path, next); !saved) {
    s.storage_failed = true;
    return saved;
  }
  s.usage = next;
  return {};
}

}  // namespace

int64_t ai_usage_now() {
  std::function<int64_t()> clock;
  {
    std::lock_guard guard(g_clock_lock);
    // The clock is copied under the lock and called outside it, so a clock function may take its
    // time or set another clock without blocking on this lock.
    clock = clock_slot();
  }
  const int64_t now = clock ? clock() : static_cast<int64_t>(std::time(nullptr));
  return now < 0 ? 0 : now;
}

void set_ai_usage_clock_for_tests(std::function<int64_t()> clock) {
  std::lock_guard guard(g_clock_lock);
  clock_slot() = std::move(clock);
}

Status save_ai_usage(const std::filesystem::path& path, const AiUsage& usage) {
  WriteOptions options;
  options.temp_name = path.filename().string() + ".tmp";
  if (!write_file_atomic(path, write_record(usage), options))
    return fail(ErrorKind::Unavailable, std::string(kAiStorageText));
  return {};
}

AiUseSlot::~AiUseSlot() { end(); }

void AiUseSlot::end() {
  if (!counters_) return;
  // Clearing the pointer first makes a second end(), or the destructor after end(), do nothing, so
  // the place is given back once.
  AiUsageCounters* counters = std::exchange(counters_, nullptr);
  std::lock_guard guard(counters->lock);
  uint32_t& n = in_flight(counters->state, role_);
  if (n > 0) --n;
}

Result<AiUseSlot> ai_usage_begin(AiUsageCounters& counters, AiRole role, std::string_view client) {
  const int64_t now = ai_usage_now();
  std::lock_guard guard(counters.lock);
  AiUsageState& s = counters.state;
  if (s.storage_failed) return fail(ErrorKind::Unavailable, std::string(kAiStorageText));
  day_roll(s, now);
  if (role_count(s.usage, role) >= kAiDailyUses || in_flight(s, role) >= kAiInFlightLimit)
    return fail(ErrorKind::Busy, std::string(kAiLimitText));
  if (role == AiRole::customer) {
    AiClientUse* mine = client_use(s, client, now);
    // A `last` of 0 means the client has not been admitted today, so the spacing does not apply.
    if (!mine || mine->uses >= kAiDailyUsesPerClient || (mine->last != 0 && now - mine->last < kCustomerSpacingSeconds))
      return fail(ErrorKind::Busy, std::string(kAiLimitText));
    AiUsage next = s.usage;
    next.last_customer = now;
    if (auto saved = save_and_take(s, next); !saved) return std::move(saved).take_error();
    mine->last = now;
  }
  // Raised last, so no refusal above leaves a place taken. The daily count is left to
  // ai_usage_charge.
  ++in_flight(s, role);
  return AiUseSlot(counters, role, role == AiRole::customer ? std::string(client) : std::string());
}

// The limits are checked again because several slots can be open at once: with one use left, two
// requests may both have begun; the first charge takes it and the second gets Busy. The day may
// also have turned since begin, and then the use counts on the new day.
Status ai_usage_charge(const AiUseSlot& slot) {
  if (!slot.counters()) return fail(ErrorKind::Unavailable, std::string(kAiStorageText));
  const int64_t now = ai_usage_now();
  std::lock_guard guard(slot.counters()->lock);
  AiUsageState& s = slot.counters()->state;
  if (s.storage_failed) return fail(ErrorKind::Unavailable, std::string(kAiStorageText));
  day_roll(s, now);
  if (role_count(s.usage, slot.role()) >= kAiDailyUses) return fail(ErrorKind::Busy, std::string(kAiLimitText));
  AiClientUse* mine = slot.role() == AiRole::customer ? client_use(s, slot.client(), now) : nullptr;
  if (slot.role() == AiRole::customer && (!mine || mine->uses >= kAiDailyUsesPerClient))
    return fail(ErrorKind::Busy, std::string(kAiLimitText));
  AiUsage next = s.usage;
  ++role_count(next, slot.role());
  if (auto saved = save_and_take(s, next); !saved) return saved;
  if (mine) ++mine->uses;
  return {};
}

uint32_t ai_daily_remaining(const AiUseSlot& slot) {
  if (!slot.counters()) return 0;
  const int64_t now = ai_usage_now();
  std::lock_guard guard(slot.counters()->lock);
  AiUsageState& s = slot.counters()->state;
  day_roll(s, now);
  const uint32_t used = role_count(s.usage, slot.role());
  // The counts are unsigned, so the comparison keeps the subtraction from wrapping.
  return used >= kAiDailyUses ? 0 : kAiDailyUses - used;
}

std::pair<uint32_t, uint32_t> ai_usage_counts_today(AiUsageCounters& counters) {
  const int64_t now = ai_usage_now();
  std::lock_guard guard(counters.lock);
  AiUsageState& s = counters.state;
  // After a storage failure both roles show as fully used, in line with begin and charge refusing.
  if (s.storage_failed) return {kAiDailyUses, kAiDailyUses};
  day_roll(s, now);
  return {s.usage.customer, s.usage.owner};
}

AiUsageCounters& ai_usage_counters() {
  // Never released: other threads may still hold it while the program ends.
  static AiUsageCounters* const counters = [] {
    auto* c = new AiUsageCounters;
    c->state = load_ai_usage(app_home_dir() / "ai-usage.json");
    return c;
  }();
  return *counters;
}

}  // namespace qs::ai
