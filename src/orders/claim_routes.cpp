/*
 * Answers the buy page's three requests: reading a published offer, claiming it, and polling
 * whether the claim was paid. A claim moves from address check to new node address to entry in the
 * shared order book to saved file, and the buyer learns the payment address only once the save has
 * landed. The poll later finds the sale in that same book by this address.
 */
#include "orders/claim_routes.h"

#include <optional>

#include "base/clock.h"
#include "base/log.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "companion/companion_notices.h"
#include "orders/claims.h"
#include "orders/order_intake.h"
#include "orders/order_quote.h"
#include "orders/pass_timer.h"
#include "records/json_members.h"
#include "shop/payment_rules.h"
#include "shop_server/gates.h"
#include "wallet/address_checks.h"
#include "wallet/wallet_queries.h"

namespace qs::orders {

using shop_server::ServerState;

BOOST_DESCRIBE_STRUCT(ClaimReply, (), (address, fee))
const RecordForm<ClaimReply>& record_form(Tag<ClaimReply>) {
  static const RecordForm<ClaimReply> form = described_form<ClaimReply>("ClaimReply");
  return form;
}

const RecordForm<ClaimPaidReply>& record_form(Tag<ClaimPaidReply>) {
  // With omit_absent an unset node_offline is left out of the JSON, so a client sees the member
  // only when it is true.
  static const RecordForm<ClaimPaidReply> form{"PaidReply",
                                               {{"paid", &ClaimPaidReply::paid},
                                                {"confirmations", &ClaimPaidReply::confirmations},
                                                {"sent", &ClaimPaidReply::sent},
                                                {"node_offline", &ClaimPaidReply::node_offline, omit_absent}}};
  return form;
}

ServerResponse offer_answer(const ServerState& state, const std::string& id) {
  auto offer = published_offer(state, id);
  if (!offer) return error_reply(ErrorKind::NotFound, kNoOfferText);
  return json_reply(HttpStatus::ok, *offer);
}

ServerResponse claim_answer(const ServerState& state, const ClaimBody& body) {
  auto checked = wallet::validate_address_is_mine(body.deliver_to);
  // A check that fails outright gets the same reply as an invalid address, and both stop here
  // before the node is asked for a new address.
  if (!checked || !wallet::member_is_true(*checked, "valid")) return error_reply(ErrorKind::BadInput, kBadDeliveryText);

  const std::optional<Offer> offer = order_book(state).offer(body.id);
  const Amount price = offer ? offer->rvn : Amount();

  // No earlier claim is looked up, so two claims of one id each ask for an address of their own.
  auto address = wallet::node_new_address("sell:" + body.id);
  if (!address) return shop_server::public_error_reply(ErrorKind::Upstream, "POST /api/claim", address.message());

  order_book(state).add_claim(*address, Claim{body.id, body.deliver_to});
  // A claim the shop cannot keep is not taken: no buyer pays an address
  // whose sale a restart forgets.
  if (!save_orders(state)) {
    // save_orders also returns false while the orders file is still unread. Either way the save
    // stays owed and a retry writes the claims the book holds by then, so this entry is
    // overwritten with an empty Order.
    order_book(state).update(*address, [](Order& order, TicketCounter&) { order = Order{}; });
    log_line("shop", "POST /api/claim: 주문을 저장하지 못해 받지 않았습니다");
    return error_reply(ErrorKind::Unavailable, kOrderNotSavedText);
  }
  assistant::companion_notify("order");

  const shop::DevFeeSettings settings = shop::default_dev_fee();
  const shop::DevFeeSplit split = shop::fee_split(price, settings.rate, settings.address);
  store_order_fee(state, *address, split.fee.value_or(Amount()));
  return json_reply(HttpStatus::ok, record_json(ClaimReply{*address, record_json(split)}));
}

ServerResponse paid_answer(const ServerState& state, const std::optional<std::string>& address) {
  if (!address || address->empty()) return error_reply(ErrorKind::BadInput, kNoAddressGivenText);
  if (!order_book(state).has_claim(*address)) return error_reply(ErrorKind::NotFound, kUnknownSaleText);
  // Answered from what the payment pass saw: the poll keeps the pass
  // looking, and never waits on the node itself.
  const int64_t now = std::max<int64_t>(now_unix(), 0);
  order_book(state).watch_claims(now);
  keep_payment_pass(state);
  ClaimPaidReply reply;
  // Presence decides, not the count: a seen value of 0 gives paid true with confirmations 0, while
  // nullopt leaves paid false.
  if (const std::optional<int64_t> seen = order_book(state).claim_paid_of(*address)) {
    reply.paid = true;
    reply.confirmations = *seen;
  }
  reply.sent = order_book(state).is_sent(*address);
  if (!reply.paid && !reply.sent && !order_book(state).node_online(now)) reply.node_offline = true;
  return json_reply(HttpStatus::ok, record_json(reply));
}

}  // namespace qs::orders
