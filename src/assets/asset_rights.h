#pragma once
// Which right (an owner token "NAME!" or a qualifier "#NAME") a node asset
// method needs, where in this wallet it lies, and the reply of an asset
// action built from that and the transaction id.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assets/asset_outpoints.h"
#include "assets/owner_pin.h"
#include "base/json_fwd.h"
#include "base/record.h"

namespace qs::assets {

// The right a node method needs for an asset name (trimmed first), or none.
std::optional<std::string> required_asset_right(std::string_view method, std::string_view name);

// Addresses and confirmations of a "gettxout" answer; none for null (spent or
// unknown) or an answer without a "scriptPubKey" "addresses" array.
std::optional<OutputLookup> txout_addresses_confirmations(const Json& answer);

// The one address all outputs pay, else a why code: "not_found" (no
// outputs), "unknown" (an unreadable output), "many" (several addresses).
struct HolderWhy {
  std::string why;
};
std::variant<std::string, HolderWhy> holder_from_txouts(const std::vector<std::optional<OutputLookup>>& outputs);

// Where `right` lies: "listmyassets" [right, true], a "gettxout" per output
// (21 or more outputs answer "many" at once), then "validateaddress".
OwnerTokenPosition lookup_right_holder(const std::string& right);

// The position of the right a method needs: none when it needs none; a
// fresh cached answer (taken out of the cache); else the look-up.
std::optional<OwnerTokenPosition> check_asset_right(std::string_view method, std::string_view name);

// The parameters with the right's address at the method's change position
// (the empty text when no single address holds it).
Json pin_right_as_change(std::string_view method, Json params, const std::optional<OwnerTokenPosition>& position);

// The reply of an asset action: the owner members, then "txid"; a reissue
// found to have gone through already adds "again" and "say".
struct TxidNoRight {  // the action needed no right
  std::optional<std::string> owner_token;
  std::optional<bool> owner_pinned;
  std::string txid;
  std::optional<bool> again;
  std::optional<std::string> say;
};
struct TxidWithRight {
  std::optional<std::string> owner_token;
  bool owner_pinned = false;
  std::optional<std::string> owner_address;
  std::optional<std::string> owner_why;
  std::string txid;
  std::optional<bool> again;
  std::optional<std::string> say;
};
using TxidAnswer = std::variant<TxidNoRight, TxidWithRight>;
const RecordForm<TxidNoRight>& record_form(Tag<TxidNoRight>);
const RecordForm<TxidWithRight>& record_form(Tag<TxidWithRight>);

TxidAnswer txid_answer(std::string_view txid, const std::optional<OwnerTokenPosition>& position);
// The same, as the JSON value the wallet flows pass on.
Json txid_result(std::string_view txid, const std::optional<OwnerTokenPosition>& position);
// The same for an earlier call's transaction found made (nothing was sent
// now): "again" true and `say`.
Json txid_again_result(std::string_view txid, const std::optional<OwnerTokenPosition>& position, std::string say);

// The transaction id in an asset method's answer (a text, or a list whose
// first element is a text; else ""), noted as this program's own spend.
std::string take_txid_result(const Json& answer);

}  // namespace qs::assets
