#pragma once
// Buying on the market in two steps: the node wallet builds and funds the
// payment (seller, optional fee, the memo, change) without signing it, and
// only the very transaction the owner saw is signed and sent, once, within
// 300 seconds and on the same chain.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "wallet/wallet_flow.h"

namespace qs::market {

inline constexpr std::string_view kBadAmountText = "금액이 올바르지 않아요.";
inline constexpr std::string_view kBadAssetNameText = "상품 이름이 올바르지 않아요.";
inline constexpr std::string_view kNoFeeAddressText = "수수료 주소가 없어요.";
inline constexpr std::string_view kBadAddressText = "주소가 올바르지 않아요.";
inline constexpr std::string_view kNotBuiltText = "거래를 만들지 못했어요.";
inline constexpr std::string_view kShortOfFundsText =
    "잔액이 모자라요(가격과 네트워크 수수료를 합친 금액이 필요해요). 돈은 나가지 않았어요.";
inline constexpr std::string_view kNotFundedText = "거래를 채우지 못했어요.";
inline constexpr std::string_view kNetworkFeeUnknownText = "네트워크 수수료를 알 수 없어요.";
inline constexpr std::string_view kNetworkFeeTooHighText = "네트워크 수수료가 이상하게 커서 만들지 않았어요.";
inline constexpr std::string_view kTxUnreadableText = "거래를 읽지 못했어요.";
inline constexpr std::string_view kTxAmountUnreadableText = "거래 금액을 읽지 못했어요.";
inline constexpr std::string_view kMemoDiffersText = "거래의 기록(메모)이 약속과 달라서 만들지 않았어요.";
inline constexpr std::string_view kOutputAddressText = "출력 주소를 읽지 못했어요.";
inline constexpr std::string_view kSellerAmountText = "판매자에게 가는 금액이 약속과 달라서 만들지 않았어요.";
inline constexpr std::string_view kChangeElsewhereText = "거스름이 내 지갑이 아닌 곳으로 가서 만들지 않았어요.";
inline constexpr std::string_view kFeeAmountText = "수수료 금액이 약속과 달라서 만들지 않았어요.";
inline constexpr std::string_view kUnexpectedOutputText = "거래에 예상하지 못한 출력이 있어서 만들지 않았어요.";
inline constexpr std::string_view kOutputSetText = "거래의 받는 곳 구성이 약속과 달라서 만들지 않았어요.";
inline constexpr std::string_view kNothingReadyText =
    "보낼 준비가 된 거래가 없어요(시간이 지났거나 이미 보냈어요). 확인 화면부터 다시 해 주세요. 돈은 나가지 않았어요.";
inline constexpr std::string_view kChainChangedText = "네트워크가 바뀌어서 보내지 않았어요. 돈은 나가지 않았어요.";
inline constexpr std::string_view kNotSignedText = "서명을 마치지 못했어요. 돈은 나가지 않았어요.";
inline constexpr std::string_view kSignedUnreadableText = "서명한 거래를 읽지 못했어요.";

inline constexpr std::uint64_t kMaxAtoms = 2'100'000'000'000'000'000ULL;
inline constexpr std::uint64_t kMaxNetworkFeeAtoms = 100'000'000;
inline constexpr std::chrono::seconds kPurchaseValidity{300};

// Trimmed plain decimal digits with an optional "+", at most kMaxAtoms; 0
// only when allowed. Every failure is kBadAmountText.
Result<std::uint64_t> parse_atoms(std::string_view text, bool zero_allowed);

// The node's chain ("main", "test", "regtest"), or "" when it cannot say.
std::string node_chain_name();

// The agreement the funded transaction is held to.
struct PurchaseTerms {
  std::string seller_address;
  std::string memo_script;
  std::optional<std::string> fee_address;  // only with a fee above 0
  std::uint64_t seller_atoms = 0;
  std::uint64_t fee_atoms = 0;
};

// The outputs as the confirmation screen shows them, or why the funded
// transaction breaks the terms.
Result<Json> examine_purchase_transaction(const Json& decoded, const PurchaseTerms& terms,
                                          const std::function<bool(const std::string&)>& is_own_change);

struct PurchaseRequest {
  std::string asset;
  std::string seller_address;
  std::string seller_atoms;
  std::optional<std::string> fee_address;
  std::string fee_atoms;
  std::string memo_script;
};

// Builds, funds and checks the purchase and keeps it in the slot (replacing
// any kept one); answers the summary. Amounts are whole-satoshi texts.
struct PurchaseSummary {
  std::string id;
  std::string asset;
  Json outputs;  // [{role, address, atoms}] as examined
  std::string network_fee_atoms;
  std::string total_atoms;
  std::string seller_atoms;
  std::string fee_atoms;
  std::string chain;
  std::int64_t expires_secs = 0;
};
const RecordForm<PurchaseSummary>& record_form(Tag<PurchaseSummary>);
Result<PurchaseSummary> market_purchase_build(const PurchaseRequest& request);

// What the send answers: the txid beside the summary it was prepared with.
struct PurchaseSent {
  std::string txid;
  Json summary;
};
const RecordForm<PurchaseSent>& record_form(Tag<PurchaseSent>);

// Signs the purchase `id` and broadcasts it once through the payout
// journal (kind "purchase", its txid in the entry before it goes); answers
// the txid.
Result<std::string> sign_and_send_purchase(const std::string& id, const std::string& hex, const Json& summary);

// Sends the kept purchase with that id inside the wallet session; the
// record goes back only after a locked-wallet or wrong-passphrase refusal.
void market_purchase_send(std::string id, wallet::SharedPassphrase passphrase, wallet::Done done);

// Test hook: the steady clock the 300 seconds are measured on.
using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;
void set_purchase_clock_for_tests(SteadyNow now);

}  // namespace qs::market
