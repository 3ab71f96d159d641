#include "asset_rights/rewards.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <unordered_set>

#include "base/clock.h"
#include "base/log.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "home/node_conf_text.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "payout/payout_settle.h"
#include "wallet/unlocked_wallet.h"

namespace qs::asset_rights {

namespace {

bool not_functional(const Json& result) {
  return result.is_string() && node_says(result.get_ref<const std::string&>(), NodeSaying::IndexOff);
}

std::int64_t block_count(const Json& result) {
  if (result.is_number_unsigned())
    return result.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? 0
               : static_cast<std::int64_t>(result.get<std::uint64_t>());
  return result.is_number_integer() ? result.get<std::int64_t>() : 0;
}

Result<std::int64_t> current_height() {
  auto count = node_rpc("getblockcount", Json::array());
  if (!count) return std::move(count).take_error();
  return block_count(*count);
}

std::string joined(const std::vector<std::string>& skip) {
  std::string out;
  for (std::size_t i = 0; i < skip.size(); ++i) out += (i ? "," : "") + skip[i];
  return out;
}

std::string too_soon_text(std::int64_t snapshot, std::int64_t now) {
  const std::int64_t from = snapshot + node_min_reward_blocks();
  const std::int64_t left = std::max<std::int64_t>(from - now, 1);
  return "아직 나눠 보낼 수 없습니다. 노드는 기록한 블록(" + std::to_string(snapshot) + ") 뒤로 " +
         std::to_string(from - snapshot) + "블록이 쌓인 " + std::to_string(from) + "번 블록부터 보냅니다. 지금 " +
         std::to_string(now) + "번 블록이라 " + std::to_string(left) + "블록(약 " +
         std::to_string((left * kSecondsPerBlock + 59) / 60) + "분) 더 기다려 주세요.";
}

std::string no_snapshot_text(const std::string& asset, std::int64_t height) {
  return std::to_string(height) + " 번 블록에는 " + asset +
         " 의 보유 기록(스냅샷)이 없습니다. 스냅샷은 미리 예약한 블록에서만 남습니다.";
}

// The paid asset's units: RVN's are 8; an asset's from the node's answer.
Result<int> paid_units(const std::string& pay_with) {
  if (pay_with == "RVN") return 8;
  auto data = node_rpc("getassetdata", Json::array({pay_with}));
  if (!data) return std::move(data).take_error();
  const auto units = data->is_object() ? data->find("units") : data->end();
  if (!data->is_object() || units == data->end() || !units->is_number_integer() || units->get<std::int64_t>() < 0 ||
      units->get<std::int64_t>() > 8)
    return fail("노드가 " + pay_with + " 의 단위를 알려 주지 않았습니다.");
  return static_cast<int>(units->get<std::int64_t>());
}

// The node's fee for paying the shares in RVN, from a funded but unsigned
// transaction; none when it cannot say (the wallet cannot pay, say).
std::optional<Amount> payout_fee(const std::vector<RewardShare>& shares) {
  if (shares.empty()) return std::nullopt;
  Json outputs = Json::object();
  for (const RewardShare& s : shares) outputs[s.address] = s.reward.fixed8();
  auto raw = node_rpc("createrawtransaction", Json::array({Json::array(), std::move(outputs)}));
  if (!raw || !raw->is_string()) return std::nullopt;
  Json options = Json::object();
  options["lockUnspents"] = false;
  auto funded = node_rpc("fundrawtransaction", Json::array({*raw, std::move(options)}));
  if (!funded || !funded->is_object() || !funded->contains("fee") || !(*funded)["fee"].is_number()) return std::nullopt;
  const std::optional<Amount> fee = amount_from_json((*funded)["fee"]);
  if (!fee || fee->is_negative()) return std::nullopt;
  return fee;
}

}  // namespace

BOOST_DESCRIBE_STRUCT(RewardReady, (), (ready, why, fix))
const RecordForm<RewardReady>& record_form(Tag<RewardReady>) {
  using R = RewardReady;
  static const RecordForm<R> form = described_form<R>("RewardReady");
  return form;
}
BOOST_DESCRIBE_STRUCT(RewardNow, (), (height, suggest, seconds_per_block, min_blocks))
const RecordForm<RewardNow>& record_form(Tag<RewardNow>) {
  using R = RewardNow;
  static const RecordForm<R> form = described_form<R>("RewardNow");
  return form;
}
BOOST_DESCRIBE_STRUCT(RewardBooked, (), (asset, height, now, blocks_away))
const RecordForm<RewardBooked>& record_form(Tag<RewardBooked>) {
  using R = RewardBooked;
  static const RecordForm<R> form = described_form<R>("RewardBooked");
  return form;
}
BOOST_DESCRIBE_STRUCT(RewardRequests, (), (requests, now))
const RecordForm<RewardRequests>& record_form(Tag<RewardRequests>) {
  using R = RewardRequests;
  static const RecordForm<R> form = described_form<R>("RewardRequests");
  return form;
}
BOOST_DESCRIBE_STRUCT(RewardCancelled, (), (cancelled))
const RecordForm<RewardCancelled>& record_form(Tag<RewardCancelled>) {
  using R = RewardCancelled;
  static const RecordForm<R> form = described_form<R>("RewardCancelled");
  return form;
}
BOOST_DESCRIBE_STRUCT(RewardSnapshot, (), (asset, height, holders, total_owned, owners))
const RecordForm<RewardSnapshot>& record_form(Tag<RewardSnapshot>) {
  using R = RewardSnapshot;
  static const RecordForm<R> form = described_form<R>("RewardSnapshot");
  return form;
}
const RecordForm<RewardDistributed>& record_form(Tag<RewardDistributed>) {
  using R = RewardDistributed;
  static const RecordForm<R> form{"RewardDistributed",
                                  {{"asset", &R::asset},
                                   {"pay_with", &R::pay_with},
                                   {"height", &R::height},
                                   {"amount", &R::amount},
                                   {"dry", &R::dry},
                                   {"result", &R::result},
                                   {"txids", &R::txids, omit_absent}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(RewardShare, (), (address, owned, reward))
const RecordForm<RewardShare>& record_form(Tag<RewardShare>) {
  using R = RewardShare;
  static const RecordForm<R> form = described_form<R>("RewardShare");
  return form;
}
BOOST_DESCRIBE_STRUCT(RewardPreview, (), (holders, shares, total, fee))
const RecordForm<RewardPreview>& record_form(Tag<RewardPreview>) {
  using R = RewardPreview;
  static const RecordForm<R> form = described_form<R>("RewardPreview");
  return form;
}

std::string clean_asset_name(std::string_view name) { return to_upper_unicode(trim_unicode_ws(name)); }

Result<Json> reward_node_call(std::string_view method, const Json& params) {
  auto answer = node_rpc(method, params);
  // The call path already tells the node's index-off result by its kind.
  if (!answer && answer.error_kind() == ErrorKind::Unavailable) return fail(std::string(kRewardIndexOffText));
  if (answer && not_functional(*answer)) return fail(std::string(kRewardIndexOffText));
  return answer;
}

RewardReady reward_ready() {
  auto probe = node_rpc("listsnapshotrequests", Json::array());
  if (probe && !not_functional(*probe)) return RewardReady{true, "", ""};
  return RewardReady{false, "자산 색인이 꺼져 있습니다",
                     "「이 컴퓨터 → 고급 → 자산 전체 색인」을 켜고 노드를 다시 시작하세요.              이미 다 받아 놓은 "
                     "컴퓨터라면 처음부터 다시 훑느라 몇 시간 걸립니다 — 밤에 켜세요."};
}

std::int64_t node_min_reward_blocks() {
  const std::optional<std::string> set = conf_setting_in(conf_reader_text(node_conf_path()), "minrewardheight");
  if (!set) return kNodeMinRewardBlocks;
  // The node reads it with atoi64: leading blanks, a sign and digits.
  return std::strtoll(set->c_str(), nullptr, 10);
}

Result<RewardNow> reward_now() {
  auto now = current_height();
  if (!now) return std::move(now).take_error();
  return RewardNow{*now, *now + kSuggestAheadBlocks, kSecondsPerBlock, node_min_reward_blocks()};
}

Result<RewardBooked> reward_request(const std::string& given, std::int64_t height) {
  const std::string asset = clean_asset_name(given);
  if (asset.empty()) return fail(std::string("자산 이름이 필요합니다."));
  auto now = current_height();
  if (!now) return std::move(now).take_error();
  if (height <= *now)
    return fail("지나간 블록(" + std::to_string(height) + ")으로는 예약할 수 없습니다. 지금이 " + std::to_string(*now) +
                " 번이니 그보다 뒤를 고르세요.");
  if (auto booked = reward_node_call("requestsnapshot", Json::array({asset, height})); !booked)
    return std::move(booked).take_error();
  return RewardBooked{asset, height, *now, std::max<std::int64_t>(height - *now, 1)};
}

Result<RewardRequests> reward_requests(const std::string& given) {
  const std::string asset = clean_asset_name(given);
  auto list = reward_node_call("listsnapshotrequests", asset.empty() ? Json::array() : Json::array({asset}));
  if (!list) return std::move(list).take_error();
  auto now = current_height();
  if (!now) return std::move(now).take_error();
  return RewardRequests{std::move(*list), *now};
}

Result<RewardCancelled> reward_cancel(const std::string& given, std::int64_t height) {
  if (auto r = node_rpc("cancelsnapshotrequest", Json::array({clean_asset_name(given), height})); !r)
    return std::move(r).take_error();
  return RewardCancelled{true};
}

Result<RewardSnapshot> reward_snapshot(const std::string& given, std::int64_t height) {
  const std::string asset = clean_asset_name(given);
  auto snap = node_rpc("getsnapshot", Json::array({asset, height}));
  if (!snap) return std::move(snap).take_error();
  // Null: the node took no snapshot there, which is not "nobody holds it".
  if (snap->is_null()) return fail(no_snapshot_text(asset, height));
  RewardSnapshot out{asset, height, 0, Amount(), Json::array()};
  if (snap->is_object() && snap->contains("owners") && (*snap)["owners"].is_array()) out.owners = (*snap)["owners"];
  out.holders = out.owners.size();
  for (const Json& owner : out.owners)
    if (owner.is_object() && owner.contains("amount_owned") && owner["amount_owned"].is_number())
      out.total_owned = out.total_owned + amount_from_json(owner["amount_owned"]).value_or(Amount());
  return out;
}

Result<Json> reward_status(const std::string& asset, std::int64_t height, const std::string& pay_with,
                           const sending::TypedAmount& amount, const std::vector<std::string>& skip) {
  if (!amount.refused.empty()) return sending::amount_refusal("getdistributestatus", amount);
  return node_rpc("getdistributestatus", Json::array({clean_asset_name(asset), height, clean_asset_name(pay_with),
                                                      amount_json(amount.amount), joined(skip)}));
}

namespace {

// The addresses ravend leaves out of every distribution (IsBurnAddress in
// its chainparams): the main network's and the test networks' (regtest
// shares them). An address of another network never holds an asset here.
constexpr std::string_view kBurnAddresses[] = {
    "RXissueAssetXXXXXXXXXXXXXXXXXhhZGt", "RXReissueAssetXXXXXXXXXXXXXXVEFAWu", "RXissueSubAssetXXXXXXXXXXXXXWcwhwL",
    "RXissueUniqueAssetXXXXXXXXXXWEAe58", "RXissueMsgChanneLAssetXXXXXXSjHvAY", "RXissueQuaLifierXXXXXXXXXXXXUgEDbC",
    "RXissueSubQuaLifierXXXXXXXXXVTzvv5", "RXissueRestrictedXXXXXXXXXXXXzJZ1q", "RXaddTagBurnXXXXXXXXXXXXXXXXZQm5ya",
    "RXBurnXXXXXXXXXXXXXXXXXXXXXXWUo9FV", "n1issueAssetXXXXXXXXXXXXXXXXWdnemQ", "n1ReissueAssetXXXXXXXXXXXXXXWG9NLd",
    "n1issueSubAssetXXXXXXXXXXXXXbNiH6v", "n1issueUniqueAssetXXXXXXXXXXS4695i", "n1issueMsgChanneLAssetXXXXXXT2PBdD",
    "n1issueQuaLifierXXXXXXXXXXXXUysLTj", "n1issueSubQuaLifierXXXXXXXXXYffPLh", "n1issueRestrictedXXXXXXXXXXXXZVT9V",
    "n1addTagBurnXXXXXXXXXXXXXXXXX5oLMH", "n1BurnXXXXXXXXXXXXXXXXXXXXXXU1qejP",
};

bool is_burn_address(std::string_view address) {
  return std::find(std::begin(kBurnAddresses), std::end(kBurnAddresses), address) != std::end(kBurnAddresses);
}

// One holder's reward in satoshi, worked out as ravend 4.6.1 does
// (GenerateDistributionList): its part as a long double, times the amount
// in the paid asset's smallest units, times their size in satoshi, cut to
// a whole satoshi and then down to the paid asset's units. The long double
// product often lands just under a whole number, so the node pays one step
// less than the exact share: the preview must agree with what it pays.
std::int64_t node_reward_sats(std::int64_t owned, std::int64_t total, std::int64_t amount, int units) {
  std::int64_t step = 1;
  for (int i = units; i < 8; ++i) step *= 10;
  const std::int64_t in_units = units == 8 ? amount : amount / step;
  const long double percent = static_cast<long double>(owned) / static_cast<long double>(total);
  auto reward = static_cast<std::int64_t>(percent * in_units * step);
  reward /= step;
  return reward * step;
}

// What the node would pay each holder: those of the snapshot but the
// skipped and the burn addresses, by address as the node orders them,
// without those whose part comes to nothing.
struct DistributionList {
  std::vector<RewardShare> shares;
  Amount total;
};
Result<DistributionList> distribution_list(const std::string& asset, std::int64_t height, const std::string& pay_with,
                                           Amount amount, const std::string& joined_skip) {
  auto snap = reward_node_call("getsnapshot", Json::array({asset, height}));
  if (!snap) return std::move(snap).take_error();
  if (snap->is_null()) return fail(no_snapshot_text(asset, height));
  auto units = paid_units(pay_with);
  if (!units) return std::move(units).take_error();
  // The node splits the joined list at its commas.
  std::set<std::string> skipped;
  for (std::size_t at = 0; at <= joined_skip.size();) {
    const std::size_t comma = std::min(joined_skip.find(',', at), joined_skip.size());
    skipped.insert(joined_skip.substr(at, comma - at));
    at = comma + 1;
  }
  std::map<std::string, Amount> holding;
  Amount owned_total;
  const Json* owners = snap->is_object() && snap->contains("owners") ? &(*snap)["owners"] : nullptr;
  for (const Json& owner : owners && owners->is_array() ? *owners : Json::array()) {
    if (!owner.is_object() || !owner.contains("address") || !owner["address"].is_string()) continue;
    const std::string& address = owner["address"].get_ref<const std::string&>();
    const std::optional<Amount> owned =
        owner.contains("amount_owned") ? amount_from_json(owner["amount_owned"]) : std::nullopt;
    if (skipped.contains(address) || is_burn_address(address) || !owned || !owned->is_positive()) continue;
    holding[address] = holding[address] + *owned;
    owned_total = owned_total + *owned;
  }
  DistributionList list;
  for (const auto& [address, owned] : holding) {
    const Amount reward = Amount::from_sats(node_reward_sats(owned.sats(), owned_total.sats(), amount.sats(), *units));
    if (!reward.is_positive()) continue;
    list.total = list.total + reward;
    list.shares.push_back({address, owned, reward});
  }
  return list;
}

}  // namespace

Result<RewardPreview> reward_preview(const std::string& asset, std::int64_t height, const std::string& pay_with,
                                     Amount amount, const std::vector<std::string>& skip) {
  auto list = distribution_list(asset, height, pay_with, amount, joined(skip));
  if (!list) return std::move(list).take_error();
  RewardPreview preview;
  preview.holders = list->shares.size();
  preview.total = list->total;
  preview.shares = std::move(list->shares);
  if (pay_with == "RVN") preview.fee = payout_fee(preview.shares);
  return preview;
}

namespace {

// The node's distribution status (its CRewardSnapshot::nStatus).
enum class DistributeStatus : std::int64_t {
  error = 0,
  processing = 1,
  complete = 2,
  low_funds = 3,
  not_enough_fee = 4,
  low_rewards = 5,
  stuck_tx = 6,
  network_error = 7,
  failed_create = 8,
  failed_commit = 9,
};

// The node pays at most this many holders in one transaction.
constexpr std::size_t kPaymentsPerTransaction = 1000;

// The wallet's transactions that may pay some of `payees` in `asset`
// (empty: RVN): those the wallet lists with one of them, or whose unspent
// output one of them holds (a holder may be the wallet's own change
// address, which no listing shows as paid).
Result<std::set<std::string>> candidate_txids(const std::string& asset, const std::set<std::string>& payees) {
  std::set<std::string> out;
  const auto take = [&](const Json& entries, std::string_view address_key) {
    for (const Json& e : entries.is_array() ? entries : Json::array()) {
      if (!e.is_object() || !e.contains("txid") || !e["txid"].is_string()) continue;
      if (!asset.empty() && e.value("asset_name", "") != asset) continue;
      if (payees.contains(e.value(std::string(address_key), ""))) out.insert(e["txid"].get<std::string>());
    }
  };
  if (asset.empty()) {
    auto listed = node_rpc("listtransactions", Json::array({"*", 1000, 0, true}));
    if (!listed) return std::move(listed).take_error();
    take(*listed, "address");
    auto unspent = node_rpc("listunspent", Json::array({0, 9999999}));
    if (!unspent) return std::move(unspent).take_error();
    take(*unspent, "address");
  } else {
    auto since = node_rpc("listsinceblock", Json::array());
    if (!since) return std::move(since).take_error();
    if (since->is_object() && since->contains("asset_transactions"))
      take((*since)["asset_transactions"], "destination");
  }
  return out;
}

// One wallet transaction as it may carry out a distribution: what it pays
// in the paid asset, by address, and when the wallet first saw it.
struct WalletPayment {
  std::map<std::string, Amount> paid;
  std::int64_t received = 0;
};

// What one wallet transaction pays in `asset` (empty: RVN); none for one
// abandoned or conflicted.
Result<std::optional<WalletPayment>> payment_of(const std::string& txid, const std::string& asset) {
  auto tx = node_rpc("gettransaction", Json::array({txid}));
  if (!tx) return std::move(tx).take_error();
  if (!tx->is_object() || !tx->contains("hex") || !(*tx)["hex"].is_string()) return std::optional<WalletPayment>();
  if (tx->contains("confirmations") && (*tx)["confirmations"].is_number() && (*tx)["confirmations"].get<double>() < 0)
    return std::optional<WalletPayment>();
  if (tx->contains("details") && (*tx)["details"].is_array())
    for (const Json& d : (*tx)["details"])
      if (d.is_object() && d.value("abandoned", false)) return std::optional<WalletPayment>();
  WalletPayment out;
  // The wallet's "timereceived" is when it first saw the transaction; its
  // "time" where that is missing.
  for (const char* key : {"time", "timereceived"})
    if (tx->contains(key) && (*tx)[key].is_number_integer()) out.received = (*tx)[key].get<std::int64_t>();
  auto decoded = node_rpc("decoderawtransaction", Json::array({(*tx)["hex"]}));
  if (!decoded) return std::move(decoded).take_error();
  const Json* vout = decoded->is_object() && decoded->contains("vout") ? &(*decoded)["vout"] : nullptr;
  for (const Json& o : vout && vout->is_array() ? *vout : Json::array()) {
    const Json* script = o.is_object() && o.contains("scriptPubKey") ? &o["scriptPubKey"] : nullptr;
    if (!script || !script->is_object() || !script->contains("addresses") || !(*script)["addresses"].is_array() ||
        (*script)["addresses"].size() != 1 || !(*script)["addresses"][0].is_string())
      continue;
    std::optional<Amount> amount;
    if (asset.empty()) {
      if (!script->contains("asset") && o.contains("value")) amount = amount_from_json(o["value"]);
    } else if (script->contains("asset") && (*script)["asset"].is_object() &&
               (*script)["asset"].value("name", "") == asset && (*script)["asset"].contains("amount")) {
      amount = amount_from_json((*script)["asset"]["amount"]);
    }
    if (!amount) continue;
    Amount& sum = out.paid[(*script)["addresses"][0].get<std::string>()];
    sum = sum + *amount;
  }
  return std::optional<WalletPayment>(std::move(out));
}

std::string status_reason(DistributeStatus status, const std::string& pay_with) {
  switch (status) {
    case DistributeStatus::low_funds: return "지갑의 RVN 이 나눠 줄 양보다 적습니다";
    case DistributeStatus::not_enough_fee: return "수수료를 낼 RVN 이 모자랍니다";
    case DistributeStatus::low_rewards: return "지갑에 있는 " + pay_with + " 이(가) 나눠 줄 양보다 적습니다";
    case DistributeStatus::stuck_tx: return "앞선 배당 거래가 멈춰 있습니다";
    case DistributeStatus::network_error: return "노드가 네트워크에 연결돼 있지 않습니다";
    case DistributeStatus::failed_create: return "노드가 배당 거래를 만들지 못했습니다";
    case DistributeStatus::failed_commit: return "노드가 배당 거래를 내보내지 못했습니다";
    case DistributeStatus::processing:
    case DistributeStatus::complete: return "노드가 배당을 기록했지만 보낸 거래가 없습니다";
    case DistributeStatus::error: break;
  }
  return "노드가 배당을 처리하다 오류를 냈습니다";
}

std::string listed(const std::vector<std::string>& txids) {
  std::string out;
  for (const std::string& t : txids) out += (out.empty() ? "" : ", ") + t;
  return out;
}

constexpr std::string_view kNodeTriesAgainText =
    " 노드는 이 배당을 기록해 두고 새 블록마다 다시 보내 보며, 같은 배당은 다시 만들 수 없습니다.";

// One distribution as asked: its parameters, when it was asked (Unix
// seconds, by this computer's clock) and its payout's id and body.
struct AskedDistribution {
  std::string asset;
  std::int64_t height = 0;
  std::string pay_with;
  Amount amount;
  std::string joined_skip;
  std::int64_t asked = 0;
  std::string id;
  std::string body;
};

// What the node's distribution came to. Its status decides first: the node
// keeps 1 (processing) once it paid, and any other number records a pass
// that failed; it never sets a status back, so a failed one it paid at a
// later block still shows the failure. A distribution is paid by the
// wallet's transactions that pay each holder of a batch exactly its part,
// that the wallet first saw after the distribution was asked and that no
// record holds for another payout: one such a batch, on status 1, is paid;
// none on status 1 is still waiting, none on another status unpaid; any
// other finding goes to the owner with the transactions that fit.
payout::DistributionTold reward_outcome(const AskedDistribution& d) {
  using Told = payout::DistributionTold::Outcome;
  payout::DistributionTold told;
  const auto unknown = [&](const std::string& why) {
    told.outcome = Told::unsure;
    told.say = "배당은 노드에 기록돼 있지만 보냈는지 확인하지 못했습니다 (" + why +
               "). 같은 배당은 다시 만들 수 없습니다. 배당 기록과 지갑 거래 내역을 확인해 주세요.";
    return told;
  };
  auto status = node_rpc("getdistributestatus",
                         Json::array({d.asset, d.height, d.pay_with, amount_json(d.amount), d.joined_skip}));
  if (!status) return unknown(status.message());
  if (!status->is_object()) return unknown(status->is_string() ? status->get<std::string>() : json_write(*status));
  const Json* code = status->contains("Status") ? &(*status)["Status"] : nullptr;
  const auto state = static_cast<DistributeStatus>(code && code->is_number_integer() ? code->get<std::int64_t>() : 0);
  auto list = distribution_list(d.asset, d.height, d.pay_with, d.amount, d.joined_skip);
  if (!list) return unknown(list.message());
  const std::string asset_paid = d.pay_with == "RVN" ? std::string() : d.pay_with;
  std::set<std::string> payees;
  for (const RewardShare& share : list->shares) payees.insert(share.address);
  auto candidates = candidate_txids(asset_paid, payees);
  if (!candidates) return unknown(candidates.message());
  const auto recorded = payout::payout_recorded_txids(payout::payout_folder());
  if (!recorded) return unknown(recorded.message());
  std::vector<std::pair<std::string, std::map<std::string, Amount>>> made;
  for (const std::string& txid : *candidates) {
    if (recorded->contains(txid)) continue;
    auto payment = payment_of(txid, asset_paid);
    if (!payment) return unknown(payment.message());
    if (*payment && (*payment)->received >= d.asked - payout::kPayoutClockSlackSeconds)
      made.emplace_back(txid, std::move((*payment)->paid));
  }
  // The node pays the list in batches, each one transaction.
  std::vector<std::vector<std::string>> fits;
  for (std::size_t at = 0; at < list->shares.size(); at += kPaymentsPerTransaction) {
    std::vector<std::string>& batch = fits.emplace_back();
    for (const auto& [txid, outputs] : made) {
      bool all = true;
      for (std::size_t i = at; all && i < std::min(at + kPaymentsPerTransaction, list->shares.size()); ++i) {
        const auto it = outputs.find(list->shares[i].address);
        all = it != outputs.end() && it->second == list->shares[i].reward;
      }
      if (all) batch.push_back(txid);
    }
  }
  const auto count = [&](auto pred) { return std::count_if(fits.begin(), fits.end(), pred); };
  const bool processing = state == DistributeStatus::processing;
  const auto none = count([](const auto& b) { return b.empty(); });
  const auto several = count([](const auto& b) { return b.size() > 1; });
  for (const auto& batch : fits)
    for (const std::string& t : batch)
      if (std::find(told.txids.begin(), told.txids.end(), t) == told.txids.end()) told.txids.push_back(t);
  if (processing && !fits.empty() && none == 0 && several == 0) {
    told.outcome = Told::paid;
    told.say = std::string(kDistributionPaidText) + listed(told.txids);
    // Taken: no later distribution or send is settled by them.
    if (Status kept =
            payout::payout_record_carried_by(payout::payout_folder(), payout::kRewardKind, d.id, d.body, told.txids);
        !kept)
      log_line("rewards", "distribution " + d.id + ": its transactions were not recorded: " + kept.message());
    return told;
  }
  if (told.txids.empty()) {
    told.outcome = processing ? Told::waiting : Told::unpaid;
    told.say = processing ? "노드가 배당을 기록했지만 아직 보낸 거래가 없습니다." + std::string(kNodeTriesAgainText)
                          : status_reason(state, d.pay_with) + " — 아무에게도 보내지 않았습니다." +
                                std::string(kNodeTriesAgainText);
    return told;
  }
  if (processing && several == 0) {
    told.outcome = Told::waiting;
    told.say = "노드가 배당을 기록했지만 아직 일부만 보냈습니다 (거래 번호 " + listed(told.txids) + ")." +
               std::string(kNodeTriesAgainText);
    return told;
  }
  told.outcome = Told::unsure;
  told.say = (processing ? std::string("이 배당을 요청한 뒤 보유자들에게 각자의 몫을 보낸 거래가 여럿이라 어느 것이 이 "
                                       "배당인지 정할 수 없습니다")
                         : "노드는 「" + status_reason(state, d.pay_with) +
                               "」라고 기록했지만, 이 배당을 요청한 뒤 보유자들에게 각자의 몫을 보낸 거래가 있습니다") +
             " (거래 번호 " + listed(told.txids) +
             "). 지갑 거래 내역에서 보냈는지 확인해 주세요. 다시 나눠 주지 마세요. 같은 배당은 다시 만들 수 없습니다.";
  return told;
}

}  // namespace

void install_reward_teller() {
  static std::once_flag once;
  std::call_once(once, [] {
    payout::set_distribution_teller([](const payout::PendingPayout& p) {
      const Json& d = p.distribution;  // [asset, height, pay_with, amount, skip]
      const std::optional<Amount> amount = d.size() == 5 ? amount_from_json(d[3]) : std::nullopt;
      if (!amount || !d[0].is_string() || !d[1].is_number_integer() || !d[2].is_string() || !d[4].is_string())
        return payout::DistributionTold{.say = std::string(payout::kDistributionFoundText)};
      return reward_outcome({.asset = d[0].get<std::string>(),
                             .height = d[1].get<std::int64_t>(),
                             .pay_with = d[2].get<std::string>(),
                             .amount = *amount,
                             .joined_skip = d[4].get<std::string>(),
                             .asked = p.since,
                             .id = p.id,
                             .body = p.body});
    });
  });
}

void run_reward_distribution(RewardDistribution d, wallet::SharedPassphrase passphrase, wallet::Done done) {
  install_reward_teller();
  d.asset = clean_asset_name(d.asset);
  d.pay_with = clean_asset_name(d.pay_with);
  const auto refuse = [&](Error error) {
    passphrase->wipe();
    done(std::move(error));
  };
  if (d.asset.empty() || d.pay_with.empty()) return refuse(fail("자산 이름이 필요합니다."));
  if (d.amount.refused.empty() && !d.amount.amount.is_positive())
    return refuse(fail("나눠 줄 양이 0보다 커야 합니다."));
  if (d.dry) {
    // The node would refuse the amount before it looked at anything else.
    if (!d.amount.refused.empty()) return refuse(sending::amount_refusal("distributereward", d.amount));
    passphrase->wipe();
    auto preview = reward_preview(d.asset, d.height, d.pay_with, d.amount.amount, d.skip);
    if (!preview) return done(std::move(preview).take_error());
    return done(
        record_json(RewardDistributed{d.asset, d.pay_with, d.height, d.amount.amount, true, record_json(*preview)}));
  }
  const std::string skip = joined(d.skip);
  const Json amount = amount_json(d.amount.amount);
  // The node reads the change address as a text: an empty one, never null.
  Json params = Json::array({d.asset, d.height, d.pay_with, amount, skip, "", false});
  // Through the journal: the node records the distribution and pays it
  // within the call, so a lost answer leaves the kind blocked until the
  // node's own record of it settles it, never a second one.
  auto reply = std::make_shared<Json>();
  payout::PayoutCall call{
      .folder = payout::payout_folder(),
      .kind = std::string(payout::kRewardKind),
      .id = payout::fresh_payout_id("reward"),
      .body = json_write(Json::array({"reward", d.asset, d.height, d.pay_with, amount, skip, false})),
      .method = "distributereward",
      .params = std::move(params),
      .txid_of = {},
      .refused_by = [](const Json& r) -> std::optional<Error> {
        if (not_functional(r)) return fail(std::string(kRewardIndexOffText));
        return std::nullopt;
      },
      .record = payout::PayoutRecord::Finish,
  };
  call.txid_of = [reply, body = call.body](const Json& r) -> Result<std::string> {
    *reply = r;
    return payout::distribution_key(body);
  };
  const auto answer = [d, reply, id = call.id, body = call.body](Result<std::string> sent,
                                                                 std::int64_t asked) -> Result<Json> {
    if (!sent) {
      // The call path already tells the node's index-off result by its kind.
      if (sent.error_kind() == ErrorKind::Unavailable) return fail(std::string(kRewardIndexOffText));
      if (node_says(sent.message(), NodeSaying::RewardTooSoon))
        if (auto now = current_height()) return fail(sent.error_kind(), too_soon_text(d.height, *now));
      return std::move(sent).take_error();
    }
    // "Created reward distribution" says only that the node recorded it:
    // whether it paid is in its status and the wallet's transactions.
    payout::DistributionTold told = reward_outcome({.asset = d.asset,
                                                    .height = d.height,
                                                    .pay_with = d.pay_with,
                                                    .amount = d.amount.amount,
                                                    .joined_skip = joined(d.skip),
                                                    .asked = asked,
                                                    .id = id,
                                                    .body = body});
    if (told.outcome != payout::DistributionTold::Outcome::paid) return fail(std::move(told.say));
    RewardDistributed paid{d.asset, d.pay_with, d.height, d.amount.amount, false, *reply};
    paid.txids = std::move(told.txids);
    return record_json(paid);
  };
  wallet::UnlockRules rules;
  rules.seconds = 60;
  rules.incorrect_is_wrong_passphrase = false;
  wallet::with_unlocked_wallet(
      std::move(passphrase), rules,
      [call = std::move(call), answer, typed = d.amount](const wallet::WalletSession&) -> Result<Json> {
        if (!typed.refused.empty()) return sending::amount_refusal("distributereward", typed);
        // Taken before the journal's marker is written: what the wallet
        // first saw before this moment is no payment of this distribution.
        const std::int64_t asked = now_unix();
        return answer(payout::payout_once(call), asked);
      },
      std::move(done));
}

}  // namespace qs::asset_rights
