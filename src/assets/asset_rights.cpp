/*
 * Works out which token an asset method must spend or hold, finds the one wallet address where it
 * lies, and shapes the reply of the action. The usual path is check_asset_right before the node
 * call, pin_right_as_change on its parameters, then take_txid_result and txid_result on the
 * answer. The same position should serve both the pinning and the reply, since the reply's
 * owner_pinned is derived from it. A failed look-up is no error here: it becomes a position
 * without an address and with a short why code.
 */
#include "assets/asset_rights.h"

#include <set>

#include "base/json.h"
#include "base/record_write.h"
#include "base/text.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "wallet/address_checks.h"

namespace qs::assets {

namespace {

// More outputs than this are not looked at one by one.
constexpr std::size_t kRightsMaxOutputs = 20;

std::string rights_strip_dollars(std::string_view n) {
  while (!n.empty() && n.front() == '$') n.remove_prefix(1);
  return std::string(n);
}

// A position without an address: the token is known, its place is not, and why says the reason.
OwnerTokenPosition rights_why(const std::string& right, std::string why) {
  return OwnerTokenPosition{right, std::nullopt, std::move(why)};
}

}  // namespace

// Decides by the method first and then by the marks in the name; an unlisted method or a blank
// name needs no right.
std::optional<std::string> required_asset_right(std::string_view method, std::string_view name) {
  const std::string_view n = trim_unicode_ws(name);
  if (n.empty()) return std::nullopt;
  if (method == "issue") {
    if (n.front() == '#' || n.front() == '$') return std::nullopt;
    // '#' is tested before '/', because a unique name can sit below a sub name: "ROOT/SUB#TAG"
    // needs "ROOT/SUB!", not "ROOT!".
    if (auto p = n.find('#'); p != std::string_view::npos) return std::string(n.substr(0, p)) + "!";
    if (auto p = n.find('~'); p != std::string_view::npos) return std::string(n.substr(0, p)) + "!";
    // The last slash counts, so the direct parent is asked for: "ROOT/SUB/X" needs "ROOT/SUB!".
    if (auto p = n.rfind('/'); p != std::string_view::npos) return std::string(n.substr(0, p)) + "!";
    return std::nullopt;
  }
  if (method == "issueunique") return std::string(n) + "!";
  if (method == "reissue" || method == "issuerestrictedasset") return rights_strip_dollars(n) + "!";
  if (method == "freezeaddress" || method == "unfreezeaddress" || method == "freezerestrictedasset" ||
      method == "unfreezerestrictedasset") {
    std::string root = rights_strip_dollars(n);
    // A name of dollar signs alone leaves nothing to build a token name from.
    if (root.empty()) return std::nullopt;
    return root + "!";
  }
  if (method == "addtagtoaddress" || method == "removetagfromaddress") {
    if (n.front() == '#') return std::string(n);
    std::string t(n);
    // A tag given without its marks gets them back: "KYC/GOLD" becomes "#KYC/#GOLD".
    if (auto p = t.find('/'); p != std::string::npos) t.replace(p, 1, "/#");
    return "#" + t;
  }
  if (method == "issuequalifierasset") {
    // Only a sub-qualifier needs its parent: "#KYC/#GOLD" needs "#KYC", while "#KYC" itself needs
    // nothing.
    if (auto p = n.rfind('/'); p != std::string_view::npos && p > 0) return std::string(n.substr(0, p));
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<OutputLookup> txout_addresses_confirmations(const Json& answer) {
  if (!answer.is_object()) return std::nullopt;
  auto spk = answer.find("scriptPubKey");
  if (spk == answer.end() || !spk->is_object()) return std::nullopt;
  auto addrs = spk->find("addresses");
  if (addrs == spk->end() || !addrs->is_array()) return std::nullopt;
  // An empty address array still gives a look-up here; holder_from_txouts later treats it as
  // unknown.
  OutputLookup out;
  for (const auto& a : *addrs)
    if (a.is_string()) out.addresses.push_back(a.get<std::string>());
  auto c = answer.find("confirmations");
  if (c != answer.end() && (c->is_number_integer() || c->is_number_unsigned())) {
    // A count too large for the signed field becomes 0, as does a missing one, and
    // address_holdings reads 0 as unconfirmed.
    if (c->is_number_unsigned() && c->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      out.confirmations = 0;
    else
      out.confirmations = c->get<std::int64_t>();
  }
  return out;
}

std::variant<std::string, HolderWhy> holder_from_txouts(const std::vector<std::optional<OutputLookup>>& outputs) {
  if (outputs.empty()) return HolderWhy{"not_found"};
  std::set<std::string> seen;
  for (const auto& o : outputs) {
    // One unreadable output settles the answer, even after two different addresses were seen: A, B
    // and an unreadable one give "unknown", not "many".
    if (!o || o->addresses.empty()) return HolderWhy{"unknown"};
    seen.insert(o->addresses.begin(), o->addresses.end());
  }
  if (seen.size() == 1) return *seen.begin();
  return HolderWhy{"many"};
}

// Every step that fails ends with a why code, so an address comes back only if all outputs were
// read, agree on one address, and the node's answer shows that address as the wallet's own.
OwnerTokenPosition lookup_right_holder(const std::string& right) {
  auto listing = node_rpc("listmyassets", Json::array({right, true}));
  if (!listing) return rights_why(right, "unknown");
  auto rows = my_asset_outpoints(*listing);
  if (!rows) return rights_why(right, "unknown");
  std::vector<AssetOutpoint> kept;
  for (auto& r : *rows)
    if (r.asset == right) kept.push_back(std::move(r));
  // Checked before the loop, so at most 20 "gettxout" calls are made for one right.
  if (kept.size() > kRightsMaxOutputs) return rights_why(right, "many");
  std::vector<std::optional<OutputLookup>> outputs;
  for (const auto& r : kept) {
    // The last argument includes the mempool, so an output already spent by a waiting transaction
    // is answered with null; that becomes an absent look-up and so "unknown".
    auto out = node_rpc("gettxout", Json::array({r.txid, r.vout, true}));
    if (!out) return rights_why(right, "unknown");
    outputs.push_back(txout_addresses_confirmations(*out));
  }
  auto holder = holder_from_txouts(outputs);
  if (auto* why = std::get_if<HolderWhy>(&holder)) return rights_why(right, why->why);
  const std::string& address = std::get<std::string>(holder);
  auto v = node_rpc("validateaddress", Json::array({address}));
  if (!v) return rights_why(right, "unknown");
  if (wallet::address_ownership_kind(*v).status != wallet::AddressKind::Status::mine)
    return rights_why(right, "not_mine");
  return OwnerTokenPosition{right, address, std::nullopt};
}

std::optional<OwnerTokenPosition> check_asset_right(std::string_view method, std::string_view name) {
  auto right = required_asset_right(method, name);
  if (!right) return std::nullopt;
  // A cached position is returned without asking the node again; the result of a new look-up is
  // not stored here.
  if (auto cached = whose_cache_get(*right)) return cached;
  return lookup_right_holder(*right);
}

Json pin_right_as_change(std::string_view method, Json params, const std::optional<OwnerTokenPosition>& position) {
  // No position and a position without an address both pass the empty text.
  return set_change_address_param(method, std::move(params),
                                  position && position->address ? *position->address : std::string());
}

const RecordForm<TxidNoRight>& record_form(Tag<TxidNoRight>) {
  // Built once on first use and valid until the program ends, so the reference may be kept. Unlike
  // the other members, "again" and "say" are left out of the record when absent.
  static const RecordForm<TxidNoRight> form{"TxidNoRight",
                                            {{"owner_token", &TxidNoRight::owner_token},
                                             {"owner_pinned", &TxidNoRight::owner_pinned},
                                             {"txid", &TxidNoRight::txid},
                                             {"again", &TxidNoRight::again, omit_absent},
                                             {"say", &TxidNoRight::say, omit_absent}}};
  return form;
}

const RecordForm<TxidWithRight>& record_form(Tag<TxidWithRight>) {
  static const RecordForm<TxidWithRight> form{"TxidWithRight",
                                              {{"owner_token", &TxidWithRight::owner_token},
                                               {"owner_pinned", &TxidWithRight::owner_pinned},
                                               {"owner_address", &TxidWithRight::owner_address},
                                               {"owner_why", &TxidWithRight::owner_why},
                                               {"txid", &TxidWithRight::txid},
                                               {"again", &TxidWithRight::again, omit_absent},
                                               {"say", &TxidWithRight::say, omit_absent}}};
  return form;
}

TxidAnswer txid_answer(std::string_view txid, const std::optional<OwnerTokenPosition>& position) {
  // The owner members stay unset here, which sets this reply apart from one whose right was needed
  // but not found.
  if (!position) return TxidNoRight{.txid = std::string(txid)};
  // Filled by position: address and why have the same type, so swapping them would still compile
  // and give a wrong reply.
  return TxidWithRight{position->token, position->address.has_value(), position->address, position->why,
                       std::string(txid)};
}

Json txid_result(std::string_view txid, const std::optional<OwnerTokenPosition>& position) {
  return record_json(txid_answer(txid, position));
}

Json txid_again_result(std::string_view txid, const std::optional<OwnerTokenPosition>& position, std::string say) {
  TxidAnswer answer = txid_answer(txid, position);
  // Both reply types have "again" and "say", so one generic body serves them; it runs for the held
  // type alone, so `say` is moved once.
  std::visit(
      [&](auto& a) {
        a.again = true;
        a.say = std::move(say);
      },
      answer);
  return record_json(answer);
}

// Call this once an action has been sent, as it also records the id. Both "ab12" and ["ab12"] give
// ab12; any other shape gives the empty text and records nothing.
std::string take_txid_result(const Json& answer) {
  std::string id;
  if (answer.is_string())
    id = answer.get<std::string>();
  else if (answer.is_array() && !answer.empty() && answer.front().is_string())
    id = answer.front().get<std::string>();
  if (!id.empty()) payout::note_own_spend_txid(id);
  return id;
}

}  // namespace qs::assets
