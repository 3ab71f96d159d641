#pragma once
// The node entry of the sales account (the wallet-link code): the same
// arguments and outcome as node_rpc, but the two calls that carry a secret
// (the wallet passphrase, the recovery words) take a path of their own that
// wipes every buffer it held and tells nothing about a failure.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "crypto/secure.h"
#include "wallet/wallet_flow.h"

namespace qs::sales {

// The one failure text of the secret path.
inline constexpr std::string_view kSalesAuthFailedText = "판매 계정 인증 실패";
inline constexpr std::string_view kSalesRpcId = "sales";
inline constexpr int kSalesSecretSeconds = 15;

// Exactly "getmywords" and "walletpassphrase" (case-sensitive).
bool is_sales_secret_method(std::string_view method);

// The two secret methods go to secret_node_call, every other method to
// node_rpc unchanged (with all of its gates and texts).
Result<Json> sales_account_rpc(std::string_view method, Json params);

// The secret path: its own request (id "sales"), 15 s for the whole
// exchange, no permit, no quit gate, no rescan guard. Refuses any method
// that is not secret. Every failure is kSalesAuthFailedText.
Result<Json> secret_node_call(std::string_view method, Json params);

// Test hook: a shorter time limit for the secret path; zero restores 15 s.
void set_secret_call_limit_for_tests(std::chrono::milliseconds limit);

// --- the account: m/44'/175'/<account>' of the node wallet's recovery words ---

inline constexpr std::int32_t kSalesAccount = 100;
inline constexpr std::string_view kOpeningFailedText =
    "판매 계정을 열지 못했어요. 암호가 설정된 12단어 지갑과 노드 상태를 확인해 주세요.";
inline constexpr std::string_view kBalanceFailedText =
    "금액을 확인하지 못했어요. 메인넷 동기화와 주소 색인을 확인해 주세요. 확인 실패는 잔액 0이 아니에요.";
inline constexpr int kRevealUnlockSeconds = 20;
inline constexpr std::size_t kBalanceAddressLimit = 100;

// The account's BIP32 extended public key ("xpub..."); nothing for a
// negative account or a derivation the standard skips. Keys, chain codes
// and HMAC outputs are wiped.
std::optional<std::string> account_xpub(const Secret<64>& seed, std::int32_t account);

// Locks the wallet, unlocks it for 20 s, reads the words, derives the
// account, locks again; every failure is kOpeningFailedText. The caller
// holds the wallet session; the passphrase is wiped.
Result<std::string> account_xpub_from_wallet(const wallet::WalletSession& session, wallet::Passphrase& passphrase,
                                             std::int32_t account);

// The command: one reveal at a time (then the wallet session); answers the
// sales account's xpub as a JSON text.
void sales_account_reveal(wallet::SharedPassphrase passphrase, wallet::Done done);

struct SalesBalance {
  std::string confirmed_sats;
  std::uint64_t checked = 0;
};
const RecordForm<SalesBalance>& record_form(Tag<SalesBalance>);
// The confirmed balance of 1 to 100 addresses, only from a synchronised
// main-chain node with the address index whose tip did not move meanwhile.
Result<SalesBalance> sales_account_balance(const std::vector<std::string>& addresses);

}  // namespace qs::sales
