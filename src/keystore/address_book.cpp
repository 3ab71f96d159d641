/*
 * Builds the address book from two node wallet answers and passes label, new-address and
 * watch-only requests on to the wallet. addr_book fetches the received totals and the unspent
 * outputs, and address_book_of merges them without calling the node, so it can be run on any two
 * JSON values. The commands that take an address trim it, refuse an empty one, and check the
 * node's facts about it before changing anything. Nothing is cached here: each call asks the node
 * afresh.
 */
#include "keystore/address_book.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "node_rpc/node_rpc.h"
#include "records/orderings.h"
#include "wallet/address_checks.h"

namespace qs::keystore {

namespace {

double number_or_zero(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_number() ? it->get<double>() : 0.0;
}

// The entry's `label`, else (only when there is no `label` member) its
// `account`; a member that is not a text reads as empty.
std::string entry_label(const Json& entry) {
  // The loop stops at the first member found, whatever its type. An entry with "label": "" and
  // "account": "x" therefore gives an empty label, not "x".
  for (const char* key : {"label", "account"}) {
    auto it = entry.find(key);
    if (it == entry.end()) continue;
    return it->is_string() ? it->get<std::string>() : std::string();
  }
  return {};
}

// The validateaddress facts of a trimmed, non-empty address.
Result<Json> address_facts(const std::string& address) {
  auto facts = node_rpc("validateaddress", Json::array({address}));
  if (!facts) return std::move(facts).take_error();
  if (!wallet::member_is_true(*facts, "isvalid")) return fail(std::string(kAddrInvalidText));
  return facts;
}

}  // namespace

// The match is case-sensitive, and "shop", "order" and "qs-receive" must match whole: "order" is a
// system label while "order 12" is not. address_book_of hides rows with such labels once their
// balance is gone.
bool is_system_label(std::string_view label) {
  return label == "shop" || label == "order" || label == "qs-receive" || label.starts_with("sell:") ||
         label.starts_with("pass:") || label.starts_with("order-test");
}

Json address_book_of(const Json& received, const Json& unspent) {
  std::map<std::string, double> rvn;
  if (unspent.is_array())
    for (const Json& u : unspent) {
      if (!u.is_object()) continue;
      auto asset = u.find("assetName");
      // An output with no assetName, or one that is not text, counts as RVN. Named assets are left
      // out so that their amounts don't mix into the coin balance.
      if (asset != u.end() && asset->is_string() && *asset != "RVN") continue;
      auto address = u.find("address");
      auto amount = u.find("amount");
      if (address == u.end() || !address->is_string() || amount == u.end() || !amount->is_number()) continue;
      // Several outputs on one address add up: 1.5 and 2 give a balance of 3.5.
      rvn[address->get<std::string>()] += amount->get<double>();
    }
  const auto balance_of = [&rvn](const std::string& a) {
    auto it = rvn.find(a);
    return it == rvn.end() ? 0.0 : it->second;
  };

  std::vector<Json> rows;
  std::set<std::string> listed;
  if (received.is_array())
    for (const Json& e : received) {
      if (!e.is_object()) continue;
      auto address = e.find("address");
      if (address == e.end() || !address->is_string() || address->get<std::string>().empty()) continue;
      const std::string addr = address->get<std::string>();
      const std::string label = entry_label(e);
      const double got = number_or_zero(e, "amount");
      const double balance = balance_of(addr);
      // An address that was never paid, has no label and holds nothing is left out. The node is
      // asked for empty addresses too, so many entries can end here.
      if (!(got > 0 || !label.empty() || balance > 0)) continue;
      // A "shop" address that received 5 and now holds 0 is hidden, but one still holding 2 is
      // shown. Neither this test nor the one above drops a positive balance, so a skipped address
      // can't come back as change in the second pass.
      if (balance <= 0 && is_system_label(label)) continue;
      Json row = Json::object();
      row["address"] = addr;
      row["label"] = label;
      row["received"] = got;
      row["balance"] = balance;
      row["used"] = got > 0;
      rows.push_back(std::move(row));
      listed.insert(addr);
    }
  // What is left holds RVN but got no row from the received list. These rows alone carry "change",
  // so a reader must expect that member to be absent elsewhere.
  for (const auto& [addr, sum] : rvn) {
    if (listed.contains(addr) || !(sum > 0)) continue;
    Json row = Json::object();
    row["address"] = addr;
    row["label"] = "";
    row["received"] = 0.0;
    row["balance"] = sum;
    row["used"] = false;
    row["change"] = true;
    rows.push_back(std::move(row));
  }
  sort_by_label_then_balance(rows);
  double total = 0;
  for (const Json& r : rows) total += r["balance"].get<double>();
  Json answer = Json::object();
  answer["rows"] = Json(std::move(rows));
  answer["total"] = total;
  // Counted from the stored array, since rows has been moved from by now.
  answer["count"] = answer["rows"].size();
  return answer;
}

Result<Json> addr_book() {
  // Zero confirmations and true ask for unconfirmed payments and for addresses that have received
  // nothing. The listunspent range also starts at 0, so fresh outputs count in both answers.
  auto received = node_rpc("listreceivedbyaddress", Json::array({0, true}));
  if (!received) return std::move(received).take_error();
  auto unspent = node_rpc("listunspent", Json::array({0, 9999999}));
  if (!unspent) return std::move(unspent).take_error();
  return address_book_of(*received, *unspent);
}

Result<Json> addr_label(std::string_view address_arg, std::string_view label_arg) {
  const std::string address(trim_unicode_ws(address_arg)), label(trim_unicode_ws(label_arg));
  if (address.empty()) return fail(std::string(kAddrEmptyText));
  auto facts = address_facts(address);
  if (!facts) return std::move(facts).take_error();
  if (!wallet::member_is_true(*facts, "ismine")) return fail(std::string(kAddrNotMineText));
  // An empty label is passed on as it is; only the address must be non-empty.
  if (auto set = node_rpc("setaccount", Json::array({address, label})); !set) return std::move(set).take_error();
  Json answer = Json::object();
  answer["address"] = address;
  answer["label"] = label;
  return answer;
}

Result<Json> addr_new(std::string_view label_arg) {
  const std::string label(trim_unicode_ws(label_arg));
  auto made = node_rpc("getnewaddress", Json::array({label}));
  if (!made) return std::move(made).take_error();
  // The reply is checked before use, so a success always carries a non-empty address.
  if (!made->is_string() || made->get<std::string>().empty()) return fail(std::string(kAddrNewFailedText));
  Json answer = Json::object();
  answer["address"] = *made;
  answer["label"] = label;
  return answer;
}

Result<Json> watch_add(std::string_view address_arg, std::string_view label_arg) {
  const std::string address(trim_unicode_ws(address_arg)), label(trim_unicode_ws(label_arg));
  if (address.empty()) return fail(std::string(kAddrEmptyText));
  auto facts = address_facts(address);
  if (!facts) return std::move(facts).take_error();
  if (wallet::member_is_true(*facts, "ismine")) return fail(std::string(kAddrAlreadyMineText));
  Json answer = Json::object();
  answer["address"] = address;
  // An address already watched is answered without importing again. Its label is not changed, so
  // the answer leaves out "label".
  if (wallet::member_is_true(*facts, "iswatchonly")) {
    answer["already"] = true;
    return answer;
  }
  // The final false asks the node not to rescan the chain, so the call returns sooner but earlier
  // transactions are not searched for.
  if (auto imported = node_rpc("importaddress", Json::array({address, label, false})); !imported)
    return std::move(imported).take_error();
  answer["label"] = label;
  answer["already"] = false;
  return answer;
}

}  // namespace qs::keystore
