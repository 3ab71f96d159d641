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

const Json& member(const Json& obj, const char* key) {
  static const Json kNull;
  if (!obj.is_object()) return kNull;
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}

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

bool is_catching_up(const Error& e) { return e.kind == ErrorKind::Unavailable && e.message == kCatchingUpText; }

ServerResponse chain_error_json(const Result<Json>& result) {
  if (result || !is_catching_up(result.error())) return shop_server::companion_error_json(result);
  Json body = Json::object();
  body["error"] = std::string(kCatchingUpText);
  body["catchingUp"] = true;
  return shop_server::json_reply(shop_server::http_status(ErrorKind::Unavailable), body);
}

CompanionCall companion_node() { return lookup_call(companion_rpc()); }

bool txid_text_ok(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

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
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

Result<std::string> mainnet_chain_check(const CompanionCall& node) {
  auto info = node("getblockchaininfo", Json::array());
  if (!info) return info.error();
  const Json& i = info.value();
  const Json& chain = member(i, "chain");
  const Json& hash = member(i, "bestblockhash");
  // A header past the tip is a block the node has not connected: a coin of
  // it reads as none, as a spent one does (gettxout).
  auto blocks = whole_number(member(i, "blocks"));
  auto headers = whole_number(member(i, "headers"));
  if (chain.is_string() && chain == "main" && blocks && headers && *headers > *blocks) return catching_up_error();
  const bool ok = chain.is_string() && chain == "main" && past_initial_download(i) &&
                  whole_number(member(i, "blocks")).has_value() && hash.is_string() &&
                  txid_text_ok(hash.get<std::string>());
  if (!ok) return fail_text(kNotMainnetText);
  return hash.get<std::string>();
}

Result<Json> previous_output_proof(const CompanionCall& node, const std::string& txid, uint32_t vout) {
  auto out = node("gettxout", Json::array({txid, vout, true}));
  if (!out) return out.error();
  if (out.value().is_null()) return Json();
  const Json& o = out.value();
  auto confirmations = whole_number(member(o, "confirmations"));
  if (!confirmations) return fail_text("Missing confirmation count; refresh the chain record.");
  const Json& coinbase = member(o, "coinbase");
  const uint64_t needed = coinbase.is_boolean() && coinbase.get<bool>() ? 100 : 1;
  if (*confirmations < needed) return fail_text("Wait for this output to mature, then refresh.");

  auto raw = node("getrawtransaction", Json::array({txid, false}));
  if (!raw) return raw.error();
  if (!raw.value().is_string())
    return fail_text("Previous transaction is unavailable; check the transaction index.");
  const std::string hex = raw.value().get<std::string>();
  auto id = chain::txid_from_hex(hex);
  if (!id) return id.error();
  if (id.value() != txid) return fail_text("Previous transaction hash does not match; refresh the chain record.");
  auto outputs = chain::parse_transaction_outputs(hex);
  if (!outputs) return outputs.error();
  if (vout >= outputs.value().size()) return fail_text("Previous output is missing; refresh the chain record.");
  const chain::TxOutput& spent = outputs.value()[vout];
  const std::string script_hex = hex_encode(spent.script);
  const Json& node_script = member(member(o, "scriptPubKey"), "hex");
  if (!node_script.is_string() || node_script.get<std::string>() != script_hex)
    return fail_text("Previous output script does not match; refresh the chain record.");
  auto asset = chain::parse_asset_script(spent.script);
  if (!asset) return asset.error();

  Json proof = Json::object();
  proof["txid"] = txid;
  proof["vout"] = vout;
  proof["address"] = chain::p2pkh_address(std::span<const uint8_t, 20>(spent.script.data() + 3, 20));
  proof["satoshis"] = spent.value;
  proof["scriptPubKey"] = script_hex;
  proof["confirmations"] = *confirmations;
  proof["rawTransaction"] = hex;
  if (asset.value()) {
    proof["assetName"] = asset.value()->name;
    proof["assetAmount"] = asset.value()->amount();
  }
  return proof;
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
    if (names.size() > kMaxCoinAssets) return fail_text(kTooManyAssetsText);
  }
  return names;
}

}  // namespace

Result<Json> address_coins(const CompanionCall& node, const std::string& address) {
  auto start = mainnet_chain_check(node);
  if (!start) return start.error();
  auto balances = node("getaddressbalance", Json::array({Json::object({{"addresses", Json::array({address})}}), true}));
  if (!balances) return balances.error();
  auto names = coin_assets(balances.value());
  if (!names) return names.error();

  std::set<std::pair<std::string, uint64_t>> seen;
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
    if (entries > kMaxCoinEntries) return fail_text("Too many inputs for one lookup; use the Desktop wallet.");
    for (const Json& entry : list.value()) {
      const Json& txid = member(entry, "txid");
      if (!txid.is_string() || !txid_text_ok(txid.get<std::string>()))
        return fail_text("Invalid index transaction; refresh.");
      auto index = whole_number(member(entry, "outputIndex"));
      if (!index || *index > 0xFFFFFFFFull) return fail_text("Invalid index output; refresh.");
      const Json& owner = member(entry, "address");
      if (!owner.is_string() || owner.get<std::string>() != address) return fail_text(kMismatchedEntryText);
      if (!seen.emplace(txid.get<std::string>(), *index).second) return fail_text(kMismatchedEntryText);
      if (entry.is_object() && entry.contains("height")) {
        const Json& height = entry["height"];
        auto h = whole_number(height);
        if (!h || *h < 1) continue;
      }
      auto proof = previous_output_proof(node, txid.get<std::string>(), static_cast<uint32_t>(*index));
      if (!proof) return proof.error();
      if (proof.value().is_null()) continue;
      if (proof.value()["address"] != address) return fail_text("Indexed output belongs to another address; refresh.");
      proof_bytes += json_write(proof.value()).size();
      if (proof_bytes > kMaxProofBytes)
        return fail_text("Transaction proofs are too large for one lookup; use the Desktop wallet.");
      proofs.push_back(std::move(proof.value()));
    }
  }
  auto end = mainnet_chain_check(node);
  if (!end) return end.error();
  if (end.value() != start.value()) return fail_text("A block changed during lookup; refresh again.");
  Json out = Json::object();
  out["address"] = address;
  out["coins"] = std::move(proofs);
  return out;
}

Result<Json> asset_facts(const CompanionCall& node, const std::string& name) {
  auto check = mainnet_chain_check(node);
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
  const bool reissuable_ok = reissuable.is_boolean() ||
                             (reissuable.is_number_integer() && (reissuable == 0 || reissuable == 1));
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

Result<Json> address_history(const CompanionCall& node, const std::string& address) {
  auto start = mainnet_chain_check(node);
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
  for (const Json& delta : mempool.value()) {
    const Json& sats = member(delta, "satoshis");
    const Json& owner = member(delta, "address");
    if (!sats.is_number_integer() || !owner.is_string()) return fail_text("Invalid address index response; refresh.");
    if (owner.get<std::string>() != address || sats.get<int64_t>() <= 0) continue;
    incoming = std::min<uint64_t>(incoming + static_cast<uint64_t>(sats.get<int64_t>()), chain::kMaxTxSatoshi);
  }
  auto end = mainnet_chain_check(node);
  if (!end) return end.error();
  if (end.value() != start.value()) return fail_text("A block changed during lookup; refresh again.");
  Json out = Json::object();
  out["address"] = address;
  out["used"] = !list.empty();
  out["synced"] = true;
  out["incoming"] = incoming;
  return out;
}

}  // namespace qs::phone_api
