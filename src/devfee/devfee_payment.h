#pragma once
// Paying what the ledger says is owed to the developer-fee address, in one
// wallet payment recorded in the payout journal (kind "devfee") before the
// node is asked, so that a payment whose outcome is unknown is never
// repeated without a person's check. Only one payment runs at a time; a
// second comer is turned away at once instead of waiting.
//
// The payment never unlocks the wallet: it goes through only while the
// wallet is unencrypted or already open, and it runs inside the wallet
// session so that it never spends in another flow's unlock window.
#include <chrono>
#include <functional>
#include <string_view>

#include "base/amounts.h"
#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "wallet/wallet_flow.h"
#include "wallet/wallet_session.h"

namespace qs::devfee {

inline constexpr std::string_view kAlreadyPayingText = "이미 개발비를 보내는 중입니다. 잠시 뒤에 다시 확인해 주세요.";
inline constexpr std::string_view kNoAddressText = "보낼 주소가 아직 정해지지 않았습니다.";
inline constexpr std::string_view kNotEnoughYetText = "아직 보낼 만큼 쌓이지 않았습니다.";
inline constexpr std::string_view kPaymentRecordText = "정산 기록 오류";
inline constexpr std::string_view kAlreadySettledText = "이미 처리한 정산입니다.";
inline constexpr std::string_view kNotSentText = "보내지 못했습니다. 지갑이 잠겨 있는지 확인해 주세요.";
inline constexpr std::string_view kDevfeeComment = "Quillstone Desktop 개발비";
inline constexpr Amount kMinDevfeePayment = Amount::from_sats(1'000'000);           // 0.01 RVN
inline constexpr Amount kMaxDevfeePayment = Amount::from_sats(100'000'000'000);     // 1,000 RVN
inline constexpr std::chrono::seconds kDevfeePayerPeriod{180};

// A payment made: its txid, what it sent and what is still owed.
struct FeePaid {
  std::string txid;
  Amount sent;
  Amount left;
};
const RecordForm<FeePaid>& record_form(Tag<FeePaid>);
// The caller holds the wallet session.
Result<Json> devfee_pay(const wallet::WalletSession& session);

// Has a settle of a lost payment from outside the payment (send_ack) book
// what it finds in the ledger, as the payment's own settle does.
void install_devfee_found_hook();

// The command: refuses a second payment at once, else waits for the wallet
// session (queued, never holding a worker) and pays in it.
void fee_pay(wallet::Done done);

// What one round of the background payer did.
enum class PayerRound { nothing_owed, wallet_closed, paid, refused };

// One round: nothing below 0.01 owed; else, holding the session (waited for
// on this thread), pays only when the wallet reports itself unlocked.
PayerRound devfee_payer_round();

// Waits the period before every round; `wait` returns false to end the
// payer (the program's own wait never does). Runs on a thread of its own.
using PayerWait = std::function<bool(std::chrono::seconds)>;
void devfee_payer(const PayerWait& wait);

// The payer on a runtime timer instead: a round every `period`, for the
// life of the process, holding no thread between rounds.
void start_devfee_payer_timer(std::chrono::milliseconds period = kDevfeePayerPeriod);

}  // namespace qs::devfee
