#pragma once
// Issues whose answer never came back: the owner-only record
// "issue_unknown.json" in the data home, the names being sent in this run,
// and the rule that settles an issue from the wallet's asset transactions.
// A mint whose answer is lost now stays in the payout journal
// (mint_journal.h), which the check reads first; the reissues an earlier
// version kept apart ("reissue_unknown.json") still settle from it before
// the next reissue of their asset goes out.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/amounts.h"
#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::assets {

inline constexpr std::string_view kIssueRecordWriteText =
    "이 컴퓨터에 기록을 남기지 못했어요. 앱 자료 폴더 권한과 여유 공간을 확인해 주세요.";
inline constexpr std::string_view kIssueKindText = "무엇을 발행하는지 다시 골라 주세요.";
inline constexpr std::string_view kIssueStateText = "상태가 올바르지 않아요.";
inline constexpr std::string_view kReissueStillCheckingText =
    "이 자산의 직전 재발행이 기록됐는지 아직 확인하는 중이에요. 확인이 끝날 때까지 다시 재발행하지 않아요 — "
    "같은 것을 두 번 찍지 않도록요.";
inline constexpr std::int64_t kIssueLandedSlackSeconds = 600;
inline constexpr std::int64_t kIssueGiveUpSeconds = 3600;
inline constexpr std::size_t kIssueRecordCap = 50;

// Whether this run marked the name "sending" and has not since marked it
// "unknown" or cleared it.
bool issue_name_marked(std::string_view name);

// {unconfirmed, landed} over the matching entries (asset_name == probe,
// asset_type by kind, not abandoned; with `exact`, also of its quantity to
// its destination); landed only when `timed`, for an entry whose own time
// lies within kIssueLandedSlackSeconds before `at` or later.
struct IssueMatches {
  bool unconfirmed = false;
  bool landed = false;
  std::string landed_txid;  // of the match that landed latest by its time (then by txid), never by list order
  // Every match that landed: its time and txid, in the listing's order.
  std::vector<std::pair<std::int64_t, std::string>> landed_all;
};
struct ExactAsset {
  Amount qty;
  std::string to;  // empty: any destination
};
IssueMatches match_asset_transactions(const Json& transactions, std::string_view probe, std::string_view kind,
                                      bool timed, std::int64_t at,
                                      const std::optional<ExactAsset>& exact = std::nullopt);

// "none", "pending", "sending", "unknown", "landed" or "gave-up".
std::string issue_unknown_outcome(const Json* record, bool sending, const Json& transactions, std::string_view probe,
                                  std::string_view kind, std::int64_t now);

// The record file's list; a missing, unreadable or damaged file reads as
// empty (a damaged one is moved aside first).
Json issue_unknown_load_for_tests();

// The commands' bodies. The check answers {state, since}, and the txid of
// the issue when it landed.
Status issue_unknown_mark(const std::string& name, const std::string& kind, const std::optional<std::string>& probe,
                          const std::string& state);
Status issue_unknown_clear(const std::string& name);
struct IssueCheck {
  std::string state;
  std::optional<std::int64_t> since;
  std::optional<std::string> txid;  // written only when it landed
};
const RecordForm<IssueCheck>& record_form(Tag<IssueCheck>);
// Blocks on one node call.
Result<IssueCheck> issue_unknown_check(const std::string& name, const std::string& kind,
                                       const std::optional<std::string>& probe);

// --- reissues whose answer was lost, as an earlier version recorded them ---

// Records a reissue of `qty` to `to` that ended SENT_UNKNOWN, as the
// earlier version wrote it.
Status reissue_unknown_note_for_tests(const std::string& asset, Amount qty, const std::string& to = {});
// What an earlier lost reissue of `asset` comes to before the next one:
// none (no record, or nothing of it after an hour: the record is removed);
// waiting (unsettled, or the record cannot be read: `text` refuses); landed
// (it went through: the record is removed and nothing is to be sent again).
// Blocks on one node call when there is a record.
struct LostReissue {
  enum class State { none, waiting, landed };
  State state = State::none;
  std::string text;
  ErrorKind kind = ErrorKind::Failed;  // of the refusal
  std::string txid;  // landed: the earlier reissue's
  Amount amount;     // landed: the quantity it asked for
};
LostReissue reissue_unknown_settle(const std::string& asset);
// The owner's word that the lost reissue is settled.
Status reissue_unknown_clear(const std::string& asset);

// Test hook: the Unix clock of these records (null restores the real one).
void set_issue_unknown_clock_for_tests(std::function<std::int64_t()> now);

}  // namespace qs::assets
