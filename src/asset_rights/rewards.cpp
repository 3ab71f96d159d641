#include "asset_rights/rewards.h"

#include <cmath>
#include <limits>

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

Json finite_number(double amount) { return std::isfinite(amount) ? Json(amount) : Json(); }

std::string no_snapshot_text(const std::string& asset, std::int64_t height) {
  return std::to_string(height) + " 번 블록에는 " + asset +
         " 의 보유 기록(스냅샷)이 없습니다. 스냅샷은 미리 예약한 블록에서만 남습니다.";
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

Result<Json> reward_status(const std::string& asset, std::int64_t height, const std::string& pay_with, double amount,
                           const std::vector<std::string>& skip) {
  return node_rpc("getdistributestatus", Json::array({clean_asset_name(asset), height, clean_asset_name(pay_with),
                                                      finite_number(amount), joined(skip)}));
}

void run_reward_distribution(RewardDistribution d, wallet::SharedPassphrase passphrase, wallet::Done done) {
  d.asset = clean_asset_name(d.asset);
  d.pay_with = clean_asset_name(d.pay_with);
  const auto refuse = [&](std::string text) {
    passphrase->wipe();
    done(fail(std::move(text)));
  };
  if (d.asset.empty() || d.pay_with.empty()) return refuse("자산 이름이 필요합니다.");
  if (!(d.amount > 0)) return refuse("나눠 줄 양이 0보다 커야 합니다.");
  const std::string skip = joined(d.skip);
  // The node reads the change address as a text: an empty one, never null.
  Json params = Json::array({d.asset, d.height, d.pay_with, finite_number(d.amount), skip, "", d.dry});
  // Through the journal, dry runs too: the node records the distribution
  // and pays it within the call, so a lost answer leaves the kind blocked
  // until the node's own record of it settles it, never a second one.
  auto reply = std::make_shared<Json>();
  payout::PayoutCall call{
      .folder = payout::payout_folder(),
      .kind = std::string(payout::kRewardKind),
      .id = payout::fresh_payout_id("reward"),
      .body = json_write(Json::array({"reward", d.asset, d.height, d.pay_with, finite_number(d.amount), skip, d.dry})),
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
    return record_json(RewardDistributed{d.asset, d.pay_with, d.height, d.amount, d.dry, *reply});
  };
  // The node asks for an unlocked wallet before it reads the dry-run flag:
  // a dry run opens and relocks the wallet as the real one does.
  wallet::UnlockRules rules;
  rules.seconds = 60;
  rules.incorrect_is_wrong_passphrase = false;
  wallet::with_unlocked_wallet(
      std::move(passphrase), rules,
      [call = std::move(call), answer](const wallet::WalletSession&) { return answer(payout::payout_once(call)); },
      std::move(done));
}

}  // namespace qs::asset_rights
