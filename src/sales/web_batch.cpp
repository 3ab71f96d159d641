/*
 * Delivers a list of paid orders strictly one after another and reports what was sent and what was
 * passed over. `next_item` checks items until one can go out, `deliver_item` sends it, and the
 * delivery's callback calls `next_item` again with the following index. A shared `Batch` carries
 * the items, the passphrase copy and the growing answer across those callbacks. The day's total is
 * looked at during the check and really taken just before the delivery. When the items run out,
 * the passphrase copy is wiped and the answer goes to `done`.
 */
#include "sales/web_batch.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "base/record_describe.h"
#include "base/record_write.h"
#include "payout/payout_journal.h"
#include "sales/auto_passphrase.h"
#include "sales/delivery_usage.h"
#include "sales/remote_delivery.h"
#include "wallet/address_checks.h"

namespace qs::sales {

BOOST_DESCRIBE_STRUCT(WebSent, (), (id, asset, qty, to, txid))
const RecordForm<WebSent>& record_form(Tag<WebSent>) {
  static const RecordForm<WebSent> form = described_form<WebSent>("WebSent");
  return form;
}

// Written by hand because the optional members are left out when absent: a row without a cap
// problem has no "cap" key.
const RecordForm<WebSkipped>& record_form(Tag<WebSkipped>) {
  static const RecordForm<WebSkipped> form{"WebSkipped",
                                           {{"id", &WebSkipped::id},
                                            {"asset", &WebSkipped::asset, omit_absent},
                                            {"why", &WebSkipped::why},
                                            {"sent_today", &WebSkipped::sent_today, omit_absent},
                                            {"cap", &WebSkipped::cap, omit_absent},
                                            {"unconfirmed_payout", &WebSkipped::unconfirmed_payout, omit_absent}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(WebBatch, (), (sent, skipped, armed))
const RecordForm<WebBatch>& record_form(Tag<WebBatch>) {
  static const RecordForm<WebBatch> form = described_form<WebBatch>("WebBatch");
  return form;
}

namespace {

// State of one call. It is held by shared pointer because a delivery may finish after the function
// that started it has returned.
struct Batch {
  std::vector<Json> items;
  Amount cap;
  wallet::SharedPassphrase passphrase;  // the held one's copy, for the whole call
  wallet::Done done;
  WebBatch answer;
};

// Gives "" for a missing member, a member that is not text, or an item that is not an object. An
// id written as the number 17 therefore reads as empty and the item is skipped as incomplete.
std::string text_member(const Json& item, const char* key) {
  const auto it = item.is_object() ? item.find(key) : item.end();
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Json any_member(const Json& item, const char* key) {
  const auto it = item.is_object() ? item.find(key) : item.end();
  return it == item.end() ? Json(nullptr) : *it;
}

// The checks before the delivery; a skipped row or the order to deliver.
std::optional<Order> check_item(const Json& item, Amount cap, std::vector<WebSkipped>& skipped) {
  const std::string id = text_member(item, "id"), asset = text_member(item, "asset"), to = text_member(item, "to");
  const Json q = any_member(item, "qty");
  // A quantity that is missing or not a number counts as 1.
  const double qty = q.is_number() ? q.get<double>() : 1.0;
  // Written as a negated comparison so that NaN is refused along with 0 and negative quantities.
  if (id.empty() || asset.empty() || to.empty() || !(qty > 0)) {
    skipped.push_back({.id = id, .why = std::string(kWebIncompleteWhy)});
    return std::nullopt;
  }
  WebSkipped row{.id = id, .asset = asset};
  auto checked = wallet::address_is_mine(to);
  // A check that could not be made is treated like a bad address: the item is not sent.
  if (!checked || !checked->valid) {
    row.why = kWebBadAddressWhy;
    skipped.push_back(std::move(row));
    return std::nullopt;
  }
  // An early look that takes nothing. The cap itself may be reached: with a cap of 10 and 7 used
  // today, 3 more passes and 4 is skipped.
  if (const Amount today = delivery_usage_today(asset); today + units_of(qty) > cap) {
    row.why = kWebCapWhy;
    row.sent_today = today;
    row.cap = cap;
    skipped.push_back(std::move(row));
    return std::nullopt;
  }
  // Rebuilt with the quantity settled above and absent payment members as null, so that the
  // `Order` reader decides whether the payment proof is acceptable.
  const Json order = {{"id", id},
                      {"asset", asset},
                      {"qty", qty},
                      {"to", to},
                      {"order_addr", any_member(item, "order_addr")},
                      {"paid_rvn", any_member(item, "paid_rvn")},
                      {"payment_txid", any_member(item, "payment_txid")},
                      {"payment_vout", any_member(item, "payment_vout")}};
  auto read = read_value<Order>(order);
  if (!read) {
    row.why = kNoOrderProofText;
    skipped.push_back(std::move(row));
    return std::nullopt;
  }
  return std::move(*read);
}

// Declared ahead because this function and `deliver_item` call each other.
void next_item(std::shared_ptr<Batch> b, std::size_t i);

// The day's total takes the quantity right before the delivery, as one
// step with the check; a delivery that certainly sent nothing gives it back.
void deliver_item(std::shared_ptr<Batch> b, std::size_t i, Order order) {
  WebSkipped row{.id = order.id, .asset = order.asset};
  const Amount qty = units_of(order.qty.as_given);
  // Can refuse an item that passed `check_item`, since the day's total may have moved in between.
  const UsageTake take = take_delivery_usage(order.asset, qty, b->cap);
  if (!take.taken) {
    row.why = kWebCapWhy;
    row.sent_today = take.sent_today;
    row.cap = b->cap;
    b->answer.skipped.push_back(std::move(row));
    return next_item(std::move(b), i + 1);
  }
  // The delivery gets its own copy, so whatever becomes of that one, the batch's text remains for
  // the items that follow.
  auto copy = wallet::share_passphrase(std::string(b->passphrase->text()));
  // Capturing `b` keeps the batch alive until the outcome arrives.
  deliver_sale_order(order, std::move(copy), [b, i, order, qty, row](Result<Json> outcome) mutable {
    if (!outcome) {
      // An unclear failure keeps the quantity counted. With a cap of 10 and 7 used, taking 3 makes
      // 10; a certain failure brings it back to 7, while an unknown outcome leaves 10, so the cap
      // cannot be overrun by a transfer that did happen.
      if (nothing_went_out(outcome.error())) give_back_delivery_usage(order.asset, qty);
      row.why = outcome.message();
      if (outcome.error_kind() == ErrorKind::PayoutUnconfirmed) row.unconfirmed_payout = true;
      b->answer.skipped.push_back(std::move(row));
    } else if (const std::string txid = outcome->is_string() ? outcome->get<std::string>() : ""; txid.empty()) {
      // The delivery did not fail, so the quantity stays counted even though the row is listed as
      // skipped.
      row.why = kWebNoTxidWhy;
      b->answer.skipped.push_back(std::move(row));
    } else {
      payout::note_own_spend_txid(txid);
      b->answer.sent.push_back({order.id, order.asset, qty, order.to, txid});
    }
    // Runs after each of the three outcomes; without it the batch would stop here and `done` would
    // not be called.
    next_item(std::move(b), i + 1);
  });
}

void next_item(std::shared_ptr<Batch> b, std::size_t i) {
  // Items past the limit get no row at all: of 25 items, the last 5 appear in neither list.
  const std::size_t last = std::min(b->items.size(), kWebBatchLimit);
  for (; i < last; ++i) {
    std::optional<Order> order;
    Result<Json> checked = wallet::flow_detail::guarded("auto_deliver_web", [&]() -> Result<Json> {
      order = check_item(b->items[i], b->cap, b->answer.skipped);
      return Json();
    });
    // `order` is still empty in this case, so the loop records the message and goes on to the next
    // item.
    if (!checked) b->answer.skipped.push_back({.id = text_member(b->items[i], "id"), .why = checked.message()});
    // Leaves the loop; the delivery's callback resumes it at the next index.
    if (order) return deliver_item(std::move(b), i, std::move(*order));
  }
  // Must wait until the last delivery is over, as each one copies from this text.
  b->passphrase->wipe();
  b->done(record_json(b->answer));
}

}  // namespace

void deliver_web_orders(std::vector<Json> items, double daily_cap, wallet::Done done) {
  // Read once at the start. Disarming during the batch does not stop it, because it works from its
  // own copy.
  std::optional<std::string> held = auto_passphrase();
  if (!held) {
    done(record_json(WebBatch{}));
    return;
  }
  auto b = std::make_shared<Batch>();
  b->items = std::move(items);
  b->cap = units_of(daily_cap);
  b->passphrase = wallet::share_passphrase(std::move(*held));
  b->done = std::move(done);
  // Lets the caller tell an armed batch with nothing to do from one that had no passphrase.
  b->answer.armed = true;
  next_item(std::move(b), 0);
}

}  // namespace qs::sales
