#pragma once
// Readers of the outside price services: four exchange tickers and two
// exchange-rate services. No reader fails: every outside failure is a
// reading without an answer (or, for the rate, nothing).
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace qs::prices {

// Scheme and host of each service (settings); the paths are fixed.
struct PriceServices {
  std::string upbit = "https://api.upbit.com";
  std::string bithumb = "https://api.bithumb.com";
  std::string binance = "https://api.binance.com";
  std::string okx = "https://www.okx.com";
  std::string frankfurter = "https://api.frankfurter.dev";
  std::string exchangerate_api = "https://open.er-api.com";
  // One request, connecting included.
  std::chrono::milliseconds limit{12000};
};
PriceServices price_services();
void set_price_services(PriceServices services);

// One exchange's reading of one market.
struct SourceQuote {
  bool answered = false;
  double price = 0;   // in the market's quote currency per RVN
  double volume = 0;  // 24-hour turnover in the quote currency; 0 when unreadable
  std::string label;
};

inline constexpr std::string_view kUpbitLabel = "업비트";
inline constexpr std::string_view kBithumbLabel = "빗썸";
inline constexpr std::string_view kBinanceLabel = "바이낸스";
inline constexpr std::string_view kOkxLabel = "OKX";

// When a price's requests must all have ended; none leaves each request
// only its own limit.
using PriceDeadline = std::optional<std::chrono::steady_clock::time_point>;

// GET with the one time limit (cut to what is left before `by`), a fresh
// connection and no retry; the body parsed as JSON whatever the status.
// Nothing on any failure, or at once when `by` has passed.
std::optional<Json> fetch_json(const std::string& url, PriceDeadline by = std::nullopt);

// "KRW-RVN" or "USDT-RVN"; labelled "업비트".
SourceQuote upbit_ticker(std::string_view market, PriceDeadline by = std::nullopt);
SourceQuote bithumb_ticker(PriceDeadline by = std::nullopt);
// One reading to take, with the label it has when it gives none.
struct TickerAsk {
  std::string label;
  std::function<SourceQuote()> read;
};

// Binance, OKX, Upbit's USDT market, in that order, asked side by side.
std::vector<SourceQuote> usdt_tickers(PriceDeadline by = std::nullopt);
// The same three readings, to be taken beside others.
std::vector<TickerAsk> usdt_asks(PriceDeadline by);
// A reading under way on the blocking pool.
struct PendingReading {
  std::string label;
  std::future<SourceQuote> reading;
};
// Starts every reading at once; a job the pool could not start in time
// gives up on its own at its deadline.
std::vector<PendingReading> start_readings(std::vector<TickerAsk> asks);
// Their readings in the order asked; one still out shortly after `by`
// counts as unanswered (its requests end at `by` themselves).
std::vector<SourceQuote> take_readings(std::vector<PendingReading>& pending, PriceDeadline by);
// Both at once.
std::vector<SourceQuote> readings_side_by_side(std::vector<TickerAsk> asks, PriceDeadline by);

// A decimal number written as text ("0.0213", "2e-2"); nothing unless the
// whole text is one.
std::optional<double> decimal_text_value(std::string_view text);

struct FxRate {
  double rate = 0;  // units of the currency for one US dollar
  std::string label;
};
// The rate of `code` (used verbatim), kept six hours per code.
std::optional<FxRate> usd_rate(const std::string& code, PriceDeadline by = std::nullopt);
// The same asked on the blocking pool, beside the markets, and taken when
// it has come shortly after `by` at the latest (else nothing).
std::future<std::optional<FxRate>> start_usd_rate(const std::string& code, PriceDeadline by);
std::optional<FxRate> take_usd_rate(std::future<std::optional<FxRate>>& pending, PriceDeadline by);
void clear_fx_cache_for_tests();

}  // namespace qs::prices
