#pragma once
// Automatic delivery of the shop's paid web orders: at most 20 per call,
// each checked (complete, a valid address, the day's cap, a payment proof)
// and delivered as one remote sale order with the held passphrase.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/amounts.h"
#include "base/json.h"
#include "base/record.h"
#include "wallet/wallet_flow.h"

namespace qs::sales {

inline constexpr std::size_t kWebBatchLimit = 20;
inline constexpr std::string_view kWebIncompleteWhy = "보낼 정보가 모자랍니다";
inline constexpr std::string_view kWebBadAddressWhy = "받을 주소가 올바르지 않습니다";
inline constexpr std::string_view kWebCapWhy = "오늘 한도를 넘었습니다";
inline constexpr std::string_view kWebNoTxidWhy = "전송 번호를 못 받았습니다";

struct WebSent {
  std::string id;
  std::string asset;
  Amount qty;  // as the transfer sent it (the node takes only whole units)
  std::string to;
  std::string txid;
};
const RecordForm<WebSent>& record_form(Tag<WebSent>);
// An order passed over: why, with the asset once the order names one in
// full, the day so far when the cap stopped it, and true in
// `unconfirmed_payout` when an earlier payout whose outcome is unknown
// held it back.
struct WebSkipped {
  std::string id;
  std::optional<std::string> asset;
  std::string why;
  std::optional<Amount> sent_today, cap;
  std::optional<bool> unconfirmed_payout;
};
const RecordForm<WebSkipped>& record_form(Tag<WebSkipped>);
struct WebBatch {
  std::vector<WebSent> sent;
  std::vector<WebSkipped> skipped;
  bool armed = false;
};
const RecordForm<WebBatch>& record_form(Tag<WebBatch>);

// Never fails: every reason is a skipped row.
void deliver_web_orders(std::vector<Json> items, double daily_cap, wallet::Done done);

}  // namespace qs::sales
