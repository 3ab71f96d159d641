#include "assets/asset_issue.h"

#include "assets/asset_calls.h"
#include "assets/asset_names.h"
#include "assets/asset_rights.h"
#include "assets/issue_unknown.h"
#include "assets/mint_journal.h"
#include "assets/owner_pin.h"
#include "base/amounts.h"
#include "base/record_write.h"
#include "base/text.h"
#include "node_rpc/node_rpc.h"
#include "wallet/wallet_queries.h"

namespace qs::assets {

namespace {

constexpr std::string_view kNameRulesPrefix = "이름 규칙에 맞지 않습니다: ";
constexpr std::string_view kRestrictedElsewhereText =
    "제한 자산($)은 여기서 만들 수 없습니다. 「제한 자산」으로 골라 주세요.";
constexpr std::string_view kQualifierElsewhereText = "자격 증명(#)은 여기서 만들 수 없습니다. 「자격 증명」으로 골라 주세요.";
constexpr std::string_view kQtyNegativeText = "수량은 0보다 작을 수 없습니다.";
constexpr std::string_view kQtyZeroNoFileText =
    "수량 0 으로 재발행하려면 붙일 파일이 있어야 합니다. 둘 다 없으면 바뀌는 것이 없는데 100 RVN 이 탑니다.";
constexpr std::string_view kOwnerTokenReissueText = "소유권 토큰은 재발행할 수 없습니다.";
// Called without the held session: a bug of the caller, not a wallet state.
constexpr std::string_view kIssueNoSessionText = "지갑 세션 없이 발행할 수 없습니다";
constexpr std::string_view kNotReissuableText = "이 자산은 재발행 불가로 발행되었습니다. 더 찍을 수 없습니다.";
constexpr std::string_view kQtyUnitsText = "수량이 이 자산의 단위와 맞지 않습니다. ";
constexpr std::string_view kLandedAgainText =
    "직전 재발행이 이미 기록돼 있어 다시 보내지 않았어요. 거래 번호는 그때의 것이에요.";

// The asset's units from its "getassetdata" answer, when it gives 0 to 8.
std::optional<int> asset_units(const Json& data) {
  if (!data.is_object()) return std::nullopt;
  auto u = data.find("units");
  if (u == data.end() || !u->is_number_integer()) return std::nullopt;
  const std::int64_t units = u->get<std::int64_t>();
  if (units < 0 || units > 8) return std::nullopt;
  return static_cast<int>(units);
}

// A quantity finer than the asset's units; the node would refuse it, but
// only after other checks that hide why.
std::optional<std::string> qty_units_refusal(const sending::TypedAmount& qty, int units) {
  // More than eight decimals is the node's to judge.
  if (!qty.refused.empty()) return std::nullopt;
  const Amount* whole = &qty.amount;
  std::int64_t step = 1;
  for (int i = units; i < 8; ++i) step *= 10;
  if (whole->sats() % step == 0) return std::nullopt;
  return std::string(kQtyUnitsText) + (units == 0
                                           ? std::string("이 자산은 정수로만 셉니다.")
                                           : "소수점 아래 " + std::to_string(units) + "자리까지만 쓸 수 있습니다.");
}

bool has_new_file(const std::optional<std::string>& new_ipfs) {
  return new_ipfs && !trim_unicode_ws(*new_ipfs).empty();
}

}  // namespace

Result<Json> issue_new_asset(const wallet::WalletSession& session, const IssueRequest& request) {
  if (!session.held()) return fail(std::string(kIssueNoSessionText));
  const NameCheck verdict = validate_asset_name(request.name);
  if (!verdict.valid) {
    std::string text(kNameRulesPrefix);
    bool first = true;
    for (const auto& p : verdict.problems) {
      if (!first) text += ", ";
      text += p;
      first = false;
    }
    return fail(std::move(text));
  }
  const std::string& kind = verdict.kind;
  if (kind == "restricted") return fail(std::string(kRestrictedElsewhereText));
  if (kind == "qualifier") return fail(std::string(kQualifierElsewhereText));
  MintCall call{
      .method = "issue", .name = request.name, .qty = request.qty.amount, .to = request.to_address.value_or("")};
  // An earlier issue of the name whose answer was lost, found made, is the
  // answer: the name is no longer free, and nothing is sent.
  auto earlier = mint_found_earlier(call);
  if (!earlier) return std::move(earlier).take_error();
  if (*earlier) return mint_result(**earlier, check_asset_right("issue", request.name));
  auto taken = asset_name_taken(request.name);
  if (!taken) return std::move(taken).take_error();
  if (*taken) return fail(std::string(kNameTakenText));
  std::optional<OwnerTokenPosition> position = check_asset_right("issue", request.name);
  if (!request.qty.refused.empty()) return sending::amount_refusal("issue", request.qty);
  call.params =
      Json::array({request.name, amount_json(request.qty.amount), request.to_address.value_or(""), "", request.units,
                   request.reissuable, request.ipfs_hash.has_value(), request.ipfs_hash.value_or("")});
  call.params = pin_right_as_change("issue", std::move(call.params), position);
  auto sent = mint_once(call);
  if (!sent) return std::move(sent).take_error();
  return mint_result(*sent, position);
}

Result<bool> asset_name_taken(const std::string& name) {
  switch (asset_name_status(name)) {
    case NameStatus::Taken:
      return true;
    case NameStatus::Free:
      return false;
    case NameStatus::Unconfirmed:
      break;
  }
  return fail(std::string(kNameUnconfirmedText));
}

void run_reissue(ReissueRequest request, wallet::SharedPassphrase passphrase, wallet::Done done) {
  if (request.qty.amount.is_negative()) return refuse_asset_call(passphrase, done, std::string(kQtyNegativeText));
  if (request.qty.refused.empty() && request.qty.amount.is_zero() && !has_new_file(request.new_ipfs))
    return refuse_asset_call(passphrase, done, std::string(kQtyZeroNoFileText));
  if (!request.asset.empty() && request.asset.back() == '!')
    return refuse_asset_call(passphrase, done, std::string(kOwnerTokenReissueText));
  // A reissue whose answer was lost may have minted: never a second before
  // it is settled, and none at all when it went through. An earlier run's
  // record of its own is settled first.
  LostReissue lost = reissue_unknown_settle(request.asset);
  if (lost.state == LostReissue::State::none) lost = settle_lost_mint(request.asset);
  if (lost.state == LostReissue::State::waiting) {
    passphrase->wipe();
    return done(fail(lost.kind, std::move(lost.text)));
  }
  if (lost.state == LostReissue::State::landed) {
    if (request.qty.amount != lost.amount)
      return refuse_asset_call(passphrase, done,
                               "직전 재발행(수량 " + lost.amount.plain() + ")이 이미 기록돼 있어요 (거래 번호 " +
                                   lost.txid + "). 이번 재발행은 보내지 않았어요 — 더 필요하면 다시 재발행해 주세요.");
    passphrase->wipe();
    return done(
        txid_again_result(lost.txid, check_asset_right("reissue", request.asset), std::string(kLandedAgainText)));
  }
  auto data = node_rpc("getassetdata", Json::array({request.asset}));
  if (!data) return refuse_asset_call(passphrase, done, data.message());
  if (data->is_object()) {
    auto r = data->find("reissuable");
    if (r != data->end() && r->is_number_integer() && r->get<std::int64_t>() == 0)
      return refuse_asset_call(passphrase, done, std::string(kNotReissuableText));
  }
  if (auto units = asset_units(*data))
    if (auto refusal = qty_units_refusal(request.qty, *units)) return refuse_asset_call(passphrase, done, *refusal);
  std::string to;
  if (request.to_address && !trim_unicode_ws(*request.to_address).empty()) {
    to = *request.to_address;
  } else {
    auto fresh = wallet::node_new_address("");
    if (!fresh) return refuse_asset_call(passphrase, done, fresh.message());
    to = std::move(*fresh);
  }
  if (!request.qty.refused.empty()) {
    passphrase->wipe();
    return done(sending::amount_refusal("reissue", request.qty));
  }
  Json params = Json::array({request.asset, amount_json(request.qty.amount), to, "", request.keep_reissuable, -1});
  // The node reads a seventh parameter as a hash and refuses the empty
  // text: without a new file it is left out.
  if (has_new_file(request.new_ipfs)) params.push_back(*request.new_ipfs);
  unlocked_asset_mint(
      {.method = "reissue", .params = std::move(params), .name = request.asset, .qty = request.qty.amount, .to = to},
      std::move(passphrase), request.asset, std::move(done));
}

}  // namespace qs::assets
