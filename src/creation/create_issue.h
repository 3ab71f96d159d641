#pragma once
// One step of the creation wizard on the chain: checked, guarded (one issue
// at a time, none while a send is unsettled), recorded "sending" before the
// node is asked, sent once inside the wallet session, and recorded after.
// An answer that was lost blocks every further issue until it is settled
// here: found on the node, still waited for, or after an hour declared
// not sent by the owner.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "wallet/wallet_flow.h"

namespace qs::creation {

inline constexpr std::string_view kIssueBusyText =
    "ISSUE_BUSY: 다른 만들기를 보내는 중이에요. 끝난 뒤에 다시 해 주세요.";
inline constexpr std::string_view kAlreadyThereText =
    "이 이름은 이미 공개 장부나 지갑에 있어요. 방금 보낸 것이 기록된 것일 수 있으니 다시 만들지 말고 "
    "「만든 것」과 자산 화면을 먼저 확인해 주세요.";
// The brand step of a brand whose owner token the wallet holds: nothing
// is sent.
inline constexpr std::string_view kBrandHeldText = "지갑에 있는 브랜드라 태우지 않고 그대로 써요.";
// Sent, outcome unknown: shown after the sent-unknown prefix.
inline constexpr std::string_view kNoTxidText =
    "노드가 거래 번호를 돌려주지 않았어요. 보냈는지 아직 몰라요 — 기록될 때까지 기다려 주세요. 같은 것을 "
    "다시 보내지 마세요.";
inline constexpr std::string_view kStillUnknownText =
    "아직 보냈는지 몰라요. 기록될 때까지 기다린 뒤 다시 확인해 주세요.";
inline constexpr std::int64_t kUnknownWaitSeconds = 3'599;

struct CreateIssueArgs {
  std::string step;
  std::string brand;
  std::vector<std::string> names;
  std::uint64_t quantity = 0;
  std::optional<std::string> ipfs_hash;
  std::optional<std::string> history_id;
};

// Answers `done` with the txid reply or the failure text. The brand step
// of a brand whose owner token is in the wallet sends nothing: the entry
// moves on to its works or tickets, answered with no txid and
// kBrandHeldText.
void run_create_issue(CreateIssueArgs args, wallet::SharedPassphrase passphrase, wallet::Done done);

// A new entry of the history (begin_create_history), moved past its brand
// step at once when the wallet holds the brand's owner token. Blocks on
// the node; a node that cannot tell leaves the entry at its brand step.
Result<std::string> begin_creation(const Json& entry);

// What a check of an entry whose send had no known outcome found: the
// entry settled ({state: its status as stored, entry}), or still open
// ({state "unknown" within the wait, "not-sent" after it, waited}).
struct SendSettled {
  Json state;  // null when the entry has no status
  Json entry;  // as stored
};
const RecordForm<SendSettled>& record_form(Tag<SendSettled>);
struct SendOpen {
  std::string state;
  std::int64_t waited = 0;  // seconds since the send
};
const RecordForm<SendOpen>& record_form(Tag<SendOpen>);
using SendResolved = std::variant<SendSettled, SendOpen>;
// Blocks on the node.
Result<SendResolved> resolve_unknown_send(const std::string& id);
// Null once an entry whose send was never made is reverted.
Status resolve_not_sent(const std::string& id);

}  // namespace qs::creation
