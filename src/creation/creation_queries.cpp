/*
 * Turns node answers into typed results and hands the node's error back when a call the result
 * depends on fails. A name lookup asks the wallet first and goes on to the chain only after a
 * clear no; the batch lookup repeats that for each name in turn. The wallet summary runs two
 * holdings answers through one filter and compares the lists, which relies on the filter's sorted
 * output. No state is kept between calls.
 */
#include "creation/creation_queries.h"

#include <algorithm>

#include "assets/asset_issue.h"
#include "base/json.h"
#include "node_rpc/node_rpc.h"

namespace qs::creation {

namespace {

bool is_txid(const std::string& t) {
  return t.size() == 64 && std::all_of(t.begin(), t.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

}  // namespace

const RecordForm<CreationStatus>& record_form(Tag<CreationStatus>) {
  using S = CreationStatus;
  static const RecordForm<S> form{
      "CreationStatus",
      {{"brands", &S::brands}, {"pending", &S::pending}, {"spendable", &S::spendable}, {"locked", &S::locked}}};
  return form;
}

Result<bool> wallet_holds_asset(const std::string& name) {
  // The last argument is the least number of confirmations; 0 lets unconfirmed holdings count.
  auto mine = node_rpc("listmyassets", Json::array({name, false, 1, 0, 0}));
  if (!mine) return std::move(mine).take_error();
  return mine->is_object() && mine->contains(name);
}

Result<bool> asset_name_exists(const std::string& name) {
  auto mine = wallet_holds_asset(name);
  // An error and a found name both leave here unchanged.
  if (!mine || *mine) return mine;
  return assets::asset_name_taken(name);
}

Result<std::vector<bool>> create_names_taken(const std::vector<std::string>& names) {
  if (names.size() > 60) return fail(std::string("한 번에 60개까지 확인할 수 있습니다."));
  std::vector<bool> taken;
  for (const auto& name : names) {
    auto exists = asset_name_exists(name);
    // Answers match names by position, and the first error discards those gathered so far.
    if (!exists) return std::move(exists).take_error();
    taken.push_back(*exists);
  }
  return taken;
}

Result<std::int64_t> create_tx_state(const std::string& txid) {
  if (!is_txid(txid)) return fail(std::string("거래 번호를 확인해 주세요."));
  auto tx = node_rpc("gettransaction", Json::array({txid}));
  if (!tx) return std::move(tx).take_error();
  const auto it = tx->is_object() ? tx->find("confirmations") : tx->end();
  if (!tx->is_object() || it == tx->end()) return std::int64_t{0};
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    // A count beyond the signed range becomes 0 instead of wrapping to a negative number.
    return v > static_cast<std::uint64_t>(INT64_MAX) ? std::int64_t{0} : static_cast<std::int64_t>(v);
  }
  return it->is_number_integer() ? it->get<std::int64_t>() : std::int64_t{0};
}

std::vector<std::string> owned_root_names(const Json& holdings) {
  std::vector<std::string> brands;
  if (!holdings.is_object()) return brands;
  for (const auto& [name, balance] : holdings.items()) {
    // An owner token is the asset name plus "!". With a balance of 1, "ABC!" gives "ABC", while
    // "ABC/DEF!" belongs to a sub-asset and is left out by the test for / and # below.
    if (!balance.is_number() || balance.get<double>() < 1 || !name.ends_with("!")) continue;
    const std::string root = name.substr(0, name.size() - 1);
    if (root.find_first_of("/#") == std::string::npos) brands.push_back(root);
  }
  std::sort(brands.begin(), brands.end());
  return brands;
}

Result<CreationStatus> create_status() {
  CreationStatus status;
  auto confirmed = node_rpc("listmyassets", Json::array({"*", false, 100000, 0, 1}));
  if (!confirmed) return std::move(confirmed).take_error();
  status.brands = owned_root_names(*confirmed);
  // With 0 confirmations the answer also holds the confirmed brands; the search below takes them
  // out and leaves the rest as pending.
  auto all = node_rpc("listmyassets", Json::array({"*", false, 100000, 0, 0}));
  if (!all) return std::move(all).take_error();
  for (auto& brand : owned_root_names(*all))
    if (!std::binary_search(status.brands.begin(), status.brands.end(), brand)) status.pending.push_back(brand);
  auto balance = node_rpc("getbalance", Json::array());
  if (!balance) return std::move(balance).take_error();
  status.spendable = balance->is_number() ? balance->get<double>() : 0;
  auto info = node_rpc("getwalletinfo", Json::array());
  // A failed getwalletinfo is no error here: locked stays false. The node leaves out
  // unlocked_until for an unencrypted wallet and reports 0 while an encrypted one is locked.
  if (info && info->is_object()) {
    const auto until = info->find("unlocked_until");
    status.locked = until != info->end() && until->is_number_integer() && *until == 0;
  }
  return status;
}

}  // namespace qs::creation
