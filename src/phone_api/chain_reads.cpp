/*
 * Answers questions about outputs, addresses and assets by asking a node and checking its replies
 * before passing them on. The reads of a coin, an address's coins, an asset and an address's
 * history begin with chain_tip, which refuses a node on another chain or behind the height the
 * caller has seen; all but the asset read take the tip again at the end, since a block may arrive
 * between calls. Raw transactions are hashed again, and scripts and values are read from those
 * bytes. Failures travel as Result errors, while a null Json is a real answer: no such coin or
 * asset. Nothing is kept between calls.
 */
#include "phone_api/chain_reads.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "base/json.h"
#include "base/text.h"
#include "chain/address_views.h"
#include "chain/tx_walk.h"
#include "node_rpc/chain_state.h"
#include "phone_api/transaction_routes.h"
#include "shop_server/core_routes.h"
#include "shop_server/json_replies.h"

namespace qs::phone_api {

// Returns a reference into `obj`, so `obj` must outlive it. A missing key or a value that is no
// object gives one shared null, which lets calls nest, as for scriptPubKey and hex, without a
// check at each level.
const Json& member(const Json& obj, const char* key) {
  static const Json kNull;
  if (!obj.is_object()) return kNull;
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}

// Reads a count without converting: 5 gives 5, while -1, 5.5, a string or null give nothing. An
// empty result never equals a number, so callers can compare it directly with an output index.
std::optional<uint64_t> whole_number(const Json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) {
    const int64_t i = v.get<int64_t>();
    if (i >= 0) return static_cast<uint64_t>(i);
  }
  return std::nullopt;
}

Error fail_text(std::string_view text) { return fail(std::string(text)); }

Error catching_up_error() { return fail(ErrorKind::Unavailable, std::string(kCatchingUpText)); }

// Both kind and text must match, as other Unavailable errors can arise and must not be told to the
// phone as catching up.
bool is_catching_up(const Error& e) { return e.kind == ErrorKind::Unavailable && e.message == kCatchingUpText; }

// The test for a value comes first so that error() is read only from a failed result. Only the
// catching-up error gets the extra `catchingUp` flag, by which a client can tell it from other
// failures without comparing text.
ServerResponse chain_error_json(const Result<Json>& result) {
  if (result || !is_catching_up(result.error())) return shop_server::companion_error_json(result);
  Json body = Json::object();
  body["error"] = std::string(kCatchingUpText);
  body["catchingUp"] = true;
  return shop_server::json_reply(shop_server::http_status(ErrorKind::Unavailable), body);
}

CompanionCall companion_node() { return lookup_call(companion_rpc()); }

