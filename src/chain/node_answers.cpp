/*
 * Turns JSON answers into plain totals. Both sums answer zero for anything but an array, skip
 * entries that don't qualify and never fail, so a caller can't tell an empty list from a malformed
 * one.
 */
#include "chain/node_answers.h"

#include <limits>

#include "base/amounts.h"
#include "base/reader_reach.h"
#include "base/text.h"
#include "records/json_members.h"

namespace qs::chain {

double sum_received_to_address(const Json& details, const Json& reference) {
  if (!details.is_array()) return 0.0;
  QS_READS_OUTSIDE_INPUT();
  static const Json kNull;
  const Json* ref = json_member(reference, "address");
  // Summed in whole satoshi; the node writes each amount with 8 decimals.
  Amount total;
  for (const Json& entry : details) {
    if (!member_text_is(entry, "category", "receive")) continue;
    // A missing address on either side is compared as JSON null, so a reference without one
    // matches just the entries that lack or null theirs.
    const Json* address = json_member(entry, "address");
    if (!json_value_equals_2(address ? *address : kNull, ref ? *ref : kNull)) continue;
    if (auto amount = member_f64(entry, "amount")) total = total + amount_from_rvn(*amount).value_or(Amount());
  }
  return total.rvn();
}

uint64_t sum_rvn_satoshis(const Json& entries) {
  if (!entries.is_array()) return 0;
  QS_READS_OUTSIDE_INPUT();
  uint64_t total = 0;
  for (const Json& entry : entries) {
    const std::string* asset = member_str(entry, "assetName");
    if (asset && !iequals_ascii(*asset, "rvn")) continue;
    auto sats = member_u64(entry, "satoshis");
    if (!sats) continue;
    // Compares with the room left before adding, since the addition itself could wrap. With total
    // at max - 5, a further 9 gives max.
    total = *sats > std::numeric_limits<uint64_t>::max() - total ? std::numeric_limits<uint64_t>::max()
                                                                 : total + *sats;
  }
  return total;
}

Amount satoshi_amount(uint64_t sats) {
  // The comparison is made unsigned, before the cast, so a huge count can't turn negative.
  return Amount::from_sats(sats > static_cast<uint64_t>(Amount::kMaxSats) ? Amount::kMaxSats
                                                                          : static_cast<std::int64_t>(sats));
}

}  // namespace qs::chain
