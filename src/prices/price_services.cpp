/*
 * Asks outside services for RVN prices and US dollar rates, and turns failures into unanswered
 * readings or empty optionals. A reader copies the current hosts out of a locked slot, gets parsed
 * JSON from fetch_json and picks its numbers from it. Work done side by side goes to the pool
 * through rt_spawn_value and is collected from futures in the order it was started. The deadline
 * is applied twice, to the request itself and to the wait for its future. Exchange rates are also
 * cached under a second mutex, and neither mutex is held while a request runs.
 */
#include "prices/price_services.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <future>
#include <map>
#include <mutex>
#include <utility>

#include "base/clock.h"
#include "base/json.h"
#include "base/never_destroyed.h"
#include "base/text.h"
#include "net/http_client.h"
#include "records/json_members.h"
#include "runtime/spawn_value.h"

namespace qs::prices {

namespace {

// `lock` guards `services`, which leaves the slot only as a copy.
struct ServicesSlot {
  std::mutex lock;
  PriceServices services;
};

// Never destroyed, as the cache below: a price asked on the blocking pool
// may still read them as the process ends.
ServicesSlot& services_slot() {
  static NeverDestroyed<ServicesSlot> slot;
  return *slot;
}

// `fetched_at` is in Unix seconds, taken when the answer is stored, not when it was asked for.
struct FxEntry {
  int64_t fetched_at = 0;
  FxRate rate;
};

// One entry per currency code. An expired entry stays in the map until a newly fetched rate
// replaces it.
struct FxCache {
  std::mutex lock;
  std::map<std::string, FxEntry, std::less<>> entries;
};

FxCache& fx_cache() {
  static NeverDestroyed<FxCache> cache;
  return *cache;
}

// Compared with <=, so an entry 21,599 seconds old is still used and one of 21,600 is asked for
// again.
constexpr int64_t kFxKeepSeconds = 21'599;

// Whether work started beside others has its value, waiting for it until
// shortly after `by`: a job the pool started late still ends at `by`.
template <class T>
bool came_by(std::future<T>& pending, PriceDeadline by) {
  // A job's requests end at `by`, but it still needs a moment to hand over its result; without
  // this margin an answer arriving just in time would be lost.
  constexpr auto kGrace = std::chrono::seconds(1);
  // A future whose value was already taken is invalid, and waiting on it would be undefined.
  if (!pending.valid()) return false;
  // With no deadline this returns true without waiting, and the caller's get() does the blocking.
  return !by || pending.wait_until(*by + kGrace) == std::future_status::ready;
}

// A member read as a price: a JSON number as it is, or a decimal text.
std::optional<double> number_member(const Json& holder, std::string_view key, bool as_text) {
  const Json* m = json_member(holder, key);
  // The two forms are not interchangeable: with `as_text` set, a JSON number counts as absent.
  if (as_text) {
    const std::string* t = json_text(m);
    return t ? decimal_text_value(*t) : std::nullopt;
  }
  return json_f64(m);
}

// The reading of one ticker from the object that holds its two members.
SourceQuote ticker_reading(const Json* holder, std::string_view price_key, std::string_view volume_key,
                           bool as_text, std::string_view label) {
  // The label is set before any check, so an unanswered reading still names its exchange.
  SourceQuote q;
  q.label = std::string(label);
  if (holder == nullptr || !holder->is_object()) return q;
  const auto price = number_member(*holder, price_key, as_text);
  // Only the price decides whether the exchange answered; an unreadable volume does not discard
  // the reading.
  if (!price) return q;
  q.answered = true;
  q.price = *price;
  q.volume = number_member(*holder, volume_key, as_text).value_or(0.0);
  return q;
}

// The first element of an array that has one, else nullptr.
const Json* first_element(const Json* list) {
  if (list == nullptr || !list->is_array() || list->empty()) return nullptr;
  return &list->front();
}

// Both rate services are read in the same shape, an object "rates" keyed by currency code, as in
// {"rates": {"KRW": 1400}}.
std::optional<double> rate_in(const std::optional<Json>& reply, const std::string& code) {
  if (!reply) return std::nullopt;
  const Json* rates = json_member(*reply, "rates");
  if (rates == nullptr || !rates->is_object()) return std::nullopt;
  return json_f64(json_member(*rates, code));
}

}  // namespace

// The copy lets a caller keep one consistent set of hosts even if another thread installs new ones
// meanwhile.
PriceServices price_services() {
  ServicesSlot& slot = services_slot();
  std::lock_guard lock(slot.lock);
  return slot.services;
}

void set_price_services(PriceServices services) {
  ServicesSlot& slot = services_slot();
  std::lock_guard lock(slot.lock);
  slot.services = std::move(services);
}

std::optional<Json> fetch_json(const std::string& url, PriceDeadline by) {
  auto limit = price_services().limit;
  if (by) {
    // Rounded up, so that 0.4 ms left becomes 1 ms and not 0, which would count as passed. With a
    // limit of 12,000 ms and 3,000.2 ms left, the request gets 3,001 ms.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*by - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) return std::nullopt;
    limit = std::min(limit, left);
  }
  // A fresh connection each time, which libcurl never sends twice.
  const HttpResponse r = http_send({.url = url, .timeout = limit, .connect_timeout = limit, .idempotent = false});
  if (!r.ok()) return std::nullopt;
  auto parsed = json_parse(r.body);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::optional<double> decimal_text_value(std::string_view text) {
  std::string_view s = text;
  // from_chars accepts a leading minus but no plus, so the plus is dropped first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // `digits` serves only the check of the first character; the number is parsed from `s`, which
  // keeps its minus sign.
  std::string_view digits = s;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  // from_chars also reads "inf" and "nan", which are no decimal numbers.
  if (digits.empty() || !((digits.front() >= '0' && digits.front() <= '9') || digits.front() == '.'))
    return std::nullopt;
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // Both conditions matter: "0.02x" parses but stops before the end, and "1e999" is out of range.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// The label is kept beside the future, so that a job that throws or comes late can still be named.
std::vector<PendingReading> start_readings(std::vector<TickerAsk> asks) {
  std::vector<PendingReading> pending;
  pending.reserve(asks.size());
  for (TickerAsk& ask : asks) pending.push_back({std::move(ask.label), rt_spawn_value(std::move(ask.read))});
  return pending;
}

// Every wait is against the same point in time, so the waits together end about a second after
// `by`, however many readings are late. The result has one entry for each pending reading, in the
// same order.
std::vector<SourceQuote> take_readings(std::vector<PendingReading>& pending, PriceDeadline by) {
  std::vector<SourceQuote> out;
  out.reserve(pending.size());
  for (PendingReading& p : pending) {
    if (!came_by(p.reading, by)) {
      out.push_back(SourceQuote{.label = p.label});
      continue;
    }
    // get() rethrows whatever the job threw, which becomes an unanswered reading here. It also
    // uses up the future, so taking the same readings again would give them as unanswered.
    try {
      out.push_back(p.reading.get());
    } catch (const std::exception&) {
      out.push_back(SourceQuote{.label = p.label});
    }
  }
  return out;
}

std::vector<SourceQuote> readings_side_by_side(std::vector<TickerAsk> asks, PriceDeadline by) {
  std::vector<PendingReading> pending = start_readings(std::move(asks));
  return take_readings(pending, by);
}

SourceQuote upbit_ticker(std::string_view market, PriceDeadline by) {
  const auto reply = fetch_json(price_services().upbit + "/v1/ticker?markets=" + std::string(market), by);
  // The reply is an array, and its first element is the market asked for.
  return ticker_reading(reply ? first_element(&*reply) : nullptr, "trade_price", "acc_trade_price_24h", false,
                        kUpbitLabel);
}

SourceQuote bithumb_ticker(PriceDeadline by) {
  const auto reply = fetch_json(price_services().bithumb + "/public/ticker/RVN_KRW", by);
  return ticker_reading(reply ? json_member(*reply, "data") : nullptr, "closing_price", "acc_trade_value_24H", true,
                        kBithumbLabel);
}

std::vector<SourceQuote> usdt_tickers(PriceDeadline by) { return readings_side_by_side(usdt_asks(by), by); }

// The Binance and OKX addresses are fixed when the asks are built, while Upbit's is looked up when
// its job runs.
std::vector<TickerAsk> usdt_asks(PriceDeadline by) {
  const PriceServices hosts = price_services();
  std::vector<TickerAsk> asks;
  // The address is captured by value because `hosts` is gone by the time the job may run.
  asks.push_back({std::string(kBinanceLabel), [url = hosts.binance + "/api/v3/ticker/24hr?symbol=RVNUSDT", by] {
                    const auto binance = fetch_json(url, by);
                    return ticker_reading(binance ? &*binance : nullptr, "lastPrice", "quoteVolume", true,
                                          kBinanceLabel);
                  }});
  asks.push_back({std::string(kOkxLabel), [url = hosts.okx + "/api/v5/market/ticker?instId=RVN-USDT", by] {
                    const auto okx = fetch_json(url, by);
                    const Json* okx_data = okx && okx->is_object() ? json_member(*okx, "data") : nullptr;
                    return ticker_reading(first_element(okx_data), "last", "volCcy24h", true, kOkxLabel);
                  }});
  asks.push_back({std::string(kUpbitLabel), [by] { return upbit_ticker("USDT-RVN", by); }});
  return asks;
}

// The cache lock is released during the requests, so two callers that both miss will both ask, and
// the later one to finish stores its rate. Only successes are stored, so a failed code is asked
// for again on the next call.
std::optional<FxRate> usd_rate(const std::string& code, PriceDeadline by) {
  FxCache& cache = fx_cache();
  {
    std::lock_guard lock(cache.lock);
    const auto it = cache.entries.find(code);
    if (it != cache.entries.end() && now_unix() - it->second.fetched_at <= kFxKeepSeconds) return it->second.rate;
  }
  std::optional<FxRate> got;
  const PriceServices hosts = price_services();
  // The code is encoded only for the address; the lookup in the reply and the cache key use it as
  // given.
  const auto ecb = fetch_json(hosts.frankfurter + "/v1/latest?from=USD&to=" + percent_encode(code), by);
  // The second service is asked only when the first yields no rate for this code, and it has just
  // the time left before the same deadline.
  if (const auto rate = rate_in(ecb, code)) {
    const std::string* date = json_text(json_member(*ecb, "date"));
    got = FxRate{*rate, "ECB " + (date ? *date : std::string())};
  } else if (const auto other = rate_in(fetch_json(hosts.exchangerate_api + "/v6/latest/USD", by), code)) {
    got = FxRate{*other, "exchangerate-api"};
  }
  if (!got) return std::nullopt;
  std::lock_guard lock(cache.lock);
  cache.entries[code] = FxEntry{std::max<int64_t>(now_unix(), 0), *got};
  return got;
}

std::future<std::optional<FxRate>> start_usd_rate(const std::string& code, PriceDeadline by) {
  return rt_spawn_value([code, by] { return usd_rate(code, by); });
}

// Lateness, an exception in the job and a rate neither service had all give the same empty result.
std::optional<FxRate> take_usd_rate(std::future<std::optional<FxRate>>& pending, PriceDeadline by) {
  if (!came_by(pending, by)) return std::nullopt;
  try {
    return pending.get();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void clear_fx_cache_for_tests() {
  FxCache& cache = fx_cache();
  std::lock_guard lock(cache.lock);
  cache.entries.clear();
}

}  // namespace qs::prices
