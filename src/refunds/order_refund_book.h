#pragma once
// What an owner's refund of an order leaves behind once its money went out:
// a refund line in the sales ledger, the order refunded on the till and,
// when the refund says so, the order's passes voided.
#include <cstdint>
#include <string>

#include "base/amounts.h"
#include "base/json_fwd.h"

namespace qs::refunds {

// The refund line of the order's refund, in the currency of the order's
// sale (its share of the sale's amount, at the sale's rate); an order
// without a sale in the last fortnight books the RVN alone.
Json order_refund_line_fields(const Json* sale, Amount refund);

// Whether the sales ledger of the last 15 days holds a refund line of `txid`.
bool refund_booked(const std::string& txid, std::int64_t now);

// Books the owner's refund `id` (its transaction `txid`) of `order` once: a
// second booking of the same transaction (a repeat of a refund already
// made) adds no line. A ledger that cannot be written is logged: the money
// has left either way. Once the sale is given back whole, by this refund
// or with the refunds before it of either way, the till's order (when it
// holds one) is marked refunded and the passes the order issued are
// voided; after a part the order stays open for the rest, and its passes
// go only when `void_passes` asks so. An order whose sale is not in the
// fortnight's books is marked refunded at its first refund.
void book_order_refund(const std::string& order, const std::string& id, const std::string& to, const std::string& txid,
                       Amount amount, const std::string& reason, bool void_passes, std::int64_t now);

}  // namespace qs::refunds
