#pragma once
// Readers of the outside price services: four exchange tickers and two
// exchange-rate services. No reader fails: every outside failure is a
// reading without an answer (or, for the rate, nothing).
#include <chrono>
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

// GET with the one time limit, a fresh connection and no retry; the body
// parsed as JSON whatever the status. Nothing on any failure.
std::optional<Json> fetch_json(const std::string& url);

// "KRW-RVN" or "USDT-RVN"; labelled "업비트".
SourceQuote upbit_ticker(std::string_view market);
SourceQuote bithumb_ticker();
// Binance, OKX, Upbit's USDT market, asked in that order.
std::vector<SourceQuote> usdt_tickers();

// A decimal number written as text ("0.0213", "2e-2"); nothing unless the
// whole text is one.
std::optional<double> decimal_text_value(std::string_view text);

struct FxRate {
  double rate = 0;  // units of the currency for one US dollar
  std::string label;
};
// The rate of `code` (used verbatim), kept six hours per code.
std::optional<FxRate> usd_rate(const std::string& code);
void clear_fx_cache_for_tests();

}  // namespace qs::prices
