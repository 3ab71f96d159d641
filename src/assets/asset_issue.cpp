#include "assets/asset_issue.h"

#include "assets/asset_calls.h"
#include "assets/asset_names.h"
#include "assets/asset_rights.h"
#include "assets/issue_unknown.h"
#include "assets/owner_pin.h"
#include "base/log.h"
#include "base/text.h"
#include "node_rpc/node_rpc.h"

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

}  // namespace

Result<Json> issue_new_asset(const wallet::WalletSession& session, const IssueRequest& request) {
  if (!session.held()) return fail(std::string(kIssueNoSessionText));
  const Json verdict = validate_asset_name(request.name);
  if (!verdict["valid"].get<bool>()) {
    std::string text(kNameRulesPrefix);
    bool first = true;
    for (const auto& p : verdict["problems"]) {
      if (!first) text += ", ";
      text += p.get<std::string>();
      first = false;
    }
    return fail(std::move(text));
  }
  const std::string& kind = verdict["kind"].get_ref<const std::string&>();
  if (kind == "restricted") return fail(std::string(kRestrictedElsewhereText));
  if (kind == "qualifier") return fail(std::string(kQualifierElsewhereText));
  auto taken = asset_name_taken(request.name);
  if (!taken) return std::move(taken).take_error();
  if (*taken) return fail(std::string(kNameTakenText));
  std::optional<OwnerTokenPosition> position = check_asset_right("issue", request.name);
  Json params = Json::array({request.name, request.qty, request.to_address.value_or(""), "", request.units,
                             request.reissuable, request.ipfs_hash.has_value(), request.ipfs_hash.value_or("")});
  params = pin_right_as_change("issue", std::move(params), position);
  auto answer = node_rpc("issue", params);
  if (!answer) return std::move(answer).take_error();
  return txid_result(take_txid_result(*answer), position);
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
  if (request.qty < 0) return refuse_asset_call(passphrase, done, std::string(kQtyNegativeText));
  if (request.qty == 0 && (!request.new_ipfs || trim_unicode_ws(*request.new_ipfs).empty()))
    return refuse_asset_call(passphrase, done, std::string(kQtyZeroNoFileText));
  if (!request.asset.empty() && request.asset.back() == '!')
    return refuse_asset_call(passphrase, done, std::string(kOwnerTokenReissueText));
  // A reissue whose answer was lost may have minted: never a second before
  // it is settled.
  if (auto waiting = reissue_unknown_refusal(request.asset)) return refuse_asset_call(passphrase, done, *waiting);
  auto data = node_rpc("getassetdata", Json::array({request.asset}));
  if (!data) return refuse_asset_call(passphrase, done, data.error());
  if (data->is_object()) {
    auto r = data->find("reissuable");
    if (r != data->end() && r->is_number_integer() && r->get<std::int64_t>() == 0)
      return refuse_asset_call(passphrase, done, std::string(kNotReissuableText));
  }
  std::string to;
  if (request.to_address && !trim_unicode_ws(*request.to_address).empty()) {
    to = *request.to_address;
  } else {
    auto fresh = node_rpc("getnewaddress", Json::array({""}));
    if (!fresh) return refuse_asset_call(passphrase, done, fresh.error());
    if (fresh->is_string()) to = fresh->get<std::string>();
  }
  Json params = Json::array({request.asset, request.qty, to, "", request.keep_reissuable, -1,
                             request.new_ipfs.value_or("")});
  unlocked_asset_call("reissue", std::move(params), std::move(passphrase), request.asset, std::move(done),
                      [asset = request.asset, qty = request.qty] {
                        if (Status noted = reissue_unknown_note(asset, qty); !noted)
                          log_line("assets", "lost reissue not recorded: " + noted.error());
                      });
}

}  // namespace qs::assets
