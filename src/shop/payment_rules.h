#pragma once
// The till's money rules that need no node: how long to wait at the counter
// and how a payment splits between the shop and the developer fee.
#include <string>
#include <string_view>

#include "base/json.h"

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
// {on: true, rate, address, percent: 1.0, default_percent: 1.0}.
Json fee_read();

// {confirmations, why, seconds, zero_ok, offline}.
Json counter_confirmations(double krw, bool online);

// {total, shop_gets, fee, fee_rate, fee_address, collected, skip_reason}.
// The fee is sent only to a non-blank address and from 546 satoshi on.
Json dev_fee_split(double total, double fee_rate, std::string_view fee_address);

}  // namespace qs::shop
