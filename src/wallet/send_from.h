#pragma once
// Sending RVN from one chosen address of the node wallet, and refilling the
// wallet's pool of keys made in advance. Both open a locked wallet for their
// one node operation and lock it again right after.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/amounts.h"
#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "wallet/wallet_flow.h"

namespace qs::wallet {

inline constexpr std::string_view kSendAmountText = "보낼 금액이 0보다 커야 합니다.";
inline constexpr std::string_view kSendToInvalidText = "받을 주소가 올바르지 않습니다.";
inline constexpr std::string_view kSendFromNotMineText = "보낼 주소가 이 지갑의 것이 아닙니다.";
inline constexpr std::string_view kSendFromNoTxidText = "sendfromaddress did not return a txid";
inline constexpr std::string_view kKeypoolLockedText = "채우려면 지갑을 열어야 합니다. 암호가 필요합니다.";
inline constexpr int kSendUnlockSeconds = 30;
inline constexpr int kKeypoolUnlockSeconds = 60;
inline constexpr std::uint32_t kDefaultKeypoolSize = 1000;

struct SendAnswer {
  Json txid;  // the node's "sendfromaddress" result, unchanged
};
const RecordForm<SendAnswer>& record_form(Tag<SendAnswer>);

struct KeypoolAnswer {
  Json keypoolsize;  // the node's member after the refill, or null
};
const RecordForm<KeypoolAnswer>& record_form(Tag<KeypoolAnswer>);

// {txid}: "sendfromaddress" with the trimmed addresses and the amount, after
// the amount and both addresses passed their checks; sent once under the
// payout journal's kind "send" with `request_id` (none: a fresh one), whose
// record keeps the comment. A repeat of a recorded id answers its txid.
void send_from(const std::string& from, const std::string& to, Amount amount, const std::optional<std::string>& comment,
               const std::optional<std::string>& request_id, SharedPassphrase passphrase, Done done);

// {keypoolsize}: "keypoolrefill" to `size` (1000 when none), then the pool
// size the node reports once the wallet is locked again.
void keypool_fill(std::optional<std::uint32_t> size, SharedPassphrase passphrase, Done done);

}  // namespace qs::wallet
