#pragma once
// Small sums and encodings over the node's and Electrum servers' answers.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/amounts.h"
#include "base/json_fwd.h"

namespace qs::chain {

// The amounts of the "receive" entries of a transaction's `details` whose
// `address` equals the reference object's `address` (as JSON values; two
// missing addresses are equal). Entries whose amount is not a number are
// skipped.
double sum_received_to_address(const Json& details, const Json& reference);

// The `satoshis` of the RVN entries of an unspent-output list (node or
// Electrum form): entries whose `assetName` is missing, not a text, or "rvn"
// in any case. Negative or non-integer amounts add nothing; the sum stops
// at the largest u64 rather than wrapping.
uint64_t sum_rvn_satoshis(const Json& entries);

// A server's count of satoshi as an Amount; a count past the supply cap,
// which no address can hold, stops at the cap.
Amount satoshi_amount(uint64_t sats);

}  // namespace qs::chain
