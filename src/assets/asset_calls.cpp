/*
 * Turns asset commands into node calls, with writes and reads taking different paths. A write is
 * checked and given its positional parameters, then goes through unlocked_asset_write, which looks
 * up the right, pins it as change and runs the call inside an unlocked wallet session. Issuing
 * commands finish through mint_once, tagging and freezing through a plain node_rpc call, and both
 * report by way of the done callback. A write refused before the session wipes the passphrase
 * first. The reads need no passphrase and return their answer directly.
 */
#include "assets/asset_calls.h"

#include "assets/asset_rights.h"
#include "assets/owner_pin.h"
#include "assets/verifier_string.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "node_rpc/node_rpc.h"
#include "wallet/address_checks.h"

namespace qs::assets {

namespace {

constexpr std::string_view kVerifierEmptyText = "자격 조건이 비어 있습니다. 아무도 가질 수 없는 자산이 됩니다.";
constexpr std::string_view kReceiverInvalidText = "받는 주소가 올바르지 않습니다.";
constexpr std::string_view kTagAddressInvalidText = "주소가 올바르지 않습니다.";
constexpr std::string_view kNoTagsText = "만들 태그가 없습니다.";
constexpr std::string_view kTooManyTagsText = "한 번에 60개까지만 만들 수 있습니다. 나눠서 하세요.";
// Inclusive limit: 60 tags pass and 61 are refused. The number is also written out in
// kTooManyTagsText, so the two must change together.
constexpr std::size_t kUniqueBatchMax = 60;
constexpr std::string_view kFreezeOnlyRestrictedText = "제한 자산($로 시작하는 것)만 동결할 수 있습니다.";
constexpr std::string_view kUnfreezeOnlyRestrictedText = "제한 자산($로 시작하는 것)만 해당됩니다.";
constexpr std::string_view kFreezeNeedsAddressText = "동결할 주소가 필요합니다.";
constexpr std::string_view kUnfreezeNeedsAddressText = "해제할 주소가 필요합니다.";
constexpr std::string_view kMayReceiveText = "이 주소는 받을 수 있습니다.";
constexpr std::string_view kMayNotReceiveText = "이 주소는 이 자산을 받을 수 없습니다 — 자격이 없거나 동결돼 있습니다.";
constexpr std::string_view kReceiveUnknownText = "확인하지 못했습니다. 보내 보면 공개 장부가 거절할 수 있습니다.";

// The node calls the address valid ("valid" the boolean true); else the
// refusal text, or the call's own failure.
Status calls_address_valid(const std::string& address, std::string_view refusal) {
  // Two failures are kept apart: a lookup that itself failed passes on its own error, while an
  // answer that does not say valid gives the caller's refusal text.
  auto checked = wallet::validate_address_is_mine(address);
  if (!checked) return std::move(checked).take_error();
  if (!wallet::member_is_true(*checked, "valid")) return fail(std::string(refusal));
  return {};
}

}  // namespace

// Takes the passphrase by reference, so it must be called before the passphrase is moved into a
// session. The wipe comes before done, so the secret is already gone when the callback runs.
// Callers return right after it, which keeps done to a single answer.
void refuse_asset_call(wallet::SharedPassphrase& passphrase, const wallet::Done& done, std::string text) {
  passphrase->wipe();
  done(fail(std::move(text)));
}

wallet::UnlockRules asset_unlock_rules() {
  return {.seconds = 30, .locked_text = wallet::kLockedNeedsPassphraseText, .incorrect_is_wrong_passphrase = false};
}

// Adds the mark only when it is not already first, so both spellings reach the node as one name:
// '$' with "GOLD" or "$GOLD" gives "$GOLD". An empty name becomes the bare mark.
std::string with_leading_mark(char mark, const std::string& name) {
  if (!name.empty() && name.front() == mark) return name;
  return std::string(1, mark) + name;
}

namespace {

// The one write inside the session, given the parameters with the right's
// address as change.
using AssetWrite = std::function<Result<Json>(const Json& params, const std::optional<OwnerTokenPosition>& position)>;

void unlocked_asset_write(const std::string& method, Json params, wallet::SharedPassphrase passphrase,
                          const std::string& right_asset, wallet::Done done, AssetWrite write) {
  // The right is looked up before the wallet session: it may take many calls.
  std::optional<OwnerTokenPosition> position = check_asset_right(method, right_asset);
  // The pinning reads position, so it has to happen before position is moved into the session's
  // lambda. The same position goes on to the write, which needs it again to build its result.
  params = pin_right_as_change(method, std::move(params), position);
  wallet::with_unlocked_wallet(
      std::move(passphrase), asset_unlock_rules(),
      [params = std::move(params), position = std::move(position),
       write = std::move(write)](const wallet::WalletSession&) -> Result<Json> { return write(params, position); },
      std::move(done));
}

}  // namespace

// For writes that issue nothing. The node's error is passed on unchanged; a success is reduced to
// its transaction id and joined with the position of the right that was used.
void unlocked_asset_call(std::string method, Json params, wallet::SharedPassphrase passphrase, std::string right_asset,
                         wallet::Done done) {
  unlocked_asset_write(method, std::move(params), std::move(passphrase), right_asset, std::move(done),
                       [method](const Json& pinned, const std::optional<OwnerTokenPosition>& position) -> Result<Json> {
                         auto answer = node_rpc(method, pinned);
                         if (!answer) return std::move(answer).take_error();
                         return txid_result(take_txid_result(*answer), position);
                       });
}

void unlocked_asset_mint(MintCall call, wallet::SharedPassphrase passphrase, std::string right_asset,
                         wallet::Done done) {
  // The method is copied and the parameters are taken out before call is moved into the lambda.
  // Function arguments are evaluated in no fixed order, so reading them from call inside the
  // argument list could find it already emptied.
  const std::string method = call.method;
  Json params = std::move(call.params);
  unlocked_asset_write(
      method, std::move(params), std::move(passphrase), right_asset, std::move(done),
      [call = std::move(call)](const Json& pinned, const std::optional<OwnerTokenPosition>& position) -> Result<Json> {
        // The captured call is const in this lambda and its params were moved out earlier, so a
        // copy is made and given the pinned parameters before it is sent.
        MintCall sent = call;
        sent.params = pinned;
        auto minted = mint_once(sent);
        if (!minted) return std::move(minted).take_error();
        return mint_result(*minted, position);
      });
}

void issue_restricted(RestrictedIssue issue, wallet::SharedPassphrase passphrase, wallet::Done done) {
  const std::string name = with_leading_mark('$', issue.name);
  // Trimming serves only this test, so a verifier of nothing but spaces counts as empty; one that
  // passes is sent as it was typed.
  if (trim_unicode_ws(issue.verifier).empty())
    return refuse_asset_call(passphrase, done, std::string(kVerifierEmptyText));
  if (Status valid = calls_address_valid(issue.to_address, kReceiverInvalidText); !valid)
    return refuse_asset_call(passphrase, done, valid.message());
  // amount_refusal already builds the whole failure, so refuse_asset_call does not fit here and
  // the passphrase has to be wiped by hand.
  if (!issue.qty.refused.empty()) {
    passphrase->wipe();
    return done(sending::amount_refusal("issuerestrictedasset", issue.qty));
  }
  // A missing hash and an empty one are treated alike: the flag is false and the hash slot holds
  // an empty string, so flag and hash cannot disagree.
  const bool has_ipfs = issue.ipfs_hash && !issue.ipfs_hash->empty();
  Json params = Json::array({name, amount_json(issue.qty.amount), issue.verifier, issue.to_address, "", issue.units,
                             issue.reissuable, has_ipfs, issue.ipfs_hash.value_or("")});
  unlocked_asset_mint({.method = "issuerestrictedasset",
                       .params = std::move(params),
                       .name = name,
                       .qty = issue.qty.amount,
                       .to = issue.to_address},
                      std::move(passphrase), name, std::move(done));
}

void issue_qualifier(const std::string& name, const sending::TypedAmount& qty, wallet::SharedPassphrase passphrase,
                     wallet::Done done) {
  const std::string qualifier = with_leading_mark('#', name);
  if (!qty.refused.empty()) {
    passphrase->wipe();
    return done(sending::amount_refusal("issuequalifierasset", qty));
  }
  // The parameters are positional, so unused ones keep their placeholders; dropping one would
  // shift each value after it.
  Json params = Json::array({qualifier, amount_json(qty.amount), "", "", false, ""});
  unlocked_asset_mint(
      {.method = "issuequalifierasset", .params = std::move(params), .name = qualifier, .qty = qty.amount},
      std::move(passphrase), qualifier, std::move(done));
}

void issue_many_unique(const std::string& root, const std::vector<std::string>& tags,
                       const std::optional<std::string>& to_address, wallet::SharedPassphrase passphrase,
                       wallet::Done done) {
  if (tags.empty()) return refuse_asset_call(passphrase, done, std::string(kNoTagsText));
  if (tags.size() > kUniqueBatchMax) return refuse_asset_call(passphrase, done, std::string(kTooManyTagsText));
  // The whole batch is one node call, and the right looked up for it is that of root. With root
  // "GOLD" and tags "A" and "B", the mint is named "GOLD#A" and its quantity is one whole unit,
  // though both tags are sent.
  Json params = Json::array({root, tags, nullptr, to_address.value_or(""), ""});
  // One lane per batch: the first name it makes, as the window names it.
  unlocked_asset_mint({.method = "issueunique",
                       .params = std::move(params),
                       .name = root + "#" + tags.front(),
                       .qty = Amount::from_sats(Amount::kPerRvn),
                       .to = to_address.value_or("")},
                      std::move(passphrase), root, std::move(done));
}

void tag_address(bool add, const std::string& tag, const std::string& address, wallet::SharedPassphrase passphrase,
                 wallet::Done done) {
  const std::string qualifier = with_leading_mark('#', tag);
  // Only adding a tag checks the address first; a removal leaves that judgement to the node.
  if (add) {
    if (Status valid = calls_address_valid(address, kTagAddressInvalidText); !valid)
      return refuse_asset_call(passphrase, done, valid.message());
  }
  Json params = Json::array({qualifier, address, ""});
  unlocked_asset_call(add ? "addtagtoaddress" : "removetagfromaddress", std::move(params), std::move(passphrase),
                      qualifier, std::move(done));
}

Result<Json> tags_for_address(const std::string& address) {
  return node_rpc("listtagsforaddress", Json::array({address}));
}

// The tag may be given with or without its '#', while the node is always asked with it.
Result<Json> addresses_with_tag(const std::string& tag) {
  return node_rpc("listaddressesfortag", Json::array({with_leading_mark('#', tag)}));
}

void freeze_asset(bool freeze, const std::string& asset, const std::optional<std::string>& address, bool whole_asset,
                  wallet::SharedPassphrase passphrase, wallet::Done done) {
  // Unlike the issuing commands, this one does not add a missing '$': "GOLD" is refused, not
  // turned into "$GOLD". The empty test comes first because front() on an empty string is
  // undefined.
  if (asset.empty() || asset.front() != '$')
    return refuse_asset_call(passphrase, done,
                        std::string(freeze ? kFreezeOnlyRestrictedText : kUnfreezeOnlyRestrictedText));
  std::string method;
  Json params;
  // When the whole asset is meant, any address given is ignored. Otherwise the address must be
  // present, which is tested before it is dereferenced below.
  if (whole_asset) {
    method = freeze ? "freezerestrictedasset" : "unfreezerestrictedasset";
    params = Json::array({asset, ""});
  } else {
    if (!address)
      return refuse_asset_call(passphrase, done,
                          std::string(freeze ? kFreezeNeedsAddressText : kUnfreezeNeedsAddressText));
    method = freeze ? "freezeaddress" : "unfreezeaddress";
    params = Json::array({asset, *address, ""});
  }
  unlocked_asset_call(std::move(method), std::move(params), std::move(passphrase), asset, std::move(done));
}

Result<Json> address_restrictions(const std::string& address) {
  return node_rpc("listaddressrestrictions", Json::array({address}));
}

BOOST_DESCRIBE_STRUCT(ReceiveCheck, (), (address, asset, can_receive, tags, why))
const RecordForm<ReceiveCheck>& record_form(Tag<ReceiveCheck>) {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const RecordForm<ReceiveCheck> form = described_form<ReceiveCheck>("ReceiveCheck");
  return form;
}

ReceiveCheck can_receive(const std::string& address, const std::string& asset) {
  const std::string restricted = with_leading_mark('$', asset);
  // The node refuses a transfer of a restricted asset while the asset is
  // frozen as a whole, and to an address its verifier does not admit; a
  // frozen address may still receive (its freeze stops it spending).
  auto frozen = node_rpc("checkglobalrestriction", Json::array({restricted}));
  // Asked even when the asset turns out to be frozen, because the tags are part of the answer as
  // well as input to the verifier.
  auto tags = node_rpc("listtagsforaddress", Json::array({address}));
  std::optional<bool> may;
  // The node answers true for frozen, hence the negation. A failed call or an answer that is not a
  // boolean leaves may empty, which means unknown, not refused.
  if (frozen && frozen->is_boolean()) may = !frozen->get<bool>();
  // An empty optional does not equal true, so the verifier is asked for only when the asset is
  // known not to be frozen.
  if (may == true) {
    // No verifier (not a restricted asset, or none kept): nothing else stops it.
    auto verifier = node_rpc("getverifierstring", Json::array({restricted}));
    // Without the tags a verifier cannot be judged, so a failed tag lookup turns the earlier yes
    // back into unknown.
    if (verifier && verifier->is_string())
      may = tags ? verifier_holds(verifier->get_ref<const std::string&>(), *tags) : std::nullopt;
  }
  // The tags are moved out only here, after the verifier has used them. A failed lookup shows as
  // an empty list, so an empty list alone does not prove the address has no tags. The text tests
  // for unknown before reading the value, since dereferencing an empty optional is undefined.
  return ReceiveCheck{address, restricted, may, tags ? std::move(*tags) : Json::array(),
                      std::string(!may   ? kReceiveUnknownText
                                  : *may ? kMayReceiveText
                                         : kMayNotReceiveText)};
}

}  // namespace qs::assets
