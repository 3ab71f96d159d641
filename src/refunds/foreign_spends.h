#pragma once
// The wallet's recent outgoing entries that this process did not broadcast
// itself: withdrawals made by other means. Advisory only: the set of our
// own sends lives in memory and starts empty at every start.
#include <cstdint>
#include <string>
#include <string_view>
#include <optional>
#include <unordered_set>
#include <vector>

#include "base/amounts.h"
#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::refunds {

inline constexpr std::string_view kWalletRecordsUnreadableText =
    "지갑 기록을 읽지 못했어요. 노드가 따라잡은 뒤 다시 해 주세요.";
inline constexpr std::string_view kWalletAssetRecordsUnreadableText =
    "지갑의 자산 기록을 읽지 못했어요. 노드가 따라잡은 뒤 다시 해 주세요.";
inline constexpr std::string_view kOwnSpendsEmptyNote =
    "앱을 켠 뒤 이 앱이 보낸 기록이 아직 없어, 아래 목록에 정상 출금이 섞일 수 있습니다.";

// One outgoing entry. The address is the node's value as it stands; the
// amount its size (sends are negative in the node's answer).
struct ForeignSpend {
  std::string txid;
  std::int64_t time = 0;
  Json address;
  std::optional<Amount> amount;
  std::optional<std::string> asset;
  bool is_owner_token = false;
};
const RecordForm<ForeignSpend>& record_form(Tag<ForeignSpend>);

struct ForeignSpends {
  std::vector<ForeignSpend> spends;
  bool trustworthy = false;
  std::string note;
};
const RecordForm<ForeignSpends>& record_form(Tag<ForeignSpends>);

// 0 to 744 hours (31 days); negative counts as 0.
std::int64_t foreign_spend_hours(std::int64_t since_hours);

// The "send" entries of a listsinceblock answer at or after `cutoff` whose
// txid is not in `own` and that the node accepted: RVN entries first, then
// asset entries, in the node's order, one per recipient. An entry the node
// did not accept (abandoned, conflicting, or unconfirmed and not in
// `mempool`: a transaction the wallet made and the node refused) is left out.
Result<std::vector<ForeignSpend>> foreign_spend_entries(const Json& since_block, const std::unordered_set<std::string>& own,
                                   std::int64_t cutoff, const std::unordered_set<std::string>& mempool);

// {spends, trustworthy, note} over the last `since_hours` (clamped) as of
// `now` (Unix seconds).
Result<ForeignSpends> foreign_spends(std::int64_t since_hours, std::int64_t now);

}  // namespace qs::refunds
