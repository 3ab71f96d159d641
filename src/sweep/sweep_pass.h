#pragma once
// The automatic sweep: when the wallet balance has reached `above`,
// everything beyond `keep` goes in one wallet payment to `to`. The core has
// no timer; every pass is one sweep_run. Passes never overlap, and a pass
// holds the wallet session from its balance question to its relock.
#include <optional>
#include <string>
#include <string_view>

#include "base/amounts.h"
#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "wallet/wallet_flow.h"

namespace qs::sweep {

inline constexpr std::string_view kBadTargetText = "보낼 주소가 올바르지 않습니다.";
inline constexpr std::string_view kOwnTargetText =
    "이 지갑의 주소입니다. 옮기는 의미가 없습니다 — 다른 컴퓨터의 지갑 주소를 넣으세요.";
inline constexpr std::string_view kThresholdText = "보내는 기준이 남길 금액보다 커야 합니다.";
inline constexpr std::string_view kReserveText = "최소 1 RVN은 남겨야 합니다. 수수료도 못 내면 환불도 못 합니다.";

inline constexpr std::string_view kHeldWhy = "발행 준비 중이라 잠시 멈춰 있습니다";
inline constexpr std::string_view kOffWhy = "꺼져 있습니다";
inline constexpr std::string_view kIncompleteWhy = "설정이 비어 있습니다";
inline constexpr std::string_view kBelowWhy = "아직 기준에 못 미칩니다";
inline constexpr std::string_view kNothingBeyondWhy = "남길 금액을 빼면 보낼 것이 없습니다";
inline constexpr std::string_view kRunningWhy = "이미 옮기는 중입니다";
// The two sentences stand 25 spaces apart.
inline constexpr std::string_view kLockedSay =
    "지갑이 잠겨 있어 옮기지 못하고 있습니다.                         「이 컴퓨터」에서 자동 발송을 켜면 그때 넣은 암호로 "
    "같이 옮깁니다.";
inline constexpr std::string_view kSweepComment = "매출 이동";
// The payout journal's kind of the sweep's payments.
inline constexpr std::string_view kSweepKind = "sweep";
inline constexpr std::string_view kSweepNoTxidText = "sendtoaddress did not return a txid";

// What one pass did: nothing (`why`; below the threshold with `balance`
// and `above`; locked with `say` and `would_move`), or the send.
struct SweepOutcome {
  bool swept = false;
  std::optional<std::string> why;
  std::optional<Amount> balance;
  std::optional<Amount> above;
  std::optional<std::string> say;
  std::optional<Amount> would_move;
  std::optional<Amount> amount;
  std::optional<std::string> to;
  std::optional<std::string> txid;
  std::optional<Amount> kept;
};
const RecordForm<SweepOutcome>& record_form(Tag<SweepOutcome>);

// Stores the settings (the amounts in whole satoshi): disabling validates nothing and keeps the rest;
// enabling checks the address with the node and keep < above, keep >= 1.
// Answers the whole settings object written.
Result<Json> sweep_configure(const std::string& to, Amount above, Amount keep, bool enabled);

// One pass, answered through `done` (never waiting on this thread): the
// given passphrase, else the one held for automatic delivery, else none.
void sweep_once(wallet::SharedPassphrase passphrase, wallet::Done done);

}  // namespace qs::sweep
