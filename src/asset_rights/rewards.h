#pragma once
// Holder rewards through the node's snapshot and reward methods: whether
// the node can (its asset index), booking and listing snapshots, the
// holders at a height, and the distribution, dry or real, inside the wallet
// session. Nothing is kept here: every command asks the node afresh.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/amounts.h"
#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "sending/wallet_sends.h"
#include "wallet/wallet_flow.h"

namespace qs::asset_rights {

inline constexpr std::string_view kRewardIndexOffText =
    "자산 색인이 꺼져 있어 배당을 쓸 수 없습니다. 「이 컴퓨터 → 고급 → 자산 전체 색인」을 켜고 노드를 다시 시작하세요. "
    "이미 다 받아 놓은 컴퓨터라면 처음부터 다시 훑느라 몇 시간 걸립니다 — 밤에 켜세요.";
// A distribution found paid by its transactions, followed by their ids.
inline constexpr std::string_view kDistributionPaidText = "배당을 보냈습니다. 다시 나눠 주지 마세요. 거래 번호: ";
inline constexpr std::int64_t kSuggestAheadBlocks = 10;
inline constexpr std::int64_t kSecondsPerBlock = 60;
// How far the chain must be past a snapshot before the node pays on it,
// unless its setting "minrewardheight" says otherwise (ravend 4.6.1's
// MINIMUM_REWARDS_PAYOUT_HEIGHT; its refusal calls the setting
// "-minrewardsheight", a name it does not read).
inline constexpr std::int64_t kNodeMinRewardBlocks = 60;

struct RewardReady {
  bool ready = false;
  std::string why;
  std::string fix;
};
struct RewardNow {
  std::int64_t height = 0;
  std::int64_t suggest = 0;
  std::int64_t seconds_per_block = kSecondsPerBlock;
  std::int64_t min_blocks = kNodeMinRewardBlocks;  // the node's rule: blocks past a snapshot before it pays
};
struct RewardBooked {
  std::string asset;
  std::int64_t height = 0;
  std::int64_t now = 0;
  std::int64_t blocks_away = 0;
};
struct RewardRequests {
  Json requests;
  std::int64_t now = 0;
};
struct RewardCancelled {
  bool cancelled = true;
};
struct RewardSnapshot {
  std::string asset;
  std::int64_t height = 0;
  std::uint64_t holders = 0;
  Amount total_owned;
  Json owners;
};
struct RewardDistributed {
  std::string asset;
  std::string pay_with;
  std::int64_t height = 0;
  Amount amount;  // what the node was asked to pay out
  bool dry = false;
  Json result;
  // A real one: the transactions that paid it (it is answered only when
  // they are found).
  std::optional<std::vector<std::string>> txids;
};
// One holder's part of a distribution, as the node would pay it: its
// holding at the snapshot and its reward in the paid asset.
struct RewardShare {
  std::string address;
  Amount owned;
  Amount reward;
};
// A dry run's answer: the holders that would be paid (the skipped ones and
// those whose part rounds to nothing left out), what each gets, the sum
// and, for RVN, the node's fee for the payment (null where not known).
struct RewardPreview {
  std::uint64_t holders = 0;
  std::vector<RewardShare> shares;
  Amount total;
  std::optional<Amount> fee;
};
const RecordForm<RewardReady>& record_form(Tag<RewardReady>);
const RecordForm<RewardNow>& record_form(Tag<RewardNow>);
const RecordForm<RewardBooked>& record_form(Tag<RewardBooked>);
const RecordForm<RewardRequests>& record_form(Tag<RewardRequests>);
const RecordForm<RewardCancelled>& record_form(Tag<RewardCancelled>);
const RecordForm<RewardSnapshot>& record_form(Tag<RewardSnapshot>);
const RecordForm<RewardDistributed>& record_form(Tag<RewardDistributed>);
const RecordForm<RewardShare>& record_form(Tag<RewardShare>);
const RecordForm<RewardPreview>& record_form(Tag<RewardPreview>);

// Trimmed and upper-cased.
std::string clean_asset_name(std::string_view name);
// One node call; the node's "asset index is off" answers become kRewardIndexOffText.
Result<Json> reward_node_call(std::string_view method, const Json& params);

RewardReady reward_ready();
// The node's minimum of blocks past a snapshot before a distribution, from
// its configuration file where set, as the node reads it (a number that does
// not parse counts as 0).
std::int64_t node_min_reward_blocks();
Result<RewardNow> reward_now();
Result<RewardBooked> reward_request(const std::string& asset, std::int64_t height);
Result<RewardRequests> reward_requests(const std::string& asset);
Result<RewardCancelled> reward_cancel(const std::string& asset, std::int64_t height);
Result<RewardSnapshot> reward_snapshot(const std::string& asset, std::int64_t height);
// An amount the node would refuse is refused in its words, never rounded.
Result<Json> reward_status(const std::string& asset, std::int64_t height, const std::string& pay_with,
                           const sending::TypedAmount& amount, const std::vector<std::string>& skip);

struct RewardDistribution {
  std::string asset;
  std::int64_t height = 0;
  std::string pay_with;
  sending::TypedAmount amount;
  std::vector<std::string> skip;
  bool dry = false;
};
// Answers `done` with the RewardDistributed object or the failure text. The
// node's own dry run distributes for real (it never reads the flag), so a
// dry run never reaches `distributereward`: its preview is worked out here
// from the node's snapshot, and touches no wallet lock.
void run_reward_distribution(RewardDistribution d, wallet::SharedPassphrase passphrase, wallet::Done done);

// Lets the journal's settle (send_ack) tell what a lost distribution the
// node recorded came to: paid only by the transactions found.
void install_reward_teller();

// The preview of a distribution from the node's snapshot at the height,
// shared out with the node's own arithmetic (to the satoshi it pays): each
// holder but the skipped and the burn addresses, its part of the amount as
// a long double, cut to a satoshi and then down to the paid asset's units.
Result<RewardPreview> reward_preview(const std::string& asset, std::int64_t height, const std::string& pay_with,
                                     Amount amount, const std::vector<std::string>& skip);

}  // namespace qs::asset_rights
