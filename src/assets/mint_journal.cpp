#include "assets/mint_journal.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "assets/asset_rights.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "payout/payout_settle.h"
#include "wallet/wallet_messages.h"
#include "wallet/wallet_queries.h"

namespace qs::assets {

namespace {

// ["mint", method, name, quantity, to], and sixth, for a unique mint of
// more than one tag, the batch's tags sorted.
struct MintBody {
  std::string method;
  std::string name;
  Amount qty;
  std::string to;
};

std::optional<MintBody> read_mint_body(const std::string& body) {
  auto parsed = json_parse(body);
  if (!parsed || !parsed->is_array() || parsed->size() < 5 || parsed->size() > 6 || (*parsed)[0] != "mint")
    return std::nullopt;
  const Json& b = *parsed;
  if (!b[1].is_string() || !b[2].is_string() || !b[4].is_string()) return std::nullopt;
  const std::optional<Amount> qty = amount_from_json(b[3]);
  if (!qty) return std::nullopt;
  return MintBody{b[1].get<std::string>(), b[2].get<std::string>(), *qty, b[4].get<std::string>()};
}

// The wallet's mints of exactly the body's name, quantity and destination,
// dated by their own time within the marker's window.
Result<std::vector<std::string>> mint_candidates(const payout::PendingPayout& pending) {
  const std::optional<MintBody> body = read_mint_body(pending.body);
  if (!body) return std::vector<std::string>();
  auto transactions = wallet::list_asset_transactions();
  if (!transactions) return std::move(transactions).take_error();
  const IssueMatches found =
      match_asset_transactions(*transactions, body->name, body->method == "reissue" ? "reissue" : "root", true,
                               pending.since, ExactAsset{body->qty, body->to});
  std::vector<std::string> out;
  for (const auto& [when, txid] : found.landed_all)
    if (when >= pending.since - payout::kPayoutClockSlackSeconds && when <= pending.since + payout::kPayoutLateSeconds)
      out.push_back(txid);
  return out;
}

}  // namespace

void install_mint_matcher() {
  static std::once_flag once;
  std::call_once(once, [] { payout::set_payout_matcher(payout::kMintKind, mint_candidates); });
}

namespace {

// The lane holds one mint per call under its first name, so a batch's body
// names every tag it makes: a retry that shares only the first one is
// another mint.
std::string mint_body(const MintCall& call) {
  Json body = Json::array({"mint", call.method, call.name, amount_json(call.qty), call.to});
  if (call.method == "issueunique" && call.params.is_array() && call.params.size() > 1 && call.params[1].is_array() &&
      call.params[1].size() > 1) {
    std::vector<std::string> tags;
    for (const Json& t : call.params[1]) tags.push_back(t.is_string() ? t.get<std::string>() : json_write(t));
    std::sort(tags.begin(), tags.end());
    body.push_back(tags);
  }
  return json_write(body);
}

// Waiting in the wallet: neither mined nor abandoned (nor in conflict).
bool wallet_holds_unconfirmed(const std::string& txid) {
  auto tx = wallet::tx_detail(txid);
  if (!tx || !tx->is_object() || !(*tx)["confirmations"].is_number_integer() ||
      (*tx)["confirmations"].get<std::int64_t>() != 0)
    return false;
  if (tx->contains("abandoned") && (*tx)["abandoned"] == true) return false;
  if (tx->contains("details") && (*tx)["details"].is_array())
    for (const Json& e : (*tx)["details"])
      if (e.is_object() && e.contains("abandoned") && e["abandoned"] == true) return false;
  return true;
}

// An earlier mint of the same body the wallet still holds unconfirmed: the
// node would take a second unique mint into its mempool (its block template
// drops it later) and refuse the other kinds as already there. A mined one
// is refused by the name checks.
// Fails when a record could not be read: it may be that mint.
Result<std::optional<std::string>> unconfirmed_same_mint(const std::string& body) {
  const fs::path folder = payout::payout_folder();
  auto ids = payout::payout_done_ids(folder, payout::kMintKind, "mint-");
  if (!ids) return std::move(ids).take_error();
  for (const payout::PayoutDoneId& done : *ids) {
    auto same = payout::payout_done_lookup(folder, payout::kMintKind, done.id, body);
    if (same && *same && wallet_holds_unconfirmed(**same)) return std::optional<std::string>(**same);
  }
  return std::optional<std::string>();
}

// The names a call makes: each tag of a unique batch under its root, else
// the one it is named by (an issue's owner token comes with its asset).
std::vector<std::string> names_made(const MintCall& call) {
  const Json& p = call.params;
  if (call.method != "issueunique" || !p.is_array() || p.size() < 2 || !p[0].is_string() || !p[1].is_array())
    return {call.name};
  std::vector<std::string> out;
  for (const Json& tag : p[1])
    if (tag.is_string()) out.push_back(p[0].get<std::string>() + "#" + tag.get<std::string>());
  return out;
}

// What one member of a node answer says, when it is a text.
std::string text_member(const Json& o, std::string_view key) {
  if (!o.is_object()) return {};
  const auto it = o.find(std::string(key));
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The new asset one of the node's decoded outputs makes; empty for any
// other output (a transfer, a reissue, RVN).
std::string new_asset_made(const Json& output) {
  if (!output.is_object() || !output.contains("scriptPubKey")) return {};
  const Json& script = output["scriptPubKey"];
  if (text_member(script, "type") != "new_asset" || !script.contains("asset")) return {};
  return text_member(script["asset"], "name");
}

// An earlier mint in the wallet, neither mined nor abandoned (nor in
// conflict), that makes one of `names`: its txid and that name. The wallet's
// listing since the tip holds exactly its transactions in no block; whether
// one makes the name is read from the node's decoding of its outputs, the
// name as the node wrote it there, wherever the output goes (the wallet
// lists a new asset sent to another wallet under no entry of its own).
struct WaitingMint {
  std::string txid;
  std::string name;
};
Result<std::optional<WaitingMint>> unconfirmed_mint_of(const std::vector<std::string>& names) {
  auto tip = node_rpc("getbestblockhash", Json::array());
  if (!tip) return std::move(tip).take_error();
  if (!tip->is_string()) return fail("getbestblockhash did not return a block hash");
  auto since = wallet::wallet_since(tip->get<std::string>());
  if (!since) return std::move(since).take_error();
  std::set<std::string> waiting, given_up;
  for (const char* list : {"transactions", "asset_transactions"}) {
    if (!since->is_object() || !since->contains(list) || !(*since)[list].is_array()) continue;
    for (const Json& e : (*since)[list]) {
      const std::string txid = text_member(e, "txid");
      if (txid.empty()) continue;
      const bool unmined = e.contains("confirmations") && e["confirmations"].is_number_integer() &&
                           e["confirmations"].get<std::int64_t>() == 0;
      if (!unmined || (e.contains("abandoned") && e["abandoned"] == true))
        given_up.insert(txid);
      else
        waiting.insert(txid);
    }
  }
  for (const std::string& txid : waiting) {
    if (given_up.contains(txid)) continue;
    auto tx = wallet::tx_detail(txid);
    if (!tx) return std::move(tx).take_error();
    const std::string hex = text_member(*tx, "hex");
    if (hex.empty()) continue;
    auto decoded = node_rpc("decoderawtransaction", Json::array({hex}));
    if (!decoded) return std::move(decoded).take_error();
    if (!decoded->is_object() || !decoded->contains("vout") || !(*decoded)["vout"].is_array()) continue;
    for (const Json& output : (*decoded)["vout"]) {
      const std::string made = new_asset_made(output);
      if (!made.empty() && std::find(names.begin(), names.end(), made) != names.end())
        return std::optional<WaitingMint>(WaitingMint{txid, made});
    }
  }
  return std::optional<WaitingMint>();
}

}  // namespace

Result<std::optional<MintSent>> mint_found_earlier(const MintCall& call) {
  install_mint_matcher();
  auto settled = payout::payout_settle_pending(payout::payout_folder(), payout::kMintKind, {}, call.name);
  // Still unknown, or the node's failure: the lane stays, and the journal's
  // begin refuses naming it.
  if (!settled || settled->outcome != payout::PayoutSettled::Outcome::paid) return std::optional<MintSent>();
  payout::note_own_spend_txid(settled->txid);
  // The name is made: sending again would burn a second time for a mint
  // the node drops (or refuses), whatever this call asks.
  if (settled->pending->body != mint_body(call))
    return fail("직전 발행(거래 번호 " + settled->txid + ")이 이미 기록돼 있어 이번 발행은 보내지 않았어요.");
  return std::optional<MintSent>(MintSent{std::move(settled->txid), true});
}

Result<MintSent> mint_once(const MintCall& call) {
  // An earlier lost mint of the name is settled first: found made, it is
  // the answer; taken as never made after the window, it frees the lane (a
  // reissue settles its own before it gets here).
  auto earlier = mint_found_earlier(call);
  if (!earlier) return std::move(earlier).take_error();
  if (*earlier) return std::move(**earlier);
  // A second reissue of the same quantity adds more; a name is made once.
  if (call.method != "reissue") {
    auto waiting = unconfirmed_same_mint(mint_body(call));
    if (!waiting) return std::move(waiting).take_error();
    if (*waiting) return MintSent{std::move(**waiting), true};
    // Made by another call not yet mined, whatever it was asked: the node
    // would take a second unique mint into its mempool, never mine it and
    // keep the owner token it spends, and refuse the other kinds.
    auto unmined = unconfirmed_mint_of(names_made(call));
    if (!unmined) return std::move(unmined).take_error();
    if (*unmined)
      return fail((*unmined)->name + " 은(는) 아직 블록에 들지 않은 이전 발행(거래 번호 " + (*unmined)->txid +
                  ")이 만들고 있어 이번 발행은 보내지 않았어요.");
  }
  auto txid = payout::payout_once(
      {.folder = payout::payout_folder(),
       .kind = std::string(payout::kMintKind),
       .id = payout::fresh_payout_id("mint"),
       .body = mint_body(call),
       .scope = call.name,
       .method = call.method,
       .params = call.params,
       .txid_of = [no_txid = call.no_txid_text.empty() ? call.method + " did not return a txid"
                                                       : call.no_txid_text](const Json& reply) -> Result<std::string> {
         std::string txid = take_txid_result(reply);
         if (txid.empty()) return sent_unknown_error(no_txid);
         return txid;
       },
       .record = payout::PayoutRecord::Finish});
  if (!txid) return std::move(txid).take_error();
  return MintSent{std::move(*txid)};
}

Json mint_result(const MintSent& sent, const std::optional<OwnerTokenPosition>& position) {
  if (!sent.again) return txid_result(sent.txid, position);
  return txid_again_result(sent.txid, position, std::string(kMintLandedAgainText));
}

LostReissue settle_lost_mint(const std::string& name) {
  install_mint_matcher();
  auto settled = payout::payout_settle_pending(payout::payout_folder(), payout::kMintKind, {}, name);
  if (!settled)
    return LostReissue{.state = LostReissue::State::waiting, .text = settled.message(), .kind = settled.error_kind()};
  using Outcome = payout::PayoutSettled::Outcome;
  switch (settled->outcome) {
    case Outcome::none:
    case Outcome::aborted: return {};
    case Outcome::waiting: {
      Error refused = payout::unconfirmed_payout_error(*settled->pending);
      return LostReissue{
          .state = LostReissue::State::waiting, .text = std::move(refused.message), .kind = refused.kind};
    }
    case Outcome::paid: break;
  }
  payout::note_own_spend_txid(settled->txid);
  return LostReissue{.state = LostReissue::State::landed,
                     .txid = std::move(settled->txid),
                     .amount = settled->pending->amount.value_or(Amount())};
}

MintPending mint_pending(const std::string& name) {
  auto pending = payout::payout_pending(payout::payout_folder(), payout::kMintKind, name);
  if (!pending || !*pending) return {};
  return MintPending{true, (*pending)->since};
}

}  // namespace qs::assets
