#pragma once
// The guarded payments behind the owner's and the phone's sends: each pays at
// most once per payout id (kind "send" of the payout journal) and runs only
// inside a held wallet session.
#include <optional>
#include <string>
#include <string_view>

#include "base/amounts.h"
#include "base/json.h"
#include "base/result.h"
#include "wallet/wallet_session.h"

namespace qs::sending {

inline constexpr std::string_view kNoTxidText = "sendtoaddress did not return a txid";
inline constexpr std::string_view kBodyWriteText = "지급 내용 오류";
inline constexpr std::string_view kNoTransferTxidText = "transfer did not return a txid";
// The journal's kind of the owner-token moves.
inline constexpr std::string_view kOwnerTokenKind = "owner-token";

// The journal content of one payment, written by the one JSON writer so that
// the same payment always gives the same bytes:
//   ["rvn", to, amount, comment or null]   ["asset", asset, qty, to]
Result<std::string> rvn_payout_body(const std::string& to, Amount amount, const std::optional<std::string>& comment);
Result<std::string> asset_payout_body(const std::string& asset, Amount qty, const std::string& to);

// The txid in a "transfer" reply: its first element when that is a text,
// else "" (the transfer may still have happened).
std::string transfer_txid_of(const Json& reply);

// "sendtoaddress" [to, amount, id, comment or "", false]: the payout id is
// the wallet's comment (a lost answer is settled by it alone), the owner's
// comment its "to".
Result<std::string> payout_send_rvn(const wallet::WalletSession& session, const std::string& id,
                                    const std::string& body, const std::string& to, Amount amount,
                                    const std::optional<std::string>& comment);
// "transfer" [asset, qty, to, "", 0, "", ""].
Result<std::string> payout_send_asset(const wallet::WalletSession& session, const std::string& id,
                                      const std::string& body, const std::string& asset, Amount qty,
                                      const std::string& to);

}  // namespace qs::sending