// Upper-case hex is refused, so a transaction id has one spelling; the string comparisons and sets
// below depend on that.
bool txid_text_ok(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The length is checked before decoding, so long text costs nothing. The decoded form must be 21
// bytes: a leading 60, then 20 bytes of key hash.
bool address_text_ok(std::string_view text) {
  if (text.size() < 26 || text.size() > 35) return false;
  auto bytes = chain::decode_base58check_address(text);
  return bytes && bytes->size() == 21 && (*bytes)[0] == 60;
}

std::optional<uint32_t> output_index(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Checking after every digit keeps the 64-bit value from wrapping, however long the text:
    // 4294967295 passes, 4294967296 gives nothing. Leading zeros are accepted, so "007" is 7.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

// An absent `seen` is 0 rather than nothing, so a request without it stays distinct from one whose
// text yields no height.
std::optional<uint64_t> seen_tip(const QueryPairs& pairs) {
  auto text = query_value(pairs, "seen");
  if (!text) return 0;
  return tip_height_text(*text);
}

// The hash and height returned come from the same getblockchaininfo reply, so they describe one
// block. The connection count is a second call, made only once the first reply has passed.
Result<ChainTip> chain_tip(const CompanionCall& node, uint64_t seen) {
  auto info = node("getblockchaininfo", Json::array());
  if (!info) return info.error();
  const Json& i = info.value();
  const Json& chain = member(i, "chain");
  const Json& hash = member(i, "bestblockhash");
  // A header past the tip is a block the node has not connected: a coin of
  // it reads as none, as a spent one does (gettxout).
  auto blocks = whole_number(member(i, "blocks"));
  auto headers = whole_number(member(i, "headers"));
  // This comes before the general check so that a main-chain node with 100 blocks and 101 headers
  // is reported as catching up, which passes with time, and not as the wrong chain.
  if (chain.is_string() && chain == "main" && blocks && headers && *headers > *blocks) return catching_up_error();
  // A missing block count or malformed hash is refused with the same text as a wrong chain.
  // Reading `*blocks` below relies on this check.
  const bool ok = chain.is_string() && chain == "main" && past_initial_download(i) && blocks.has_value() &&
                  hash.is_string() && txid_text_ok(hash.get<std::string>());
  if (!ok) return fail_text(kNotMainnetText);
  // Out of its warm-up with no peer yet, the node has not heard of the
  // blocks it lost.
  auto peers = node("getconnectioncount", Json::array());
  if (!peers) return peers.error();
  if (node_catching_up(i, peers.value(), seen)) return catching_up_error();
  return ChainTip{hash.get<std::string>(), *blocks};
}

// For callers that need the refusals of chain_tip but not the height.
Result<std::string> mainnet_chain_check(const CompanionCall& node, uint64_t seen) {
  auto tip = chain_tip(node, seen);
  if (!tip) return tip.error();
  return std::move(tip->hash);
}

namespace {

// The node's bytes of a transaction, checked against its id.
Result<std::string> checked_transaction(const CompanionCall& node, const std::string& txid) {
  auto raw = node("getrawtransaction", Json::array({txid, false}));
  if (!raw) return raw.error();
  if (!raw.value().is_string()) return fail_text("Previous transaction is unavailable; check the transaction index.");
  std::string hex = raw.value().get<std::string>();
  auto id = chain::txid_from_hex(hex);
  if (!id) return id.error();
  // Every proof rests on this comparison: the output's value, script and address are parsed from
  // these bytes, so they must be those of the transaction asked for.
  if (id.value() != txid) return fail_text("Previous transaction hash does not match; refresh the chain record.");
  return hex;
}

}  // namespace

// Gives null when gettxout has no such coin, and an error when the coin is there but cannot be
// proved. Callers must keep the two apart, as null leads output_read on to look for a spend. The
// `true` counts the mempool, so a coin spent by an unconfirmed transaction is null too.
Result<Json> previous_output_proof(const CompanionCall& node, const std::string& txid, uint32_t vout) {
  auto out = node("gettxout", Json::array({txid, vout, true}));
  if (!out) return out.error();
  if (out.value().is_null()) return Json();
  const Json& o = out.value();
  auto confirmations = whole_number(member(o, "confirmations"));
  if (!confirmations) return fail_text("Missing confirmation count; refresh the chain record.");
  const Json& coinbase = member(o, "coinbase");
  // A coinbase output with 99 confirmations is refused and with 100 accepted. Any other output
  // needs one, so a payment still in the mempool, with 0, gets no proof.
  const uint64_t needed = coinbase.is_boolean() && coinbase.get<bool>() ? 100 : 1;
  if (*confirmations < needed) return fail_text("Wait for this output to mature, then refresh.");

  auto raw = checked_transaction(node, txid);
  if (!raw) return raw.error();
  const std::string& hex = raw.value();
  auto outputs = chain::parse_transaction_outputs(hex);
  if (!outputs) return outputs.error();
  if (vout >= outputs.value().size()) return fail_text("Previous output is missing; refresh the chain record.");
  const chain::TxOutput& spent = outputs.value()[vout];
  const std::string script_hex = hex_encode(spent.script);
  const Json& node_script = member(member(o, "scriptPubKey"), "hex");
  // Two separate replies must agree: the script gettxout reports and the one in the hashed bytes
  // at index `vout`.
  if (!node_script.is_string() || node_script.get<std::string>() != script_hex)
    return fail_text("Previous output script does not match; refresh the chain record.");
  auto asset = chain::parse_asset_script(spent.script);
  if (!asset) return asset.error();

  Json proof = Json::object();
  proof["txid"] = txid;
  proof["vout"] = vout;
  // In a pay-to-key-hash script the 20-byte hash follows two opcodes and a length byte, hence
  // offset 3. The span does no length check of its own, so a script that fails parse_asset_script
  // must have returned before this.
  proof["address"] = chain::p2pkh_address(std::span<const uint8_t, 20>(spent.script.data() + 3, 20));
  proof["satoshis"] = spent.value;
  proof["scriptPubKey"] = script_hex;
  proof["confirmations"] = *confirmations;
  proof["rawTransaction"] = hex;
  // The asset keys are left out for a plain RVN output, so their presence tells the two apart.
  if (asset.value()) {
    proof["assetName"] = asset.value()->name;
    proof["assetAmount"] = asset.value()->amount();
  }
  return proof;
}

namespace {

// Blocks a reorganisation may replace: a spender is looked for this far
// below the height the payment was made at, as a replaced block may have
// held it lower.
constexpr uint64_t kSpenderReorgDepth = 100;

// The address an output pays (with its asset's name), read from the
// transaction's own bytes; nothing when the node knows no such transaction
// or output, or the output pays no key hash.
struct OutputOwner {
  std::string address;
  std::optional<std::string> asset;
};
Result<std::optional<OutputOwner>> output_owner(const CompanionCall& node, const std::string& txid, uint32_t vout) {
  auto raw = checked_transaction(node, txid);
  // An unknown transaction is an answer, an empty owner; other failures go to the caller, as they
  // say nothing about whether the transaction exists.
  if (!raw && raw.error().kind == ErrorKind::NotFound) return std::optional<OutputOwner>();
  if (!raw) return raw.error();
  auto outputs = chain::parse_transaction_outputs(raw.value());
  if (!outputs) return outputs.error();
  if (vout >= outputs.value().size()) return std::optional<OutputOwner>();
  const std::vector<uint8_t>& script = outputs.value()[vout].script;
  auto asset = chain::parse_asset_script(script);
  // Unlike in previous_output_proof, a script that does not parse is no error here: the output
  // just has no owner to look up in the index.
  if (!asset) return std::optional<OutputOwner>();
  OutputOwner owner{chain::p2pkh_address(std::span<const uint8_t, 20>(script.data() + 3, 20)), std::nullopt};
  if (asset.value()) owner.asset = asset.value()->name;
  return std::optional<OutputOwner>(std::move(owner));
}

// Without `assetName` the index is asked about RVN, so an output carrying an asset has to be
// looked up under that asset's name.
Json address_query(const OutputOwner& owner) {
  Json q = Json::object({{"addresses", Json::array({owner.address})}});
  if (owner.asset) q["assetName"] = *owner.asset;
  return q;
}

// Whether the address index lists the output as unspent.
Result<bool> index_lists(const CompanionCall& node, const OutputOwner& owner, const std::string& txid, uint32_t vout) {
  auto list = node("getaddressutxos", Json::array({address_query(owner)}));
  if (!list) return list.error();
  if (!list.value().is_array()) return fail_text("Enable the address index, then refresh.");
  return std::any_of(list.value().begin(), list.value().end(), [&](const Json& e) {
    // An entry with a missing or malformed field simply does not match; it does not fail the
    // lookup.
    return member(e, "txid") == txid && whole_number(member(e, "outputIndex")) == vout;
  });
}

// The transaction of a block in the address's history that spends the
// output, newest first, among the address's spends from height `since`
// (less a reorganisation's depth) to `tip`, or of its whole history when
// `since` is 0; null when none is. The index's deltas name each spend, so
// only the transactions that spend from the address are read.
Result<Json> block_spender(const CompanionCall& node, const OutputOwner& owner, const std::string& txid, uint32_t vout,
                           uint64_t since, uint64_t tip) {
  Json query = address_query(owner);
  if (since > 0 && tip > 0) {
    // With tip 5000, since 1000 starts at 900 and since 50 starts at 1, the comparison keeping the
    // unsigned subtraction from wrapping. Since 5200 gives 5100, clamped to 5000, so the start
    // never passes the end. The clamp needs tip to be at least 1, which the condition above
    // ensures.
    query["start"] = std::clamp<uint64_t>(since > kSpenderReorgDepth ? since - kSpenderReorgDepth : 1, 1, tip);
    query["end"] = tip;
  }
  auto deltas = node("getaddressdeltas", Json::array({query}));
  if (!deltas) return deltas.error();
  if (!deltas.value().is_array()) return fail_text("Enable the address history index, then retry.");
  const Json& list = deltas.value();
  std::set<std::string> read;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const Json& t_json = member(*it, "txid");
    const Json& sats = member(*it, "satoshis");
    if (!t_json.is_string() || !txid_text_ok(t_json.get<std::string>()) || !sats.is_number_integer())
      return fail_text("Enable the address history index, then retry.");
    const std::string t = t_json.get<std::string>();
    // A negative amount marks a spend. A transaction with several inputs from the address has
    // several deltas, and `read` makes sure it is fetched once; the transaction that made the
    // output cannot spend it and is passed over.
    if (sats.get<int64_t>() >= 0 || t == txid || !read.insert(t).second) continue;
    auto tx = node("getrawtransaction", Json::array({t, true}));
    if (!tx && tx.error().kind == ErrorKind::NotFound) continue;
    if (!tx) return tx.error();
    const Json& vin = member(tx.value(), "vin");
    if (!vin.is_array()) return fail_text("Transaction conflict; recheck the chain.");
    // Spending from the address is not enough: an input must name this very txid and index, as the
    // address may have spent other coins.
    const bool spends = std::any_of(vin.begin(), vin.end(), [&](const Json& i) {
      return member(i, "txid") == txid && whole_number(member(i, "vout")) == vout;
    });
    if (!spends) continue;
    const Json& hex = member(tx.value(), "hex");
    auto id = chain::txid_from_hex(hex.is_string() ? hex.get<std::string>() : "");
    if (!id || id.value() != t) return fail_text("Transaction hash does not match; refresh.");
    auto confirmations = whole_number(member(tx.value(), "confirmations"));
    // Without a confirmation the transaction is in no block of the current chain, so the search
    // goes on to older entries.
    if (!confirmations || *confirmations == 0) continue;
    return Json{{"txid", t}, {"confirmations", *confirmations}};
  }
  return Json();
}

}  // namespace

// An unspent output gives its proof. One that is gone gives null, or, when `spender_since` is set,
// an object with `spent` true and a `spender` that may be null. Anything the node cannot settle is
// an error, so a caller never takes a doubtful reply for a spend.
Result<Json> output_read(const CompanionCall& node, const std::string& txid, uint32_t vout, uint64_t seen,
                         std::optional<uint64_t> spender_since, const std::optional<std::string>& address) {
  auto tip = chain_tip(node, seen);
  if (!tip) return tip.error();
  auto proof = previous_output_proof(node, txid, vout);
  if (!proof || !proof.value().is_null()) return proof;
  // None in the mempool's view. A coin the node's own coins hold is spent
  // by a transaction of its mempool; one they lack while the address index
  // still lists it is of a block the node has not connected again.
  auto in_chain = node("gettxout", Json::array({txid, vout, false}));
  if (!in_chain) return in_chain.error();
  std::optional<OutputOwner> owner;
  // When the coin is still in the node's chain view, a mempool transaction spends it. `owner` then
  // stays empty, which skips both the index check and the block search, and `spender` is null.
  if (in_chain.value().is_null()) {
    // A given address spares reading the transaction and works even if the node does not know it.
    // The index is then asked without an asset name.
    if (address) {
      owner = OutputOwner{*address, std::nullopt};
    } else {
      auto found = output_owner(node, txid, vout);
      if (!found) return found.error();
      owner = std::move(found.value());
    }
  }
  if (owner) {
    auto listed = index_lists(node, *owner, txid, vout);
    if (!listed) return listed.error();
    if (listed.value()) return catching_up_error();
  }
  // No coin there counts only from a node still at its tip after the
  // answer: one that fell behind meanwhile may not have it yet.
  auto after = chain_tip(node, seen);
  if (!after) return after.error();
  if (!spender_since) return Json();
  Json by;
  if (owner) {
    // The search ends at the height of the second tip, so a block that arrived during this read is
    // included.
    auto found = block_spender(node, *owner, txid, vout, *spender_since, after->height);
    if (!found) return found.error();
    by = std::move(found.value());
  }
  return Json{{"spent", true}, {"spender", std::move(by)}};
}

namespace {

constexpr size_t kMaxCoinAssets = 200;
constexpr size_t kMaxCoinEntries = 200;
constexpr size_t kMaxProofBytes = 3'800'000;
constexpr std::string_view kTooManyAssetsText = "Too many assets for one lookup; use the Desktop wallet.";
constexpr std::string_view kMismatchedEntryText = "Duplicate or mismatched address index output; refresh.";

// RVN, then every other asset with a positive balance, each once.
Result<std::vector<std::string>> coin_assets(const Json& balances) {
  if (!balances.is_array() || balances.size() > kMaxCoinAssets)
    return fail_text("Enable the address and asset indexes, then refresh.");
  // RVN is looked up even if the balances do not list it. Other assets are added only with a
  // positive balance, which saves a call for those the address no longer holds.
  std::vector<std::string> names{"RVN"};
  for (const Json& entry : balances) {
    const Json& name = member(entry, "assetName");
    if (!name.is_string() || !chain::asset_name_chars_ok(name.get<std::string>()))
      return fail_text("Invalid asset index response; refresh.");
    const Json& balance = member(entry, "balance");
    if (!balance.is_number() || !std::isfinite(balance.get<double>()) || balance.get<double>() < 0)
      return fail_text("Invalid asset index balance; refresh.");
    const std::string n = name.get<std::string>();
    if (n == "*") return fail_text(kTooManyAssetsText);
    if (n != "RVN" && balance.get<double>() > 0 && std::find(names.begin(), names.end(), n) == names.end())
      names.push_back(n);
    // RVN counts towards the limit: 200 balance entries pass the size check above, but if all are
    // other assets with a positive balance the list reaches 201 and is refused.
    if (names.size() > kMaxCoinAssets) return fail_text(kTooManyAssetsText);
  }
  return names;
}

}  // namespace

// Lists the address's assets, then the outputs of each, and proves every output separately.
// Exceeding a limit fails the whole lookup, so a caller never gets a shortened list that looks
// complete.
Result<Json> address_coins(const CompanionCall& node, const std::string& address, uint64_t seen) {
  auto start = chain_tip(node, seen);
  if (!start) return start.error();
  // The `true` asks for balances per asset as an array, the form coin_assets requires.
  auto balances = node("getaddressbalance", Json::array({Json::object({{"addresses", Json::array({address})}}), true}));
  if (!balances) return balances.error();
  auto names = coin_assets(balances.value());
  if (!names) return names.error();

  // Shared by all assets, so an output listed twice is refused even when it appears under two
  // different names, and no coin is counted double.
  std::set<std::pair<std::string, uint64_t>> listed;
  size_t entries = 0;
  size_t proof_bytes = 0;
  Json proofs = Json::array();
  for (const std::string& name : names.value()) {
    Json query = Json::object({{"addresses", Json::array({address})}});
    if (name != "RVN") query["assetName"] = name;
    auto list = node("getaddressutxos", Json::array({query}));
    if (!list) return list.error();
    if (!list.value().is_array()) return fail_text("Enable the address index, then refresh.");
    entries += list.value().size();
    // The total over all assets is checked before any entry of this list is proved, since each
    // proof costs further node calls.
    if (entries > kMaxCoinEntries) return fail_text("Too many inputs for one lookup; use the Desktop wallet.");
    for (const Json& entry : list.value()) {
      const Json& txid = member(entry, "txid");
      if (!txid.is_string() || !txid_text_ok(txid.get<std::string>()))
        return fail_text("Invalid index transaction; refresh.");
      auto index = whole_number(member(entry, "outputIndex"));
      if (!index || *index > 0xFFFFFFFFull) return fail_text("Invalid index output; refresh.");
      const Json& owner = member(entry, "address");
      if (!owner.is_string() || owner.get<std::string>() != address) return fail_text(kMismatchedEntryText);
      if (!listed.emplace(txid.get<std::string>(), *index).second) return fail_text(kMismatchedEntryText);
      if (entry.is_object() && entry.contains("height")) {
        const Json& height = entry["height"];
        auto h = whole_number(height);
        // An entry whose height is unreadable or below 1 is in no block and is skipped; one with
        // no height field at all goes on to be proved.
        if (!h || *h < 1) continue;
        // The index is written with each block, ahead of the node's coins.
        if (*h > start->height) return catching_up_error();
      }
      auto proof = previous_output_proof(node, txid.get<std::string>(), static_cast<uint32_t>(*index));
      if (!proof) return proof.error();
      // The index can still list a coin that a mempool transaction spends. It is left out of the
      // result, while a proof that fails ends the lookup.
      if (proof.value().is_null()) continue;
      // The proof's address comes from the hashed script, so this checks the index's claim against
      // the transaction itself.
      if (proof.value()["address"] != address) return fail_text("Indexed output belongs to another address; refresh.");
      // Measures the written JSON, raw transaction included, because a few coins from large
      // transactions can exceed the size limit long before the entry limit.
      proof_bytes += json_write(proof.value()).size();
      if (proof_bytes > kMaxProofBytes)
        return fail_text("Transaction proofs are too large for one lookup; use the Desktop wallet.");
      proofs.push_back(std::move(proof.value()));
    }
  }
  auto end = chain_tip(node, seen);
  if (!end) return end.error();
  // Hashes are compared, not heights: a block replaced by another at the same height would
  // otherwise go unnoticed, leaving proofs taken from two different chains.
  if (end->hash != start->hash) return fail_text("A block changed during lookup; refresh again.");
  Json out = Json::object();
  out["address"] = address;
  out["coins"] = std::move(proofs);
  out["height"] = end->height;
  return out;
}

// Gives null for an asset the node does not know, and an error when its data is incomplete or out
// of range. Units must be 0 to 8, the decimal places an asset may have.
Result<Json> asset_facts(const CompanionCall& node, const std::string& name, uint64_t seen) {
  auto check = mainnet_chain_check(node, seen);
  if (!check) return check.error();
  auto data = node("getassetdata", Json::array({name}));
  if (!data) return data.error();
  const Json& d = data.value();
  if (d.is_null()) return Json();
  auto units = whole_number(member(d, "units"));
  if (!units || *units > 8) return fail_text("Asset units unavailable; refresh.");
  const Json& amount = member(d, "amount");
  if (!amount.is_number() || !std::isfinite(amount.get<double>()) || amount.get<double>() < 0)
    return fail_text("Asset amount unavailable; refresh.");
  const Json& ipfs = member(d, "ipfs_hash");
  const std::string ipfs_hash = ipfs.is_string() ? ipfs.get<std::string>() : "";
  const Json& node_name = member(d, "name");
  const Json& reissuable = member(d, "reissuable");
  // The flag may arrive as a boolean or as 0 or 1; both leave here as a boolean, and any other
  // value, such as 2, is refused.
  const bool reissuable_ok = reissuable.is_boolean() ||
                             (reissuable.is_number_integer() && (reissuable == 0 || reissuable == 1));
  // The name in the reply must equal the one asked for, so facts of one asset are never returned
  // under another's name.
  if (!node_name.is_string() || node_name.get<std::string>() != name || ipfs_hash.size() > 80 || !reissuable_ok)
    return fail_text("Asset metadata does not match; refresh.");
  Json out = Json::object();
  out["name"] = name;
  out["units"] = *units;
  out["amount"] = amount.get<double>();
  out["reissuable"] = reissuable.is_boolean() ? reissuable.get<bool>() : reissuable == 1;
  out["ipfs_hash"] = ipfs_hash;
  return out;
}

// Combines the confirmed history, which only decides `used`, with the mempool's view of the
// address. `synced` can be set to true outright because a node that is behind has already returned
// an error.
Result<Json> address_history(const CompanionCall& node, const std::string& address, uint64_t seen) {
  auto start = chain_tip(node, seen);
  if (!start) return start.error();
  auto ids = node("getaddresstxids", Json::array({Json::object({{"addresses", Json::array({address})}}), true}));
  if (!ids) return ids.error();
  const Json& list = ids.value();
  const bool ok = list.is_array() && std::all_of(list.begin(), list.end(), [](const Json& t) {
                    return t.is_string() && txid_text_ok(t.get<std::string>());
                  });
  if (!ok) return fail_text("Enable the address history index, then retry.");
  // What the mempool pays the address: RVN of transactions no block holds yet.
  auto mempool = node("getaddressmempool", Json::array({Json::object({{"addresses", Json::array({address})}})}));
  if (!mempool) return mempool.error();
  if (!mempool.value().is_array()) return fail_text("Enable the address index, then refresh.");
  uint64_t incoming = 0;
  // The address's coins a transaction of the mempool spends, as
  // "txid:vout": the page's own, or a payment it does not know.
  Json spending = Json::array();
  for (const Json& delta : mempool.value()) {
    const Json& sats = member(delta, "satoshis");
    const Json& owner = member(delta, "address");
    if (!sats.is_number_integer() || !owner.is_string()) return fail_text("Invalid address index response; refresh.");
    // An entry for another address is skipped here, whereas address_coins fails on one.
    if (owner.get<std::string>() != address) continue;
    if (sats.get<int64_t>() < 0) {
      const Json& prev = member(delta, "prevtxid");
      auto out = whole_number(member(delta, "prevout"));
      if (!prev.is_string() || !txid_text_ok(prev.get<std::string>()) || !out || *out > 0xFFFFFFFFull)
        return fail_text("Invalid address index response; refresh.");
      // Beyond 200 entries further spends are still checked but no longer listed, which bounds the
      // reply without failing it.
      if (spending.size() < kMaxCoinEntries) spending.push_back(prev.get<std::string>() + ":" + std::to_string(*out));
      continue;
    }
    if (sats.get<int64_t>() == 0) continue;
    // Spends are not subtracted: deltas of +500, -300 and +200 give 700 incoming and one entry in
    // `spending`. The total is capped at each step, so many large deltas cannot make it wrap.
    incoming = std::min<uint64_t>(incoming + static_cast<uint64_t>(sats.get<int64_t>()), chain::kMaxTxSatoshi);
  }
  auto end = chain_tip(node, seen);
  if (!end) return end.error();
  // Without this, the history and the mempool could belong to different tips, and a payment
  // confirmed between the two calls could be missing from both.
  if (end->hash != start->hash) return fail_text("A block changed during lookup; refresh again.");
  Json out = Json::object();
  out["address"] = address;
  out["used"] = !list.empty();
  out["synced"] = true;
  out["incoming"] = incoming;
  out["spending"] = std::move(spending);
  out["height"] = end->height;
  return out;
}

}  // namespace qs::phone_api
