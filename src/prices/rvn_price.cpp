#include "prices/rvn_price.h"

#include <algorithm>
#include <array>
#include <future>
#include <utility>

#include "base/record_write.h"
#include "base/text.h"

namespace qs::prices {

namespace {

constexpr double kUnstableSpread = 0.02;

struct SymbolRow {
  std::string_view code;
  std::string_view symbol;
};

constexpr std::array<SymbolRow, 19> kSymbols{{
    {"KRW", "₩"}, {"USD", "$"}, {"JPY", "¥"}, {"CNY", "¥"}, {"EUR", "€"}, {"GBP", "£"}, {"INR", "₹"},
    {"PHP", "₱"}, {"THB", "฿"}, {"VND", "₫"}, {"TRY", "₺"}, {"BRL", "R$"}, {"AUD", "$"}, {"CAD", "$"},
    {"NZD", "$"}, {"SGD", "$"}, {"HKD", "$"}, {"TWD", "$"}, {"MXN", "$"},
}};

bool three_letters(std::string_view code) {
  return code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

RvnPrice direct_price(const std::string& code, QuoteMedian m) {
  RvnPrice p;
  p.currency = code;
  p.rate = m.median;
  p.sources = std::move(m.sources);
  p.spread = m.spread;
  p.unstable = m.spread > kUnstableSpread;
  p.dropped = std::move(m.dropped);
  p.direct = true;
  p.symbol = currency_symbol(code);
  return p;
}

std::string joined_labels(const std::vector<std::string>& labels) {
  std::string out;
  for (const std::string& l : labels) {
    if (!out.empty()) out += "·";
    out += l;
  }
  return out;
}

}  // namespace

const RecordForm<RvnPrice>& record_form(Tag<RvnPrice>) {
  static const RecordForm<RvnPrice> form{"RvnPrice",
                                         {{"currency", &RvnPrice::currency},
                                          {"rate", &RvnPrice::rate},
                                          {"sources", &RvnPrice::sources},
                                          {"spread", &RvnPrice::spread},
                                          {"unstable", &RvnPrice::unstable},
                                          {"dropped", &RvnPrice::dropped},
                                          {"direct", &RvnPrice::direct},
                                          // A direct answer has no dollar members at all, not nulls.
                                          {"usd_rate", &RvnPrice::usd_rate, omit_absent},
                                          {"fx", &RvnPrice::fx, omit_absent},
                                          {"symbol", &RvnPrice::symbol}}};
  return form;
}

Json rvn_price_json(const RvnPrice& price) { return record_json(price); }

std::optional<QuoteMedian> median_fresh_quotes(const std::vector<SourceQuote>& quotes, double min_turnover) {
  QuoteMedian m;
  std::vector<double> used;
  for (const SourceQuote& q : quotes) {
    if (!q.answered) continue;
    // Written so that NaN fails both tests.
    if (q.price > 0 && q.volume >= min_turnover) {
      used.push_back(q.price);
      m.sources.push_back(q.label);
    } else {
      m.dropped.push_back(q.label);
    }
  }
  if (used.empty()) return std::nullopt;
  std::sort(used.begin(), used.end());
  const size_t n = used.size();
  m.median = n % 2 == 1 ? used[n / 2] : (used[n / 2 - 1] + used[n / 2]) * 0.5;
  m.spread = n == 1 ? 0.0 : (used.back() - used.front()) / m.median;
  return m;
}

std::string currency_symbol(std::string_view code) {
  if (code.size() == 3)
    for (const SymbolRow& row : kSymbols)
      if (row.code == code) return std::string(row.symbol);
  return std::string(code);
}

namespace {

// The answer through the dollar from the dollar markets' readings; the
// currency's rate, asked beside them, is waited for only when they give a
// price.
Result<RvnPrice> price_through_usd(const std::optional<std::string>& note, const std::string& code,
                                   const std::vector<SourceQuote>& usdt_quotes,
                                   std::future<std::optional<FxRate>>& rate, PriceDeadline by) {
  auto usdt = median_fresh_quotes(usdt_quotes, kUsdtMinTurnover);
  if (!usdt) return fail("지금은 RVN 시세를 가져오지 못했습니다. RVN 금액으로만 받을 수 있습니다.");
  const auto fx = take_usd_rate(rate, by);
  if (!fx) return fail(code + " 환율을 가져오지 못했습니다. 이 통화를 아직 지원하지 않거나, 환율 기관이 지금 응답하지 않습니다.");
  RvnPrice p;
  p.currency = code;
  p.rate = usdt->median * fx->rate;
  p.sources = {joined_labels(usdt->sources) + " (RVN/USD)", fx->label};
  p.spread = usdt->spread;
  p.unstable = usdt->spread > kUnstableSpread;
  p.dropped = std::move(usdt->dropped);
  if (note) p.dropped.push_back(*note);
  p.direct = false;
  p.usd_rate = usdt->median;
  p.fx = fx->rate;
  p.symbol = currency_symbol(code);
  return p;
}

}  // namespace

Result<RvnPrice> rvn_price_via_usd(const std::optional<std::string>& note, const std::string& code, PriceDeadline by) {
  auto rate = start_usd_rate(code, by);
  const std::vector<SourceQuote> usdt = usdt_tickers(by);
  return price_through_usd(note, code, usdt, rate, by);
}

Result<RvnPrice> rvn_price_in(std::string_view currency) {
  const std::string code = to_upper_unicode(currency);
  if (!three_letters(code)) return fail(code + " 는 통화 코드가 아닙니다. JPY·EUR 처럼 세 글자로 적어 주세요.");
  // Every source a road may need is asked at its start, side by side, all
  // within one deadline: a source that hangs costs the asker that long at
  // most, and any that answers within it can give the price. The order of
  // the sources stays the order of preference: the won markets, then the
  // dollar's, which are waited for only when the won markets give nothing.
  const PriceDeadline by = std::chrono::steady_clock::now() + kPriceDeadline;
  if (code == "KRW") {
    std::vector<TickerAsk> won;
    won.push_back({std::string(kUpbitLabel), [by] { return upbit_ticker("KRW-RVN", by); }});
    won.push_back({std::string(kBithumbLabel), [by] { return bithumb_ticker(by); }});
    std::vector<PendingReading> won_pending = start_readings(std::move(won));
    std::vector<PendingReading> usdt_pending = start_readings(usdt_asks(by));
    auto rate = start_usd_rate(code, by);
    if (auto m = median_fresh_quotes(take_readings(won_pending, by), kKrwMinTurnover))
      return direct_price(code, std::move(*m));
    return price_through_usd(std::string(kKrwSwitchNote), code, take_readings(usdt_pending, by), rate, by);
  }
  if (code == "USD") {
    if (auto m = median_fresh_quotes(usdt_tickers(by), kUsdtMinTurnover)) return direct_price(code, std::move(*m));
    return fail("지금은 " + code + " 시세를 가져오지 못했습니다. RVN 금액으로만 받을 수 있습니다.");
  }
  return rvn_price_via_usd(std::nullopt, code, by);
}

}  // namespace qs::prices
