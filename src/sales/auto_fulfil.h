#pragma once
// The automatic fulfilment pass: payments that reached an offer's address
// are found among the wallet's 200 latest transactions, judged, and the
// offer's asset is sent for each one that passes, at most once per payment
// address. One pass runs at a time in the process; a second waits its turn
// (holding no runtime worker) and then finds the first one's claims.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/amounts.h"
#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "sales/offer_records.h"
#include "wallet/wallet_flow.h"

namespace qs::sales {

inline constexpr std::string_view kAutoLockedText = "지갑이 잠겨 있어 자동 발송을 하지 못했습니다.";
inline constexpr std::string_view kOwnerTokenWhy = "소유권 토큰은 자동으로 보내지 않습니다";
inline constexpr std::string_view kLargeAmountWhy = "금액이 커서 사람이 보내야 합니다";
inline constexpr std::string_view kWaitingWhy = "확인 대기";
inline constexpr std::string_view kNoDeliveryAddressWhy = "받을 주소를 모름";
inline constexpr std::string_view kTooSmallWhy = "금액이 모자람";
inline constexpr std::string_view kCapReachedWhy = "오늘 자동 발송 한도 도달";
inline constexpr std::int64_t kAutoUnlockSeconds = 60;
inline constexpr int kAutoScanCount = 200;

struct SentEntry {
  std::string address;
  std::string asset;
  Amount qty;  // as the transfer sent it (the node takes only whole units)
  std::string to;
  Amount paid;
  std::string txid;
};
const RecordForm<SentEntry>& record_form(Tag<SentEntry>);

// A payment passed over: why, and the facts the reason names; true in
// `unconfirmed_payout` when an earlier payout whose outcome is unknown held
// it back.
struct SkippedPayment {
  std::string address, asset, why;
  std::optional<Amount> paid, want, sent_today, cap;
  std::optional<std::int64_t> confirmations, need;
  std::optional<bool> unconfirmed_payout;
};
const RecordForm<SkippedPayment>& record_form(Tag<SkippedPayment>);
// A payment too large to go without a person: its amount comes first.
struct SkippedLarge {
  std::string address, asset;
  Amount paid;
  std::string why;
  std::int64_t confirmations = 0, need = 0;
};
const RecordForm<SkippedLarge>& record_form(Tag<SkippedLarge>);
using SkippedRow = std::variant<SkippedPayment, SkippedLarge>;

struct AutoFulfilAnswer {
  std::vector<SentEntry> sent;
  std::vector<SkippedRow> skipped;
  std::optional<std::string> error;
};
const RecordForm<AutoFulfilAnswer>& record_form(Tag<AutoFulfilAnswer>);

// The payout journal's kind of the automatic deliveries: one lane per paid
// address, the delivery's id "auto-<paid address>".
inline constexpr std::string_view kDeliveryKind = "delivery";

// A delivery whose outcome was lost and that a settle finds in the wallet
// owes its developer fee as the answered one does; one a settle takes as
// never sent gives its payment's claim and its day's quantity back.
void install_delivery_settle_hooks();

// A delivery's journal body: the transfer's ["asset", asset, qty, to] and,
// fifth, what its fee is counted from ({"payment": txid, "paid", "price"}).
Result<std::string> delivery_payout_body(const std::string& asset, Amount qty, const std::string& to,
                                         const std::string& payment_txid, Amount paid, Amount price);

// The command `auto_fulfil`. Without a passphrase (none, not an empty
// text) the remembered one unlocks a locked wallet.
void auto_fulfil(std::vector<AutoOffer> offers, std::uint32_t min_conf, wallet::SharedPassphrase passphrase,
                 wallet::Done done);

}  // namespace qs::sales
