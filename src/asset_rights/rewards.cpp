#include "asset_rights/rewards.h"

#include <limits>
#include <set>

#include "base/record_write.h"
#include "base/text.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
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

const RecordForm<RewardReady>& record_form(Tag<RewardReady>) {
  using R = RewardReady;
  static const RecordForm<R> form{"RewardReady", {{"ready", &R::ready}, {"why", &R::why}, {"fix", &R::fix}}};
  return form;
}
const RecordForm<RewardNow>& record_form(Tag<RewardNow>) {
  using R = RewardNow;
  static const RecordForm<R> form{
      "RewardNow", {{"height", &R::height}, {"suggest", &R::suggest}, {"seconds_per_block", &R::seconds_per_block}}};
  return form;
}
const RecordForm<RewardBooked>& record_form(Tag<RewardBooked>) {
  using R = RewardBooked;
  static const RecordForm<R> form{
      "RewardBooked", {{"asset", &R::asset}, {"height", &R::height}, {"now", &R::now}, {"blocks_away", &R::blocks_away}}};
  return form;
}
const RecordForm<RewardRequests>& record_form(Tag<RewardRequests>) {
  using R = RewardRequests;
  static const RecordForm<R> form{"RewardRequests", {{"requests", &R::requests}, {"now", &R::now}}};
  return form;
}
const RecordForm<RewardCancelled>& record_form(Tag<RewardCancelled>) {
  using R = RewardCancelled;
  static const RecordForm<R> form{"RewardCancelled", {{"cancelled", &R::cancelled}}};
  return form;
}
const RecordForm<RewardSnapshot>& record_form(Tag<RewardSnapshot>) {
  using R = RewardSnapshot;
  static const RecordForm<R> form{"RewardSnapshot",
                                  {{"asset", &R::asset},
                                   {"height", &R::height},
                                   {"holders", &R::holders},
                                   {"total_owned", &R::total_owned},
                                   {"owners", &R::owners}}};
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
                                   {"result", &R::result}}};
  return form;
}

const RecordForm<RewardShare>& record_form(Tag<RewardShare>) {
  using R = RewardShare;
  static const RecordForm<R> form{"RewardShare",
                                  {{"address", &R::address}, {"owned", &R::owned}, {"reward", &R::reward}}};
  return form;
}
const RecordForm<RewardPreview>& record_form(Tag<RewardPreview>) {
  using R = RewardPreview;
  static const RecordForm<R> form{
      "RewardPreview", {{"holders", &R::holders}, {"shares", &R::shares}, {"total", &R::total}, {"fee", &R::fee}}};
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

Result<RewardNow> reward_now() {
  auto now = current_height();
  if (!now) return std::move(now).take_error();
  return RewardNow{*now, *now + kSuggestAheadBlocks, kSecondsPerBlock};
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

Result<RewardPreview> reward_preview(const std::string& asset, std::int64_t height, const std::string& pay_with,
                                     Amount amount, const std::vector<std::string>& skip) {
  auto snap = reward_node_call("getsnapshot", Json::array({asset, height}));
  if (!snap) return std::move(snap).take_error();
  if (snap->is_null()) return fail(no_snapshot_text(asset, height));
  auto units = paid_units(pay_with);
  if (!units) return std::move(units).take_error();
  // The node splits the joined list at its commas.
  std::set<std::string> skipped;
  const std::string joined_skip = joined(skip);
  for (std::size_t at = 0; at <= joined_skip.size();) {
    const std::size_t comma = std::min(joined_skip.find(',', at), joined_skip.size());
    skipped.insert(joined_skip.substr(at, comma - at));
    at = comma + 1;
  }
  std::vector<RewardShare> holding;
  Amount owned_total;
  const Json* owners = snap->is_object() && snap->contains("owners") ? &(*snap)["owners"] : nullptr;
  for (const Json& owner : owners && owners->is_array() ? *owners : Json::array()) {
    if (!owner.is_object() || !owner.contains("address") || !owner["address"].is_string()) continue;
    const std::string& address = owner["address"].get_ref<const std::string&>();
    const std::optional<Amount> owned =
        owner.contains("amount_owned") ? amount_from_json(owner["amount_owned"]) : std::nullopt;
    if (skipped.contains(address) || !owned || !owned->is_positive()) continue;
    holding.push_back({address, *owned, Amount()});
    owned_total = owned_total + *owned;
  }
  // In the paid asset's smallest units, each part cut down, as the node
  // cuts it; a part of nothing is not paid.
  std::int64_t step = 1;
  for (int i = *units; i < 8; ++i) step *= 10;
  const std::int64_t pay_steps = amount.sats() / step;
  RewardPreview preview;
  for (RewardShare& share : holding) {
    const __int128 part = static_cast<__int128>(share.owned.sats()) * pay_steps / owned_total.sats();
    share.reward = Amount::from_sats(static_cast<std::int64_t>(part) * step);
    if (!share.reward.is_positive()) continue;
    preview.total = preview.total + share.reward;
    preview.shares.push_back(std::move(share));
  }
  preview.holders = preview.shares.size();
  if (pay_with == "RVN") preview.fee = payout_fee(preview.shares);
  return preview;
}

void run_reward_distribution(RewardDistribution d, wallet::SharedPassphrase passphrase, wallet::Done done) {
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
  const auto answer = [d, reply](Result<std::string> sent) -> Result<Json> {
    if (!sent) {
      // The call path already tells the node's index-off result by its kind.
      if (sent.error_kind() == ErrorKind::Unavailable) return fail(std::string(kRewardIndexOffText));
      return std::move(sent).take_error();
    }
    return record_json(RewardDistributed{d.asset, d.pay_with, d.height, d.amount.amount, false, *reply});
  };
  wallet::UnlockRules rules;
  rules.seconds = 60;
  rules.incorrect_is_wrong_passphrase = false;
  wallet::with_unlocked_wallet(
      std::move(passphrase), rules,
      [call = std::move(call), answer, typed = d.amount](const wallet::WalletSession&) -> Result<Json> {
        if (!typed.refused.empty()) return sending::amount_refusal("distributereward", typed);
        return answer(payout::payout_once(call));
      },
      std::move(done));
}

}  // namespace qs::asset_rights
