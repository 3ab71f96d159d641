#include "orders/claim_routes.h"

#include <set>

#include "base/record_write.h"
#include "companion/companion_notices.h"
#include "orders/claims.h"
#include "orders/order_quote.h"
#include "records/json_members.h"
#include "shop/order_payments.h"
#include "shop/payment_rules.h"
#include "shop_server/gates.h"
#include "wallet/address_checks.h"
#include "wallet/wallet_queries.h"

namespace qs::orders {

using shop_server::ServerState;

namespace {

struct ClaimReply {
  std::string address;
  Json fee;  // the developer-fee split
};
const RecordForm<ClaimReply>& record_form(Tag<ClaimReply>) {
  static const RecordForm<ClaimReply> form{"ClaimReply",
                                           {{"address", &ClaimReply::address}, {"fee", &ClaimReply::fee}}};
  return form;
}

struct ClaimPaidReply {
  bool paid = false;
  int64_t confirmations = 0;
  bool sent = false;
};
const RecordForm<ClaimPaidReply>& record_form(Tag<ClaimPaidReply>) {
  static const RecordForm<ClaimPaidReply> form{"PaidReply",
                                               {{"paid", &ClaimPaidReply::paid},
                                                {"confirmations", &ClaimPaidReply::confirmations},
                                                {"sent", &ClaimPaidReply::sent}}};
  return form;
}

std::optional<Json> claim_offer(const ServerState& state, const std::string& id) {
  return state.offers->with([&](const std::map<std::string, Json>& offers) -> std::optional<Json> {
    auto it = offers.find(id);
    if (it == offers.end()) return std::nullopt;
    return it->second;
  });
}

}  // namespace

ServerResponse offer_answer(const ServerState& state, const std::string& id) {
  auto offer = claim_offer(state, id);
  if (!offer) return error_reply(ErrorKind::NotFound, kNoOfferText);
  return json_reply(200, *offer);
}

ServerResponse claim_answer(const ServerState& state, const ClaimBody& body) {
  auto checked = wallet::validate_address_is_mine(body.deliver_to);
  if (!checked || !wallet::member_is_true(*checked, "valid")) return error_reply(ErrorKind::BadInput, kBadDeliveryText);

  const std::optional<Json> offer = claim_offer(state, body.id);
  const Amount price = offer ? rvn_member(*offer) : Amount();

  auto address = wallet::node_new_address("sell:" + body.id);
  if (!address) return shop_server::public_error_reply(ErrorKind::Upstream, "POST /api/claim", address.error());

  order_book(state).add_claim(*address, Claim{body.id, body.deliver_to});
  save_orders(state);
  assistant::companion_notify("order");

  const shop::DevFeeSettings settings = shop::default_dev_fee();
  const shop::DevFeeSplit split = shop::fee_split(price, settings.rate, settings.address);
  store_order_fee(state, *address, split.fee.value_or(Amount()));
  return json_reply(200, record_json(ClaimReply{*address, record_json(split)}));
}

ServerResponse paid_answer(const ServerState& state, const std::optional<std::string>& address) {
  if (!address || address->empty()) return error_reply(ErrorKind::BadInput, kNoAddressGivenText);
  if (!order_book(state).has_claim(*address)) return error_reply(ErrorKind::NotFound, kUnknownSaleText);

  auto checked = shop::order_payments(*address, 1);
  if (!checked) return shop_server::public_error_reply(ErrorKind::Upstream, "GET /api/paid", checked.error());
  ClaimPaidReply reply;
  if (!checked->payments.empty()) {
    reply.paid = true;
    reply.confirmations = checked->payments.front().confirmations;
  }
  reply.sent = state.sent->with([&](const std::set<std::string>& sent) { return sent.contains(*address); });
  return json_reply(200, record_json(reply));
}

}  // namespace qs::orders
