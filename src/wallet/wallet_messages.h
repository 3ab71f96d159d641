#pragma once
// Wallet transaction details and signed messages, through the node: the node
// does the cryptography; the program checks the inputs, signs only with the
// wallet's own addresses and opens a locked wallet for one operation only.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::wallet {

inline constexpr std::string_view kSignNeedsBothText = "주소와 문장이 모두 필요합니다.";
inline constexpr std::string_view kSignNotMineText = "이 지갑의 주소가 아닙니다. 내 주소로만 서명할 수 있습니다.";
inline constexpr std::string_view kWalletLockedNeedsPassText = "지갑이 잠겨 있습니다. 암호가 필요합니다.";
inline constexpr int kSignUnlockSeconds = 20;

// The node's "gettransaction" result for the trimmed id, unchanged.
Result<Json> tx_detail(const std::string& txid);

// {valid}: true only when the node's "verifymessage" answers true. Address
// and signature are trimmed, the message is not.
Result<Json> verify_message(const std::string& address, const std::string& signature, const std::string& message);

// Runs one node operation with the wallet open: a locked wallet is opened
// for `seconds` with the passphrase (refused with `locked_text` when none is
// given) and locked again after the operation, whatever its outcome; a
// wallet that is not encrypted or already open is left as it is. Holds the
// wallet session throughout. The passphrase is wiped once used.
Result<Json> with_one_operation_unlock(std::optional<std::string>& passphrase, int seconds,
                                       std::string_view locked_text, const std::function<Result<Json>()>& operation);

// {address (trimmed), message (as given), signature}.
Result<Json> sign_message(const std::string& address, const std::string& message,
                          std::optional<std::string> passphrase);

}  // namespace qs::wallet
