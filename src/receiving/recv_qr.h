#pragma once
// Payment request links ("raven:<address>?amount=..&label=..", the scheme
// Ravencoin wallets read) and their QR code, for any address the node calls
// valid.
#include <optional>
#include <string>
#include <string_view>

#include "base/amounts.h"
#include "base/json_fwd.h"
#include "base/plain_decimal.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::receiving {

inline constexpr std::string_view kNotRavenAddressText = "올바른 레이븐 주소가 아닙니다.";

using qs::plain_decimal;

// The link: the amount only above 0, in whole satoshi (wallets refuse a
// ninth decimal), the label trimmed and percent-encoded only when not
// blank; "?" only when a parameter follows.
std::string payment_request_uri(std::string_view address, std::optional<Amount> amount,
                                const std::optional<std::string>& label);

// The link of a payment request and its QR code, with whether the node
// holds the address's key (`mine`) or only watches it.
struct PaymentRequest {
  std::string address;
  std::string uri;
  std::string svg;
  bool mine = false;
  bool watching = false;
};
const RecordForm<PaymentRequest>& record_form(Tag<PaymentRequest>);

Result<PaymentRequest> recv_qr(std::string_view address, std::optional<Amount> amount,
                               const std::optional<std::string>& label);

}  // namespace qs::receiving
