#pragma once
// The till's money rules that need no node: how long to wait at the counter
// and how a payment splits between the shop and the developer fee.
#include <optional>
#include <string>
#include <string_view>

#include "base/amounts.h"
#include "base/json.h"
#include "base/record.h"

namespace qs::shop {

// Sales up to this many won may be taken before their first confirmation.
inline constexpr double kSmallSaleKrw = 30000;

// The built-in developer fee: 1 % to the address set when the program was
// built (empty: none).
struct DevFeeSettings {
  double rate = 0.01;
  std::string address;
};
DevFeeSettings default_dev_fee();
struct FeeSettings {
  bool on = true;
  double rate = 0;
  std::string address;
  double percent = 0;
  double default_percent = 0;
};
const RecordForm<FeeSettings>& record_form(Tag<FeeSettings>);
FeeSettings fee_read();

// How long the counter waits for a sale of that size.
struct CounterWait {
  int confirmations = 0;  // -1 offline
  std::string why;
  int seconds = 0;
  bool zero_ok = false;
  bool offline = false;
};
const RecordForm<CounterWait>& record_form(Tag<CounterWait>);
CounterWait counter_confirmations(double krw, bool online);

// The total and rate as given; the fee rounded half away from zero to whole
// satoshi from the floating product as the split has always been made, and
// the shop gets the rest. A rate that is not finite is null.
struct DevFeeSplit {
  Amount total;
  std::optional<Amount> shop_gets;
  std::optional<Amount> fee;
  std::optional<double> fee_rate;
  std::string fee_address;
  bool collected = false;
  std::string skip_reason;
};
const RecordForm<DevFeeSplit>& record_form(Tag<DevFeeSplit>);

// The fee is sent only to a non-blank address and from 546 satoshi on.
DevFeeSplit fee_split(Amount total, double fee_rate, std::string_view fee_address);

}  // namespace qs::shop
