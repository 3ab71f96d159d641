/*
 * Asks the node about its wallet and chain and turns the JSON replies into typed records. A query
 * sends one node_rpc call, or several at once through node_rpc_join, whose answers are read by the
 * position of their calls. json_i64, member and json_amount absorb values of an unexpected form,
 * so a detail becomes absent or 0, while a failed main call is returned as an error. The
 * interpretation sits apart from the calls, in asset_entries_of, read_chain_info and node_status,
 * which work on values handed to them.
 */
#include "wallet/wallet_queries.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <unordered_set>

#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "wallet/address_checks.h"

namespace qs::wallet {

namespace {

// Whole numbers only: a floating-point 5.0 gives none, as does a text.
std::optional<std::int64_t> json_i64(const Json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    // Converting a larger value would wrap to a negative one: 9223372036854775808 is one above the
    // limit and gives none.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

// The pointer leads into `v` and is good while `v` lives unchanged. A key present with null gives
// a pointer to that null, so callers still test the type.
const Json* member(const Json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

}  // namespace

// ---------------------------------------------------------------- typed calls

BOOST_DESCRIBE_STRUCT(AssetEntry, (), (name, amount, ipfs_hash, mine, root, units, reissuable))
const RecordForm<AssetEntry>& record_form(Tag<AssetEntry>) {
  using A = AssetEntry;
  static const RecordForm<A> form = described_form<A>("AssetEntry");
  return form;
}

Json asset_entry_json(const AssetEntry& e) { return record_json(e); }

BOOST_DESCRIBE_STRUCT(WalletBalance, (), (confirmed, unconfirmed))
const RecordForm<WalletBalance>& record_form(Tag<WalletBalance>) {
  static const RecordForm<WalletBalance> form = described_form<WalletBalance>("WalletBalance");
  return form;
}

BOOST_DESCRIBE_STRUCT(NodeStatus, (), (peers, blocks, headers, progress, behind, behind_honest, tip_time, synced))
const RecordForm<NodeStatus>& record_form(Tag<NodeStatus>) {
  using N = NodeStatus;
  static const RecordForm<N> form = described_form<N>("NodeStatus");
  return form;
}

Result<std::string> node_new_address(std::string_view label) {
  auto r = node_rpc("getnewaddress", Json::array({std::string(label)}));
  if (!r) return std::move(r).take_error();
  if (!r->is_string()) return fail(std::string(kNoAddressText));
  std::string address(trim_unicode_ws(r->get_ref<const std::string&>()));
  if (address.empty()) return fail(std::string(kNoAddressText));
  // Whatever the node made is handed to someone to pay into: it must be
  // one of this wallet's receive addresses on the node's own chain.
  auto checked = check_receive_address(address);
  if (!checked) return std::move(checked).take_error();
  return address;
}

Result<Json> list_asset_transactions() {
  auto r = node_rpc("listsinceblock", Json::array());
  if (!r) return std::move(r).take_error();
  const Json* list = member(*r, "asset_transactions");
  // A reply without the array is an error, not an empty list, so a caller cannot mistake it for a
  // wallet without asset records.
  if (!list || !list->is_array()) return fail(std::string(kAssetRecordsText));
  return *list;
}

std::string asset_root(std::string_view name) {
  // Without a separator find_first_of gives npos, which min turns into the whole length.
  // "SHOP/ITEM#1" gives "SHOP", "$COIN" gives "COIN", and "#TAG" gives an empty root, as its
  // separator stands first.
  std::string_view root = name.substr(0, std::min(name.find_first_of("/#"), name.size()));
  while (!root.empty() && root.front() == '$') root.remove_prefix(1);
  return std::string(root);
}

// Works in two passes: the first gathers the names whose owner token ("SHOP!") is held, the second
// builds the entries. The set must be complete beforehand, because "$SHOP" may be listed ahead of
// "SHOP!". Owner tokens get no entry of their own.
std::vector<AssetEntry> asset_entries_of(const Json& listing, const std::map<std::string, Json>& asset_data) {
  std::set<std::string> owned;
  for (const auto& [key, value] : listing.items()) {
    if (!key.ends_with('!')) continue;
    std::string_view base = key;
    while (!base.empty() && base.back() == '!') base.remove_suffix(1);
    owned.emplace(base);
  }
  std::vector<AssetEntry> out;
  for (const auto& [key, value] : listing.items()) {
    if (key.ends_with('!')) continue;
    AssetEntry e;
    e.name = key;
    e.amount = json_amount(value);
    // With "SHOP!" held, "SHOP/ITEM" and "$SHOP" count as mine through their root. With
    // "SHOP/ITEM!" alone, "SHOP/ITEM" counts through its full name and "SHOP/OTHER" does not.
    e.root = asset_root(key);
    // A qualifier has no owner token: holding it is what makes it the shop's.
    e.mine = owned.count(e.root) > 0 || owned.count(key) > 0 || key.starts_with('#');
    if (auto d = asset_data.find(key); d != asset_data.end()) {
      if (const Json* h = member(d->second, "ipfs_hash"); h && h->is_string() && !h->get_ref<const std::string&>().empty())
        e.ipfs_hash = h->get<std::string>();
      if (const Json* u = member(d->second, "units")) e.units = json_i64(*u);
      // Read as a number: 1 gives true, 0 gives false, and a JSON boolean leaves the field absent.
      if (const Json* r = member(d->second, "reissuable"))
        if (auto n = json_i64(*r)) e.reissuable = *n != 0;
    }
    out.push_back(std::move(e));
  }
  // By lower-cased name; names equal that way keep the node's order.
  std::vector<std::pair<std::string, AssetEntry>> keyed;
  keyed.reserve(out.size());
  // std::move is just a cast here, so the lower-cased name is made before the pair takes the
  // entry. Keeping that name beside the entry spares the sort from lower-casing at every
  // comparison.
  for (AssetEntry& e : out) keyed.emplace_back(to_lower_unicode(e.name), std::move(e));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // `out` kept its size when its entries were moved away, so the sorted ones go back into the same
  // slots.
  for (std::size_t i = 0; i < keyed.size(); ++i) out[i] = std::move(keyed[i].second);
  return out;
}

Result<std::vector<AssetEntry>> list_my_assets() {
  auto listing = node_rpc("listmyassets", Json::array());
  if (!listing) return std::move(listing).take_error();
  if (!listing->is_object()) return fail(std::string(kAssetsNotObjectText));
  std::vector<NodeCall> calls;
  for (const auto& [key, value] : listing->items())
    if (!key.ends_with('!')) calls.push_back({"getassetdata", Json::array({key})});
  std::map<std::string, Json> data;
  auto answers = node_rpc_join(calls);
  // Answer i belongs to call i, so the asset name is taken back from that call's parameter. A
  // failed lookup puts nothing into `data` and does not fail the listing.
  for (std::size_t i = 0; i < calls.size(); ++i)
    if (answers[i].ok()) data[calls[i].params[0].get<std::string>()] = std::move(*answers[i].result);
  return asset_entries_of(*listing, data);
}

// ---------------------------------------------------------------- query commands

Amount json_amount(const Json& v) {
  // The result 0 stands both for a real zero and for a value that could not be read; a caller that
  // must tell them apart has to look at the JSON itself.
  return v.is_number() ? amount_from_rvn(v.get<double>()).value_or(Amount()) : Amount();
}

Result<EncryptionState> wallet_lock_state() { return wallet_lock_reading(); }

Result<Amount> received_by_address(const std::string& address, std::uint32_t min_conf) {
  auto r = node_rpc("getreceivedbyaddress", Json::array({address, min_conf}));
  if (!r) return std::move(r).take_error();
  return json_amount(*r);
}

namespace {

// The wallet's sends that paid a refund, as the payout journal knows them,
// listed as the category "refund" in the node's own answer.
void name_refund_sends(Json& entries) {
  if (!entries.is_array()) return;
  // Filled at the first send that has a txid, so a list without one does not read the journal and
  // a long list reads it once. The optional tells "not read yet" from "no refunds".
  std::optional<std::unordered_set<std::string>> refunds;
  for (Json& entry : entries) {
    if (!entry.is_object() || entry.value("category", "") != "send") continue;
    const auto txid = entry.find("txid");
    if (txid == entry.end() || !txid->is_string()) continue;
    if (!refunds) refunds = payout::refund_payout_txids(payout::payout_folder());
    if (refunds->contains(txid->get<std::string>())) entry["category"] = "refund";
  }
}

}  // namespace

Result<Json> wallet_since(const std::optional<std::string>& block) {
  // An absent block and an empty text both ask without a starting block.
  auto since = block && !block->empty() ? node_rpc("listsinceblock", Json::array({*block, 1, true}))
                                        : node_rpc("listsinceblock", Json::array());
  // Here the entries sit under "transactions", whereas "listtransactions" returns the array
  // itself. They are edited in place, so the rest of the reply stays as it came.
  if (since && since->is_object())
    if (auto list = since->find("transactions"); list != since->end()) name_refund_sends(*list);
  return since;
}

Result<Json> recent_transactions(std::uint32_t count) {
  auto listed = node_rpc("listtransactions", Json::array({"*", count, 0, true}));
  if (listed) name_refund_sends(*listed);
  return listed;
}

Result<WalletBalance> wallet_balance() {
  auto answers = node_rpc_join({{"getbalance", Json::array()}, {"getunconfirmedbalance", Json::array()}});
  // Without the confirmed balance there is no answer at all, whereas a failed second call still
  // lets the first one through.
  if (!answers[0].ok()) return std::move(answers[0]).take().take_error();
  return WalletBalance{.confirmed = json_amount(*answers[0].result),
                       .unconfirmed = answers[1].ok() ? json_amount(*answers[1].result) : Amount()};
}

Result<std::string> new_address(const std::string& label) { return node_new_address(label); }

Result<std::vector<AssetEntry>> list_assets() { return list_my_assets(); }

// ---------------------------------------------------------------- node status

BOOST_DESCRIBE_STRUCT(ChainInfo, (), (blocks, headers, verificationprogress, mediantime))
const RecordForm<ChainInfo>& record_form(Tag<ChainInfo>) {
  static const RecordForm<ChainInfo> form = described_form<ChainInfo>("ChainInfo");
  return form;
}

Result<ChainInfo> read_chain_info(const Json& value) { return read_value<ChainInfo>(value); }

NodeStatus node_status(const ChainInfo& info, std::optional<std::int64_t> peers) {
  // The test keeps the unsigned subtraction from wrapping: blocks 100 with headers 103 gives 3,
  // and blocks 103 with headers 100 gives 0, not a number near 2^64.
  const std::uint64_t behind = info.blocks < info.headers ? info.headers - info.blocks : 0;
  // A progress that is not a number counts as far along.
  const bool far_along = !(info.verificationprogress < 0.9);
  std::optional<std::int64_t> tip_time;
  if (info.mediantime && *info.mediantime <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    tip_time = static_cast<std::int64_t>(*info.mediantime);
  // behind_honest holds when the gap is at least the blocks already there, or when far along:
  // blocks 200, headers 1000 gives a gap of 800 and true at any progress, while blocks 1000,
  // headers 1500 at progress 0.3 gives 500 and false. synced accepts a gap of 2 but not 3. A NaN
  // progress fails its >= test, although it counts as far along.
  return NodeStatus{.peers = peers,
                    .blocks = info.blocks,
                    .headers = info.headers,
                    .progress = info.verificationprogress,
                    .behind = behind,
                    .behind_honest = behind >= info.blocks || far_along,
                    .tip_time = tip_time,
                    // A node at genesis without peers knows no headers and has barely begun.
                    .synced = behind < 3 && info.headers > 0 && info.verificationprogress >= 0.99};
}

Json node_status_of(const ChainInfo& info, const Json& peers) { return record_json(node_status(info, json_i64(peers))); }

Result<NodeStatus> node_status_query() {
  auto answers = node_rpc_join({{"getblockchaininfo", Json::array()}, {"getconnectioncount", Json::array()}});
  if (!answers[0].ok()) return std::move(answers[0]).take().take_error();
  auto info = read_chain_info(*answers[0].result);
  if (!info) return fail("Unexpected chain info: " + info.message());
  // A failed or non-integer connection count leaves the peers unknown and the status still stands;
  // the chain reading is the part it cannot do without.
  return node_status(*info, answers[1].ok() ? json_i64(*answers[1].result) : std::nullopt);
}

}  // namespace qs::wallet
