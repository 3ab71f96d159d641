#pragma once
// The typed wallet calls and the everyday wallet and node questions of the
// main window, all through the one node call path.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "wallet/wallet_lock.h"

namespace qs::wallet {


// --- typed wallet calls ---

// One asset held by the node wallet.
struct AssetEntry {
  std::string name;
  Amount amount;
  std::optional<std::string> ipfs_hash;
  bool mine = false;  // the wallet holds the owner token of the asset or of its root
  std::string root;   // the name up to its first "/" or "#", leading "$" removed
  std::optional<std::int64_t> units;
  std::optional<bool> reissuable;
};
// Written {name, amount, ipfs_hash, mine, root, units, reissuable}; absent as null.
const RecordForm<AssetEntry>& record_form(Tag<AssetEntry>);
Json asset_entry_json(const AssetEntry& e);

inline constexpr std::string_view kNoAddressText = "getnewaddress did not return an address";
inline constexpr std::string_view kAssetRecordsText =
    "지갑의 자산 기록을 읽지 못했어요. 노드가 따라잡은 뒤 다시 해 주세요.";
inline constexpr std::string_view kAssetsNotObjectText = "listmyassets did not return an object";

// A fresh receiving address ("getnewaddress" with [label]), handed out only
// once the node confirms it as this wallet's receive address
// (check_receive_address); an empty answer is kNoAddressText.
Result<std::string> node_new_address(std::string_view label);
// The wallet's asset transaction records ("listsinceblock" with []).
Result<Json> list_asset_transactions();
// The assets the wallet holds, by lower-cased name.
Result<std::vector<AssetEntry>> list_my_assets();

// The root of an asset name: up to the first "/" or "#", then without
// leading "$".
std::string asset_root(std::string_view name);
// Entries from a "listmyassets" answer (name -> balance) and the
// "getassetdata" results by name (a failed or missing one gives no data);
// sorted by lower-cased name.
std::vector<AssetEntry> asset_entries_of(const Json& listing, const std::map<std::string, Json>& asset_data);

// --- the query commands ---

// A JSON number as an amount; anything else (and a number out of range) 0.
Amount json_amount(const Json& v);

// The confirmed balance and the unconfirmed one (0 when the node does not say).
struct WalletBalance {
  Amount confirmed;
  Amount unconfirmed;
};
const RecordForm<WalletBalance>& record_form(Tag<WalletBalance>);

Result<EncryptionState> wallet_lock_state();
Result<Amount> received_by_address(const std::string& address, std::uint32_t min_conf);
// The node's own lists, each send that paid a refund named the category
// "refund".
Result<Json> wallet_since(const std::optional<std::string>& block);
Result<Json> recent_transactions(std::uint32_t count);
Result<WalletBalance> wallet_balance();
Result<std::string> new_address(const std::string& label);
Result<std::vector<AssetEntry>> list_assets();

// --- node status ---

// The reading of a "getblockchaininfo" result.
struct ChainInfo {
  std::uint64_t blocks = 0;
  std::uint64_t headers = 0;
  double verificationprogress = 0;
  std::optional<std::uint64_t> mediantime;
};
const RecordForm<ChainInfo>& record_form(Tag<ChainInfo>);
Result<ChainInfo> read_chain_info(const Json& value);

// The node's progress as the main window shows it.
struct NodeStatus {
  std::optional<std::int64_t> peers;  // null when unknown
  std::uint64_t blocks = 0;
  std::uint64_t headers = 0;
  double progress = 0;
  std::uint64_t behind = 0;
  bool behind_honest = false;
  std::optional<std::int64_t> tip_time;
  bool synced = false;
};
const RecordForm<NodeStatus>& record_form(Tag<NodeStatus>);

// The status from a chain reading and the connection count (none when unknown).
NodeStatus node_status(const ChainInfo& info, std::optional<std::int64_t> peers);
// The same written out, the count given as the node's JSON value.
Json node_status_of(const ChainInfo& info, const Json& peers);
// "getblockchaininfo" and "getconnectioncount" at once.
Result<NodeStatus> node_status_query();

// Registers wallet_lock_state, received_by_address, wallet_since,
// recent_transactions, wallet_balance, new_address, list_assets and

}  // namespace qs::wallet
