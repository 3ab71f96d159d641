#pragma once
// The payout journal's records and their file format, and the names they
// are filed under.
//
// Files, all directly in the payout folder, for a kind K and an id I:
//   K.guard    never removed; a kernel file lock on it (released when the
//              holder's process dies) keeps begins and acknowledgements of
//              one kind apart. A guard nobody holds is free to take.
//   K.pending  "I\n<body>": one payout of the kind in flight or unacknowledged;
//              "I <txid>\n<body>" for a signed transaction, whose txid is
//              known before it is sent.
//   K-I.done   "<64 hex txid>\n<body>": written once the txid is known; never
//              removed, so a repeated request answers the same txid.
//   K-I-by-T.done  "<T>\n<body>": a wallet transaction T that carried out I,
//              for a payout whose done record holds no txid (a
//              distribution); never removed.
//
// A kind may hold one payout per scope instead (the scope S: the asset a
// mint makes, the paid address a delivery serves), so that a lost answer
// stops only payouts of the same thing; its lane's files are
// "K.<hex of S>.guard" and "K.<hex of S>.pending". The empty scope is the
// kind's own lane, K.guard and K.pending.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/amounts.h"
#include "base/json.h"
#include "base/result.h"

namespace qs::payout {

namespace fs = std::filesystem;

inline constexpr std::string_view kUnconfirmedPayoutText =
    "이전 지급 결과가 미확인입니다. 재송금하지 말고 거래 내역과 지급 기록을 대표에게 확인받아 주세요.";
inline constexpr std::string_view kBadPayoutIdText = "지급 식별자가 올바르지 않습니다.";
inline constexpr std::string_view kPayoutIdErrorText = "지급 식별자 오류";
inline constexpr std::string_view kPayoutFolderText = "지급 기록 폴더 생성 실패";
inline constexpr std::string_view kOtherContentText = "기존 지급 내용과 다릅니다. 대표 확인이 필요합니다.";
inline constexpr std::string_view kOtherContentLookupText = "기존 지급 내용과 다릅니다.";
inline constexpr std::string_view kMarkerSaveText = "지급 기록 저장 실패";

// Kinds in use.
inline constexpr std::string_view kSendKind = "send";
inline constexpr std::string_view kDevfeeKind = "devfee";
inline constexpr std::string_view kRefundKind = "refund";
// A staff member's refund, one lane per sale refunded.
inline constexpr std::string_view kStaffRefundKind = "staff-refund";
inline constexpr std::string_view kOrderKind = "order";
inline constexpr std::string_view kSaleKind = "sale";
inline constexpr std::string_view kWalletLinkKind = "wallet-link";
inline constexpr std::string_view kRewardKind = "reward";
// Issues and reissues, one lane per asset name (the one a call makes first).
inline constexpr std::string_view kMintKind = "mint";
// Transactions signed already, broadcast through the journal: the market's
// purchases, the swaps taken, and those signed elsewhere (the owner's),
// each of the last in a lane of its txid.
inline constexpr std::string_view kPurchaseKind = "purchase";
inline constexpr std::string_view kSwapKind = "swap";
inline constexpr std::string_view kSignedKind = "signed";

// 1 to 128 bytes of [A-Za-z0-9-]: the rule for kinds and ids.
bool payout_name_valid(std::string_view name);
// A lane's scope: up to kPayoutScopeMax printable ASCII bytes, no spaces;
// empty is the kind's own lane.
inline constexpr std::size_t kPayoutScopeMax = 100;
bool payout_scope_valid(std::string_view scope);
// Exactly 64 hexadecimal digits, either case.
bool payout_txid_valid(std::string_view txid);

// A new payout id: "<prefix>-" and 32 random hexadecimal digits.
std::string fresh_payout_id(std::string_view prefix);

// "<data folder>/payouts".
fs::path payout_folder();

// One output a payout pays: RVN (empty asset) or an asset's quantity.
struct PayoutOutput {
  std::string address;  // trimmed
  std::string asset;    // empty: RVN
  Amount amount;
  friend auto operator<=>(const PayoutOutput&, const PayoutOutput&) = default;
};

// The kind's pending marker: its id and body, when it was written, and what
// the body says is paid, for the bodies the program writes:
// ["rvn", to, amount, comment, (from)], ["asset", asset, qty, to],
// {"owed", "address"}, ["many", [[to, amount], ...]], a sale's
// [order_addr, txid, vout, paid, asset, qty, to], a linked phone's
// "link|<link id>|<to>|<sats>|<fingerprint>" (a signed transaction: its
// marker holds the txid) and a holders' distribution's
// ["reward", asset, height, pay_with, amount, skip, dry] and a mint's
// ["mint", method, asset, quantity, to, (the batch's tags)] (no wallet send:
// its kind's matcher finds it).
struct PendingPayout {
  std::string kind;
  std::string scope;
  std::string id;
  std::string body;
  // A signed transaction's txid, known before it was sent: the settle asks
  // the node for it, and for nothing else. Empty for every other payout.
  std::string signed_txid;
  std::int64_t since = 0;  // Unix seconds
  std::string asset;       // empty: RVN
  std::string address;     // as the body holds it
  // The body's number at the nearest satoshi (half away from zero): bodies
  // hold the amount as sent, so a floating product such as
  // 0.30000000000000004 is the 0.3 the node paid. Not a number, or past the
  // supply cap: none.
  std::optional<Amount> amount;
  // Every output the body pays, sorted, for a payout the settle finds by
  // what it pays; empty for a body that cannot be read, and for a signed
  // transaction's (found by its txid alone).
  std::vector<PayoutOutput> outputs;
  // Where the change goes back to when the body names the paying address
  // (a send from one address): the node lists it as sent too.
  std::string change_address;
  // The wallet comment the payment carries, for the bodies of the calls that
  // keep one ("sendtoaddress": ["rvn", ...] without a paying address, the
  // owed fee; "sendmany": ["many", ...]): the payout id, which the sending
  // call passes as its comment. Empty: a call that keeps none.
  std::string wallet_comment;
  // A holders' distribution: what the node's "getdistributestatus" is asked
  // ([asset, height, pay_with, amount, skip]); null for any other body.
  Json distribution;
};
// Reads the marker of `kind` (in `scope`'s lane); none when there is no marker.
Result<std::optional<PendingPayout>> payout_pending(const fs::path& folder, std::string_view kind,
                                                    std::string_view scope = {});
// kUnconfirmedPayoutText followed by what is pending: kind, address,
// amount and when.
std::string pending_payout_text(const PendingPayout& pending);
// The refusal while an earlier payout of the kind is unsettled, of kind
// PayoutUnconfirmed (which the pages answer with the way to settle it):
// kUnconfirmedPayoutText alone, or naming the pending payout.
Error unconfirmed_payout_error();
Error unconfirmed_payout_error(const PendingPayout& pending);

// What a distribution's done record holds where others hold a txid: the
// node answers a distribution with a text, and it may pay in several
// transactions (and more at later blocks), so the record is keyed by its
// body instead: 64 hexadecimal digits of SHA-256, no wallet txid.
std::string distribution_key(std::string_view body);

// Records that the wallet transactions `txids` carried out the payout `id`
// of `kind` whose done record holds no txid (a distribution), one record
// "K-I-by-<txid>.done" each, so that no other payout is settled by them.
Status payout_record_carried_by(const fs::path& folder, std::string_view kind, std::string_view id,
                                std::string_view body, const std::vector<std::string>& txids);
// The txids the records of every kind hold: each pays no other payout.
// Fails when a record could not be read: the set is then not known.
Result<std::unordered_set<std::string>> payout_recorded_txids(const fs::path& folder);

// The ids of the done records of `kind` that start with `id_prefix`, each
// with its txid (what a kind whose ids name what they pay, such as the
// owner's refunds "<order>-<satoshis>", has paid of one thing).
struct PayoutDoneId {
  std::string id;
  std::string txid;
};
// Fails when a record or the folder could not be read: what was paid is
// then not known.
Result<std::vector<PayoutDoneId>> payout_done_ids(const fs::path& folder, std::string_view kind,
                                                  std::string_view id_prefix);
// The txids of the refunds paid, the owner's and the staff's: the wallet's
// sends that the lists call refunds.
std::unordered_set<std::string> refund_payout_txids(const fs::path& folder);

}  // namespace qs::payout
