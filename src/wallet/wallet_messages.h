#pragma once
// Wallet transaction details and signed messages, through the node: the node
// does the cryptography; the program checks the inputs, signs only with the
// wallet's own addresses and opens a locked wallet for one operation only.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "wallet/wallet_flow.h"

namespace qs::wallet {

inline constexpr std::string_view kSignNeedsBothText = "주소와 문장이 모두 필요합니다.";
inline constexpr std::string_view kSignNotMineText = "이 지갑의 주소가 아닙니다. 내 주소로만 서명할 수 있습니다.";
inline constexpr std::string_view kWalletLockedNeedsPassText = "지갑이 잠겨 있습니다. 암호가 필요합니다.";
inline constexpr int kSignUnlockSeconds = 20;

struct VerifyAnswer {
  bool valid = false;
};
const RecordForm<VerifyAnswer>& record_form(Tag<VerifyAnswer>);

struct SignatureAnswer {
  std::string address;  // trimmed
  std::string message;  // as given
  Json signature;       // the node's result, unchanged
};
const RecordForm<SignatureAnswer>& record_form(Tag<SignatureAnswer>);

// The node's "gettransaction" result for the trimmed id, unchanged.
Result<Json> tx_detail(const std::string& txid);

// {valid}: true only when the node's "verifymessage" answers true. Address
// and signature are trimmed, the message is not.
Result<VerifyAnswer> verify_message(const std::string& address, const std::string& signature, const std::string& message);

// The one-operation unlock, through the one unlock helper in a session of
// its own: a locked wallet is opened for `seconds` with the passphrase
// (refused with `locked_text` when none is given) and locked again after the
// operation, whatever its outcome; a wallet that is not encrypted or already
// open, or whose state could not be read, is left as it is. `then` gets the
// operation's outcome once the wallet is locked again and the session has
// ended. Never waits on this thread; the passphrase is wiped once used.
void one_operation_unlock(SharedPassphrase passphrase, int seconds, std::string_view locked_text,
                          std::function<Result<Json>()> operation, Done then);

// The same, waiting on this thread for the session: for a caller outside
// the runtime's workers. The passphrase is wiped once used.
Result<Json> with_one_operation_unlock(std::optional<std::string>& passphrase, int seconds,
                                       std::string_view locked_text, const std::function<Result<Json>()>& operation);

// {address (trimmed), message (as given), signature}. The checks and the
// address question come first; the wallet session is held from the lock
// state question to the relock.
void sign_message(const std::string& address, const std::string& message, SharedPassphrase passphrase, Done done);
// The same, waiting on this thread for the session.
Result<Json> sign_message(const std::string& address, const std::string& message,
                          std::optional<std::string> passphrase);

}  // namespace qs::wallet
