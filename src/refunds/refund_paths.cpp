/*
 * Adds up what has already gone back of one sale from two records: the owner's finished payouts,
 * whose ids carry the satoshi, and the staff refund journal. One path gathers the figures to show
 * and the other decides whether a further owner refund may go out, both matching journal entries
 * to the sale in the same way. The decision writes nothing, so it holds only while no other refund
 * of the sale can start; send_order_refund therefore asks for it under the staff refund lock.
 */
#include "refunds/refund_paths.h"

#include <algorithm>
#include <optional>

#include "base/json.h"
#include "base/record_describe.h"
#include "ledger/ledger_summary.h"
#include "payout/payout_journal.h"
#include "records/json_members.h"
#include "refunds/refund_journal_file.h"
#include "refunds/refund_send.h"
#include "refunds/staff_refund.h"

namespace qs::refunds {

namespace {

// The satoshi an owner's refund id "<order>-<satoshis>" (or, for a later
// refund of the order, "<order>-<satoshis>-<place>") names after `prefix`.
std::optional<std::uint64_t> refund_id_sats(std::string_view id, std::size_t prefix) {
  // With prefix "A1-", the id "A1-250000000-2" leaves "250000000-2": the place "2" is checked and
  // cut off, and 250000000 is returned.
  std::string_view digits = id.substr(prefix);
  if (const auto dash = digits.find('-'); dash != std::string_view::npos) {
    const std::string_view place = digits.substr(dash + 1);
    if (place.empty() || place.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    digits = digits.substr(0, dash);
  }
  // Eighteen digits stay below 10^18, so the sum below cannot overflow 64 bits.
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  std::uint64_t sats = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    sats = sats * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return sats;
}

}  // namespace

OwnerRefunds owner_refunds_of(const std::string& order, std::string_view besides) {
  OwnerRefunds out;
  const fs::path folder = payout::payout_folder();
  const std::string prefix = order + "-";
  // A marker that cannot be read may be this order's.
  auto pending = payout::payout_pending(folder, payout::kRefundKind);
  out.unsettled = !pending || (*pending && (*pending)->id.starts_with(prefix));
  // So may a record that cannot be read: what it paid is not known.
  auto ids = payout::payout_done_ids(folder, payout::kRefundKind, prefix);
  if (!ids) {
    out.unsettled = true;
    return out;
  }
  for (const payout::PayoutDoneId& done : *ids) {
    const auto sats = refund_id_sats(done.id, prefix.size());
    // The prefix can also match an id of another shape; one that names no satoshi enters neither
    // the count nor the sum.
    if (!sats) continue;
    ++out.made;
    // The refund `besides` names still counts in `made`. With refunds of 100 and 200 made and the
    // first named, made is 2 and sats is 200.
    if (done.id != besides) out.sats += *sats;
  }
  return out;
}

BOOST_DESCRIBE_STRUCT(OrderRefundFigures, (), (paid, refunded, made, unsettled))
const RecordForm<OrderRefundFigures>& record_form(Tag<OrderRefundFigures>) {
  using F = OrderRefundFigures;
  static const RecordForm<F> form = described_form<F>("OrderRefundFigures");
  return form;
}

Result<OrderRefundFigures> order_refund_figures(const std::string& order, std::int64_t now, std::string_view besides) {
  auto journal = read_refund_journal_file(refund_journal_path());
  if (!journal) return std::move(journal).take_error();
  auto sales = ledger::recent_sales(now);
  if (!sales) return std::move(sales).take_error();
  const std::optional<Json> sale = (*sales)->sale_of(order);
  const std::string* payment = sale ? member_str(*sale, "txid") : nullptr;
  const OwnerRefunds owner = owner_refunds_of(order, besides);
  OrderRefundFigures out{.paid = sale ? amount_from_json(sale->value("rvn", Json())) : std::nullopt,
                         .made = owner.made,
                         .unsettled = owner.unsettled};
  std::uint64_t refunded = owner.sats;
  for (const Reservation& r : journal->reservations) {
    // A reservation belongs to the sale by its order address or by the payment's txid; without a
    // sale only the address can match.
    if (r.order_address != order && !(payment && r.payment_txid == *payment)) continue;
    if (r.state == "reserved" || r.state == "dispatching") out.unsettled = true;
    // An open reservation counts as refunded too, since its coins may still go out.
    if (r.state != "cancelled") refunded += r.sats;
  }
  // Capped while still unsigned, so the cast to a signed amount cannot turn negative.
  out.refunded =
      Amount::from_sats(static_cast<std::int64_t>(std::min(refunded, static_cast<std::uint64_t>(Amount::kMaxSats))));
  return out;
}

Status owner_refund_beside_staff(const std::string& order, const std::string& id, Amount amount, std::int64_t now) {
  auto journal = read_refund_journal_file(refund_journal_path());
  if (!journal) return std::move(journal).take_error();
  auto sales = ledger::recent_sales(now);
  if (!sales) return std::move(sales).take_error();
  const std::optional<Json> sale_found = (*sales)->sale_of(order);
  const Json* sale = sale_found ? &*sale_found : nullptr;
  const std::string* payment = sale ? member_str(*sale, "txid") : nullptr;
  if (payment && payout::payout_scope_valid(*payment))
    if (auto lane = payout::payout_pending(payout::payout_folder(), kStaffRefundKind, *payment); lane && *lane)
      // Named, but not of the refund's own kind: its screen settles only that.
      return fail(payout::pending_payout_text(**lane));
  std::uint64_t refunded = 0;
  for (const Reservation& r : journal->reservations) {
    if (r.order_address != order && !(payment && r.payment_txid == *payment)) continue;
    // An open staff refund ends the check here, so the sum below holds "complete" ones only.
    if (r.state == "reserved" || r.state == "dispatching") return fail(std::string(kEarlierRefundOpenText));
    if (r.state != "cancelled") refunded += r.sats;
  }
  // With no sale found there is no paid amount to compare with; only the checks above apply.
  if (sale == nullptr) return {};
  const std::optional<Amount> paid = amount_from_json(sale->value("rvn", Json()));
  if (!paid) return {};
  const std::string prefix = order + "-";
  auto ids = payout::payout_done_ids(payout::payout_folder(), payout::kRefundKind, prefix);
  if (!ids) return std::move(ids).take_error();
  // A payout with this same id is left out because `asked` already carries its amount.
  for (const payout::PayoutDoneId& done : *ids)
    if (const auto sats = refund_id_sats(done.id, prefix.size()); sats && done.id != id) refunded += *sats;
  // A negative amount cast to unsigned would become huge, so it asks for 0.
  const std::uint64_t asked = amount.is_positive() ? static_cast<std::uint64_t>(amount.sats()) : 0;
  // Reaching the paid amount exactly is allowed: with 500 paid and 300 refunded, 200 passes and
  // 201 is refused.
  if (refunded + asked > static_cast<std::uint64_t>(paid->sats())) return fail(std::string(kRefundsPastPaidText));
  return {};
}

}  // namespace qs::refunds
