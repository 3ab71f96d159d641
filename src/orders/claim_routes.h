#pragma once
// Published offers sold through the buy page: the offer itself, the claim
// that hands out a fresh payment address for it, and the payment poll of
// such a sale (a till order's address is not one of them).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/record.h"
#include "net/server_request.h"
#include "shop_server/json_replies.h"
#include "orders/order_bodies.h"
#include "shop_server/server_state.h"

namespace qs::orders {

inline constexpr std::string_view kNoOfferText = "지금은 팔지 않는 물건입니다.";
inline constexpr std::string_view kBadDeliveryText = "받을 주소가 올바르지 않습니다.";
inline constexpr std::string_view kNoAddressGivenText = "주소 없음";
inline constexpr std::string_view kUnknownSaleText = "모르는 주문";

using shop_server::error_reply;
using shop_server::json_reply;

// GET /api/offer?id=: the offer as published, or 404.
ServerResponse offer_answer(const shop_server::ServerState& state, const std::string& id);

// The claim's answer.
struct ClaimReply {
  std::string address;
  Json fee;  // the developer-fee split
};
const RecordForm<ClaimReply>& record_form(Tag<ClaimReply>);

// The payment poll's answer.
struct ClaimPaidReply {
  bool paid = false;
  int64_t confirmations = 0;
  bool sent = false;
  // While nothing is paid and the node has no peers: a payment may not show yet.
  std::optional<bool> node_offline;
};
const RecordForm<ClaimPaidReply>& record_form(Tag<ClaimPaidReply>);

// POST /api/claim: checks the delivery address with the node, makes a
// "sell:<id>" address, records the claim and its fee; {address, fee}.
ServerResponse claim_answer(const shop_server::ServerState& state, const ClaimBody& body);

// GET /api/paid?a=: {paid, confirmations, sent} of a claimed sale address,
// with "node_offline": true while unpaid and the node has no peers.
ServerResponse paid_answer(const shop_server::ServerState& state, const std::optional<std::string>& address);

}  // namespace qs::orders
