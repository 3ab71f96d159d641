#pragma once
// The sale send step: one sold quantity of an asset sent to the buyer once
// per paying output. The payment is proven on the node first (a confirmed
// output of exactly the paid amount at the order's address), then the
// asset goes out under the payout journal's kind "sale" with the id
// "<lower-cased txid>-<vout>", so vending and remote deliveries of one
// output share one key and one of them at most delivers it.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/amounts.h"
#include "base/json.h"
#include "base/result.h"
#include "sending/wallet_sends.h"
#include "wallet/wallet_flow.h"

namespace qs::sales {

inline constexpr std::string_view kSaleKind = "sale";

inline constexpr std::string_view kBadQtyText = "수량이 올바르지 않습니다.";
inline constexpr std::string_view kOwnerTokenSaleText =
    "소유권 토큰은 판매로 보낼 수 없습니다. 이것을 넘기면 그 자산을 무한히 발행할 권리가 넘어갑니다.";
inline constexpr std::string_view kBadToAddressText = "받는 주소가 올바르지 않습니다.";
inline constexpr std::string_view kNoLocalProofText =
    "로컬 결제 증빙이 없는 웹 주문 전달은 보류됩니다. 대표 확인이 필요합니다.";
inline constexpr std::string_view kNoPaidText = "결제 금액이 없습니다.";
inline constexpr std::string_view kNoPaymentTxidText = "결제 거래 번호가 없습니다.";
inline constexpr std::string_view kNoPaymentVoutText = "결제 출력 번호가 없습니다.";
inline constexpr std::string_view kBadPaymentTxidText = "결제 거래 번호 오류";
inline constexpr std::string_view kConfirmedShortText = "확정된 결제 금액이 부족합니다.";
inline constexpr std::string_view kOutputMismatchText = "결제 출력이 주문과 다르거나 미확정입니다.";
inline constexpr std::string_view kSaleBodyText = "주문 기록 오류";
inline constexpr Amount kMinSaleFee = Amount::from_sats(1'000'000);  // 0.01 RVN
// The code of the refusal for another sale whose outcome is unknown: given
// before anything of this one went out, which a caller may count on.
inline constexpr std::string_view kOtherSaleWaitsCode = "OTHER_SALE_WAITS";

// The quantity and the paid amount as given: a quantity the node would
// refuse is refused in its words where its transfer stands, and a paid
// amount no output can pay (past 8 decimals) matches no output.
struct Sale {
  std::string asset;
  std::string to;
  sending::TypedAmount qty;
  std::optional<sending::TypedAmount> paid;
  std::optional<std::string> order_addr;
  std::optional<std::string> payment_txid;
  std::optional<std::uint32_t> payment_vout;
};

// The journal's id and body of one paying output, and what it paid.
struct SalePayout {
  std::string id;
  std::string body;
  Amount paid;
};
// A finite amount above 0.
inline bool positive_finite(double x) { return std::isfinite(x) && x > 0; }

// The paid amount an order states, in whole satoshi: nothing past 8
// decimals, which no output can pay (a binary fraction's leftover, as of
// 0.1 + 0.2, is no such decimal). The node's output amounts are read the
// same way, so the two compare exactly.
std::optional<Amount> paid_amount(double rvn);

// A wallet entry's `confirmations`: a whole number of the signed 64-bit
// range as it is (a conflicted entry stays negative), anything else 0.
std::int64_t confirmations_of(const Json& entry);

std::string sale_payout_id(std::string_view payment_txid, std::uint32_t vout);
// [order_addr, payment_txid, vout, paid, asset, qty, to] by the one writer;
// the quantity as the transfer sends it.
Result<std::string> sale_payout_body(const std::string& order_addr, const std::string& payment_txid, std::uint32_t vout,
                                     Amount paid, const std::string& asset, Amount qty, const std::string& to);

// The checks before any unlock: the sale's members, the buyer's address and
// the payment on the node. Blocks on node calls.
Result<SalePayout> check_sale(const Sale& sale);

// The journalled transfer; the caller holds the wallet session (unlocked
// as needed). A repeat of a delivered output answers its recorded txid.
Result<std::string> transfer_sale_payout(const wallet::WalletSession& session, const SalePayout& payout,
                                         const std::string& asset, const sending::TypedAmount& qty,
                                         const std::string& to);

// A lost sale settled as found accrues its fee, as the answered sale does.
void install_sale_settle_hooks();

// The developer fee of a sale paid at `order_addr`, once per address:
// 1 % of the paid amount (halves of a satoshi away from zero), recorded
// when it reaches 0.01 RVN.
void accrue_sale_fee(const std::optional<std::string>& order_addr, Amount paid);

// The price of one RVN in dollars for the developer-fee ledger.
Result<Json> usd_price_for_fees();

// The whole step: checks, then in the wallet session unlock (30 s, only a
// locked wallet), the journalled transfer, relock; then the fee. Answers
// the txid as a JSON text.
void send_sale(Sale sale, wallet::SharedPassphrase passphrase, wallet::Done done);

}  // namespace qs::sales
