#pragma once
// The price of one RVN in a currency, from the exchanges' medians and,
// where needed, the US dollar rate.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "prices/price_services.h"

namespace qs::prices {

inline constexpr double kKrwMinTurnover = 1'000'000;
inline constexpr double kUsdtMinTurnover = 1'000;
inline constexpr std::string_view kKrwSwitchNote = "KRW 직접시장(업비트·빗썸) 응답 없음/거래 없음 — 달러 경유로 전환";

struct QuoteMedian {
  std::vector<std::string> sources;  // used labels, input order
  double median = 0;
  double spread = 0;                 // (largest - smallest) / median
  std::vector<std::string> dropped;  // answered but set aside, input order
};

// Unanswered readings count nowhere; an answered one is used when its price
// is above 0 and its turnover reaches `min_turnover`. Nothing when none is.
std::optional<QuoteMedian> median_fresh_quotes(const std::vector<SourceQuote>& quotes, double min_turnover);

// "₩" for "KRW", ...; any other text comes back unchanged.
std::string currency_symbol(std::string_view code);

// The price answer. `usd_rate` and `fx` are there only on the route through
// the US dollar.
struct RvnPrice {
  std::string currency;
  double rate = 0;
  std::vector<std::string> sources;
  double spread = 0;
  bool unstable = false;
  std::vector<std::string> dropped;
  bool direct = true;
  std::optional<double> usd_rate;
  std::optional<double> fx;
  std::string symbol;
};
const RecordForm<RvnPrice>& record_form(Tag<RvnPrice>);
Json rvn_price_json(const RvnPrice& price);

// How long one price may take, every source asked included: every source
// a road may need is asked at its start, so any that answers within it can
// give the price.
inline constexpr std::chrono::milliseconds kPriceDeadline{6000};

// Asks the exchanges afresh on every call; only exchange rates are kept.
Result<RvnPrice> rvn_price_in(std::string_view currency);
// `code` is upper-case and three letters; `note` ends the dropped list. The
// dollar markets and the currency's rate are asked side by side.
Result<RvnPrice> rvn_price_via_usd(const std::optional<std::string>& note, const std::string& code,
                                   PriceDeadline by = std::nullopt);

}  // namespace qs::prices
