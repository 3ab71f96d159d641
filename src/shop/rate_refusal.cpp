#include "shop/rate_refusal.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "base/clock.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "records/json_members.h"
#include "runtime/runtime.h"
#include "shop/price_source.h"

namespace qs::shop {

namespace {

struct Refusals {
  std::mutex lock;
  std::map<std::string, RateRefusal> by_currency;
  std::optional<int64_t> asked_at;
  bool asking = false;
  uint64_t generation = 0;  // a source installed afresh asks afresh
};

Refusals& refusals() {
  // Never destroyed: runtime threads may still note an answer as the process ends.
  static NeverDestroyed<Refusals> kept;
  return *kept;
}

bool same_source(uint64_t generation) {
  Refusals& r = refusals();
  std::lock_guard lock(r.lock);
  return r.generation == generation;
}

// Asks the source for each refused currency in turn; an answer with a
// rate ends its refusal through keep_price_answer, unless the source was
// replaced meanwhile (its answer is for nobody then).
void ask_again(std::shared_ptr<PriceSource> source, std::vector<std::string> currencies, uint64_t generation) {
  for (const std::string& currency : currencies)
    if (auto price = source->rvn_price_in(currency); price && same_source(generation))
      keep_price_answer(currency, *price);
  Refusals& r = refusals();
  std::lock_guard lock(r.lock);
  if (r.generation != generation) return;
  r.asking = false;
  // The gap runs from the end: a stalled source is not asked back to back.
  r.asked_at = now_unix();
}

}  // namespace

BOOST_DESCRIBE_STRUCT(RateRefusal, (), (currency, since, at, orders, why))
const RecordForm<RateRefusal>& record_form(Tag<RateRefusal>) {
  static const RecordForm<RateRefusal> form = described_form<RateRefusal>("RateRefusal");
  return form;
}

void note_rate_refusal(std::string_view currency, std::string_view why) {
  const std::string code = to_upper_unicode(currency);
  const int64_t now = now_unix();
  Refusals& r = refusals();
  std::lock_guard lock(r.lock);
  RateRefusal& entry = r.by_currency[code];
  if (entry.orders == 0) {
    entry.currency = code;
    entry.since = now;
  }
  entry.at = now;
  ++entry.orders;
  entry.why = std::string(why);
}

void note_rate_answer(std::string_view currency, const Json& answer) {
  const std::optional<double> rate = member_f64(answer, "rate");
  if (!rate || !(*rate > 0)) return;
  Refusals& r = refusals();
  std::lock_guard lock(r.lock);
  r.by_currency.erase(to_upper_unicode(currency));
}

std::vector<RateRefusal> rate_refusals() {
  std::vector<RateRefusal> out;
  std::vector<std::string> currencies;
  uint64_t generation = 0;
  {
    Refusals& r = refusals();
    std::lock_guard lock(r.lock);
    for (const auto& [code, entry] : r.by_currency) {
      out.push_back(entry);
      currencies.push_back(code);
    }
    const int64_t now = now_unix();
    const bool due = !r.asked_at || now - *r.asked_at >= kRefusalAskGapSeconds || now < *r.asked_at;
    if (out.empty() || r.asking || !due) return out;
    r.asking = true;
    r.asked_at = now;
    generation = r.generation;
  }
  rt_spawn_blocking([source = price_source(), currencies = std::move(currencies), generation]() mutable {
    ask_again(std::move(source), std::move(currencies), generation);
  });
  return out;
}

std::vector<std::string> rate_refused_currencies() {
  std::vector<std::string> out;
  for (RateRefusal& refused : rate_refusals()) out.push_back(std::move(refused.currency));
  return out;
}

void clear_rate_refusals() {
  Refusals& r = refusals();
  std::lock_guard lock(r.lock);
  r.by_currency.clear();
  r.asked_at.reset();
  r.asking = false;
  ++r.generation;
}

}  // namespace qs::shop
