/*
 * Works out the developer fee, the counter's waiting time and the split of a payment, from the
 * arguments and built-in settings alone. The split turns a floating fee into whole satoshi first
 * and gives the shop the remainder by subtraction, so rounding never loses or adds a satoshi.
 */
#include "shop/payment_rules.h"

#include <cmath>
#include <string>

#include "base/amounts.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "devfee/devfee_address.h"
#include "shop/menu_rules.h"

namespace qs::shop {

namespace {

constexpr Amount kSmallestFee = Amount::from_sats(546);

std::optional<double> finite(double v) { return std::isfinite(v) ? std::optional<double>(v) : std::nullopt; }

// RVN x 10^8 brought to a whole count, halves away from zero; nothing when
// that is not finite or beyond the supply cap.
std::optional<Amount> whole_sats(double rvn) {
  // The range is checked before the cast because converting a double that does not fit the integer
  // is undefined. 0.125 RVN becomes 12,500,000 satoshi.
  const double sats = std::round(rvn * 100'000'000.0);
  if (!std::isfinite(sats) || std::fabs(sats) > static_cast<double>(Amount::kMaxSats)) return std::nullopt;
  return Amount::from_sats(static_cast<std::int64_t>(sats));
}

}  // namespace

BOOST_DESCRIBE_STRUCT(FeeSettings, (), (on, rate, address, percent, default_percent))
const RecordForm<FeeSettings>& record_form(Tag<FeeSettings>) {
  using F = FeeSettings;
  static const RecordForm<F> form = described_form<F>("FeeSettings");
  return form;
}

BOOST_DESCRIBE_STRUCT(CounterWait, (), (confirmations, why, seconds, zero_ok, offline))
const RecordForm<CounterWait>& record_form(Tag<CounterWait>) {
  using C = CounterWait;
  static const RecordForm<C> form = described_form<C>("CounterWait");
  return form;
}

BOOST_DESCRIBE_STRUCT(DevFeeSplit, (), (total, shop_gets, fee, fee_rate, fee_address, collected, skip_reason))
const RecordForm<DevFeeSplit>& record_form(Tag<DevFeeSplit>) {
  using D = DevFeeSplit;
  static const RecordForm<D> form = described_form<D>("DevFeeSplit");
  return form;
}

DevFeeSettings default_dev_fee() { return {devfee::kDevfeeRate, devfee::devfee_address()}; }

FeeSettings fee_read() {
  // rate is a fraction and percent the same figure times 100: 0.01 is shown as 1.
  const DevFeeSettings fee = default_dev_fee();
  return FeeSettings{.on = true,
                     .rate = fee.rate,
                     .address = fee.address,
                     .percent = fee.rate * 100,
                     .default_percent = fee.rate * 100};
}

CounterWait counter_confirmations(double krw, bool online) {
  struct Row {
    int confirmations;
    const char* why;
  };
  // The first matching row wins, so the order of the tests matters: offline comes before any
  // amount, and each limit belongs to the lower row. 30,000 won waits for 0 confirmations, 30,001
  // and 300,000 for 1, 3,000,000 for 6, and anything above for 12.
  Row row{};
  if (!online)
    row = {-1, "인터넷이 끊겨 결제를 확인할 수 없습니다. 현금으로 받으세요."};
  else if (krw <= kSmallSaleKrw)
    row = {0, "손님 앞에서 파는 소액입니다. 멤풀에 뜨고 충돌이 없으면 바로 받으세요."};
  else if (krw <= 300000)
    row = {1, "평균 1분입니다. 가끔 2~3분 걸립니다."};
  else if (krw <= 3000000)
    row = {6, "약 6분입니다. 이 금액은 기다릴 값어치가 있습니다."};
  else
    row = {12, "약 12분. 큰 금액은 사람이 한 번 더 확인하세요."};
  // Each confirmation counts as 60 seconds, so 6 give 360. Offline reports 0 seconds, since its -1
  // would otherwise become -60.
  return CounterWait{.confirmations = row.confirmations,
                     .why = row.why,
                     .seconds = online ? row.confirmations * 60 : 0,
                     .zero_ok = online && krw <= kSmallSaleKrw,
                     .offline = !online};
}

DevFeeSplit fee_split(Amount total, double fee_rate, std::string_view fee_address) {
  const std::string address(trim_unicode_ws(fee_address));
  std::optional<Amount> fee = whole_sats(total.rvn() * fee_rate);
  // At a rate of 0.01, a total of 100,000,000 satoshi gives a fee of 1,000,000 and leaves the shop
  // 99,000,000. A total of 50,000 gives 500, below the smallest fee, so nothing is collected.
  const bool collected = !address.empty() && fee && *fee >= kSmallestFee;
  // An uncollected fee becomes zero, not null, so the shop gets the whole total and the parts
  // still add up.
  if (!collected) fee = Amount();
  const std::optional<Amount> shop_gets = fee ? std::optional<Amount>(total - *fee) : std::nullopt;
  return DevFeeSplit{.total = total,
                     .shop_gets = shop_gets,
                     .fee = fee,
                     .fee_rate = finite(fee_rate),
                     .fee_address = collected ? address : std::string(),
                     .collected = collected,
                     .skip_reason = collected         ? ""
                                    : address.empty() ? "개발비 주소가 정해지지 않았습니다"
                                                      : "개발비가 너무 작아 보내지 않습니다"};
}

}  // namespace qs::shop
