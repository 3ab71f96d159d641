#pragma once
// Paying a linked phone's request: the review has the node build and fund
// the exact transaction and checks that it pays what was asked and returns
// every other output to this wallet; the approval pays exactly the reviewed
// transaction, once, under the payout journal, and answers the phone.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/record.h"
#include "base/result.h"
#include "wallet/wallet_flow.h"

namespace qs::wallet_link {

struct SpendReview {
  std::string id;
  bool short_ = false;  // the wallet cannot pay: nothing else is answered
  std::optional<std::string> kind;
  std::optional<std::string> to;
  std::optional<std::string> sats;
  std::optional<std::string> feeSats;
  std::optional<std::string> totalSats;
  std::optional<std::string> fingerprint;
  std::optional<std::string> phoneName;
  std::optional<int64_t> expires;
  std::optional<bool> isMine;
};
const RecordForm<SpendReview>& record_form(Tag<SpendReview>);

struct SpendApproved {
  std::string txid;
  std::optional<bool> again;
};
const RecordForm<SpendApproved>& record_form(Tag<SpendApproved>);

// The first 16 bytes of SHA-256 of the text, as 32 hex digits.
std::string review_fingerprint(std::string_view hex);

// Every coin still unspent, and their total in satoshi.
std::pair<bool, uint64_t> inputs_still_unspent(const std::vector<std::pair<std::string, uint64_t>>& inputs);

// Settling a linked phone's lost send (send_ack, kind "wallet-link") ends
// its request as found (sent, with its spend entry and result) or as never
// sent (refused "not-sent", no longer counted), and tells the phone.
void install_wallet_link_settle_hooks();

Result<SpendReview> wallet_link_review(const std::string& id);
Result<SpendApproved> wallet_link_approve(const std::string& id, const std::string& fingerprint,
                                          wallet::Passphrase& passphrase);

}  // namespace qs::wallet_link
