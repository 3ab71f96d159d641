#include "shop/price_source.h"

#include <memory>
#include <mutex>
#include <string>

#include "base/clock.h"
#include "base/never_destroyed.h"
#include "base/slot.h"
#include "records/json_members.h"
#include "runtime/runtime.h"
#include "shop/rate_refusal.h"

namespace qs::shop {

namespace {

class NoPriceSource final : public PriceSource {
 public:
  Result<PriceAnswer> rvn_price_in(std::string_view) override { return fail(std::string(kNoPriceSourceText)); }
};

Slot<std::shared_ptr<PriceSource>>& source_slot() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<Slot<std::shared_ptr<PriceSource>>> slot;
  return *slot;
}

// The won rate as the installed source last gave it; a new source starts
// afresh (its generation), and an answer of an older one is dropped.
struct KeptRate {
  std::mutex lock;
  std::optional<double> rate;
  std::optional<int64_t> answered_at;  // when the markets gave `rate`
  std::optional<int64_t> asked_at;
  uint64_t generation = 0;
  // A reading a test made older, which a source's own reuse may still
  // serve with its first time: read up to `aged_upto`, older by `aged_by`.
  std::optional<int64_t> aged_upto;
  int64_t aged_by = 0;
};

KeptRate& kept_rate() {
  static NeverDestroyed<KeptRate> kept;
  return *kept;
}

// A usable rate of `answer` becomes the kept one, with the time it was
// read; else the last stays, as it does for a reading older than its own
// or already past its age.
void keep_answer(const PriceAnswer& answer, uint64_t generation) {
  const std::optional<double> rate = member_f64(answer.price, "rate");
  if (!rate || !(*rate > 0)) return;
  KeptRate& kept = kept_rate();
  std::lock_guard lock(kept.lock);
  if (kept.generation != generation) return;
  const int64_t now = now_unix();
  const int64_t read_at =
      kept.aged_upto && answer.read_at <= *kept.aged_upto ? answer.read_at - kept.aged_by : answer.read_at;
  if (now - read_at > kKeptRateMaxAgeSeconds) return;
  if (kept.answered_at && read_at < *kept.answered_at) return;
  kept.rate = *rate;
  kept.answered_at = read_at;
  kept.asked_at = now;
}

uint64_t kept_generation() {
  KeptRate& kept = kept_rate();
  std::lock_guard lock(kept.lock);
  return kept.generation;
}

// The answer of a source replaced while it was asked is for nobody: it
// ends no refusal of the one after it.
void ask_and_keep(const std::shared_ptr<PriceSource>& source, uint64_t generation) {
  if (auto price = source->rvn_price_in("KRW"); price && kept_generation() == generation) {
    note_rate_answer("KRW", price->price);
    keep_answer(*price, generation);
  }
}

}  // namespace

std::shared_ptr<PriceSource> price_source() {
  return source_slot().with([](std::optional<std::shared_ptr<PriceSource>>& source) {
    if (!source || !*source) source = std::make_shared<NoPriceSource>();
    return *source;
  });
}

void set_price_source(std::shared_ptr<PriceSource> source) {
  {
    KeptRate& kept = kept_rate();
    std::lock_guard lock(kept.lock);
    kept.rate.reset();
    kept.answered_at.reset();
    kept.asked_at.reset();
    kept.aged_upto.reset();
    kept.aged_by = 0;
    ++kept.generation;
  }
  clear_rate_refusals();
  source_slot().put(std::move(source));
}

std::optional<double> kept_krw_rate() {
  KeptRate& kept = kept_rate();
  std::lock_guard lock(kept.lock);
  const int64_t now = now_unix();
  bool gone = false;
  if (kept.answered_at && now - *kept.answered_at > kKeptRateMaxAgeSeconds) {
    kept.rate.reset();
    kept.answered_at.reset();
    gone = true;
  }
  if (gone || !kept.asked_at || now - *kept.asked_at >= kKeptRateAskGapSeconds || now < *kept.asked_at) {
    kept.asked_at = now;
    rt_spawn_blocking([source = price_source(), generation = kept.generation] { ask_and_keep(source, generation); });
  }
  return kept.rate;
}

void keep_price_answer(std::string_view currency, const PriceAnswer& answer) {
  note_rate_answer(currency, answer.price);
  if (currency == "KRW") keep_answer(answer, kept_generation());
}

void refresh_kept_krw_rate_for_tests() {
  uint64_t generation = 0;
  {
    KeptRate& kept = kept_rate();
    std::lock_guard lock(kept.lock);
    kept.asked_at = now_unix();
    generation = kept.generation;
  }
  ask_and_keep(price_source(), generation);
}

void age_kept_krw_rate_for_tests(int64_t seconds) {
  KeptRate& kept = kept_rate();
  std::lock_guard lock(kept.lock);
  if (!kept.answered_at) return;
  kept.aged_upto = *kept.answered_at;
  kept.aged_by = seconds;
  *kept.answered_at -= seconds;
}

}  // namespace qs::shop
