/*
 * Builds the owner's address list from two node answers and carries out the label, new-address and
 * watch requests on the node wallet. The list joins received totals with the sums of unspent RVN
 * outputs by address, filters and sorts the rows, then totals them. That joining works on plain
 * JSON without calling the node, while the requests trim their input and, where an address is
 * given, have the node validate it before anything is changed. No state is kept here between
 * calls.
 */
#include "wallet/address_book.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "node_rpc/node_rpc.h"
#include "wallet/address_checks.h"
#include "wallet/wallet_queries.h"

namespace qs::wallet {

namespace {

// A number as an amount; anything else is 0.
Amount amount_or_zero(const Json& v) {
  // A number that does not convert to an amount also ends as 0, so one bad entry does not fail the
  // whole book.
  return v.is_number() ? amount_from_rvn(v.get<double>()).value_or(Amount()) : Amount();
}

// The entry's `label`, else (only when there is no `label` member) its
// `account`; a member that is not a text reads as empty.
std::string entry_label(const Json& entry) {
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

bool is_system_label(std::string_view label) {
  // "order" is matched whole while "order-test" is a prefix: "order-test7" is a system label, but
  // "orders" is the owner's own.
  return label == "shop" || label == "order" || label == "qs-receive" || label.starts_with("sell:") ||
         label.starts_with("pass:") || label.starts_with("order-test");
}

const RecordForm<AddressRow>& record_form(Tag<AddressRow>) {
  using R = AddressRow;
  static const RecordForm<R> form{"AddressRow",
                                  {{"address", &R::address},
                                   {"label", &R::label},
                                   {"received", &R::received},
                                   {"balance", &R::balance},
                                   {"used", &R::used},
                                   {"change", &R::change, omit_absent}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(AddressBook, (), (rows, total, count))
const RecordForm<AddressBook>& record_form(Tag<AddressBook>) {
  using B = AddressBook;
  static const RecordForm<B> form = described_form<B>("AddressBook");
  return form;
}

BOOST_DESCRIBE_STRUCT(AddressLabel, (), (address, label))
const RecordForm<AddressLabel>& record_form(Tag<AddressLabel>) {
  static const RecordForm<AddressLabel> form = described_form<AddressLabel>("AddressLabel");
  return form;
}

const RecordForm<WatchAdded>& record_form(Tag<WatchAdded>) {
  using W = WatchAdded;
  static const RecordForm<W> form{
      "WatchAdded", {{"address", &W::address}, {"label", &W::label, omit_absent}, {"already", &W::already}}};
  return form;
}

AddressBook address_book_of(const Json& received, const Json& unspent) {
  std::map<std::string, Amount> rvn;
  if (unspent.is_array())
    for (const Json& u : unspent) {
      if (!u.is_object()) continue;
      auto asset = u.find("assetName");
      // Asset outputs are skipped so that their amounts are not added to RVN. An output without a
      // text "assetName" counts as RVN.
      if (asset != u.end() && asset->is_string() && *asset != "RVN") continue;
      auto address = u.find("address");
      auto amount = u.find("amount");
      if (address == u.end() || !address->is_string() || amount == u.end() || !amount->is_number()) continue;
      // Creates the sum at zero on first sight, then adds: outputs of 1.5 and 2 at one address
      // give 3.5.
      Amount& sum = rvn[address->get<std::string>()];
      sum = sum + amount_or_zero(*amount);
    }
  const auto balance_of = [&rvn](const std::string& a) {
    auto it = rvn.find(a);
    return it == rvn.end() ? Amount() : it->second;
  };

  AddressBook book;
  std::set<std::string> listed;
  if (received.is_array())
    for (const Json& e : received) {
      if (!e.is_object()) continue;
      auto address = e.find("address");
      if (address == e.end() || !address->is_string() || address->get<std::string>().empty()) continue;
      const std::string addr = address->get<std::string>();
      const std::string label = entry_label(e);
      auto got_member = e.find("amount");
      const Amount got = got_member == e.end() ? Amount() : amount_or_zero(*got_member);
      const Amount balance = balance_of(addr);
      // An address stays if it has received something, has a label or holds RVN; an unused,
      // unlabelled and empty one is left out.
      if (!(got.is_positive() || !label.empty() || balance.is_positive())) continue;
      // A system address is shown only while it holds RVN. One labelled "shop" that received 5 and
      // has spent it all is dropped, but with 1 left it stays.
      if (!balance.is_positive() && is_system_label(label)) continue;
      book.rows.push_back(
          AddressRow{.address = addr, .label = label, .received = got, .balance = balance, .used = got.is_positive()});
      listed.insert(addr);
    }
  // What remains are addresses with RVN that the received list did not give a row. The rows
  // dropped above had no positive balance, so they cannot return here as change.
  for (const auto& [addr, sum] : rvn) {
    if (listed.contains(addr) || !sum.is_positive()) continue;
    book.rows.push_back(AddressRow{.address = addr, .balance = sum, .change = true});
  }
  // Labelled rows first, then the larger balance.
  std::stable_sort(book.rows.begin(), book.rows.end(), [](const AddressRow& a, const AddressRow& b) {
    // Comparing the labels' emptiness first, and balances only when it is equal, keeps this a
    // valid strict ordering. Ties keep their earlier order because the sort is stable.
    if (a.label.empty() != b.label.empty()) return !a.label.empty();
    return a.balance > b.balance;
  });
  for (const AddressRow& r : book.rows) book.total = book.total + r.balance;
  book.count = book.rows.size();
  return book;
}

Result<AddressBook> addr_book() {
  // Zero confirmations includes unconfirmed receipts, and `true` asks for addresses that have
  // received nothing, so a labelled but unused address reaches the book. The unspent query also
  // starts at zero, which keeps received amounts and balances on the same footing.
  auto received = node_rpc("listreceivedbyaddress", Json::array({0, true}));
  if (!received) return std::move(received).take_error();
  auto unspent = node_rpc("listunspent", Json::array({0, 9999999}));
  if (!unspent) return std::move(unspent).take_error();
  return address_book_of(*received, *unspent);
}

Result<AddressLabel> addr_label(std::string_view address_arg, std::string_view label_arg) {
  const std::string address(trim_unicode_ws(address_arg)), label(trim_unicode_ws(label_arg));
  if (address.empty()) return fail(std::string(kAddrEmptyText));
  auto facts = address_facts(address);
  if (!facts) return std::move(facts).take_error();
  // Checked before the label is set, so an address that is valid but not the wallet's own leaves
  // the wallet unchanged.
  if (!wallet::member_is_true(*facts, "ismine")) return fail(std::string(kAddrNotMineText));
  if (auto set = node_rpc("setaccount", Json::array({address, label})); !set) return std::move(set).take_error();
  return AddressLabel{.address = address, .label = label};
}

Result<AddressLabel> addr_new(std::string_view label_arg) {
  const std::string label(trim_unicode_ws(label_arg));
  // Handed to the owner to give out: only an address the node vouches for
  // as this wallet's receive address on its own chain.
  auto made = node_new_address(label);
  // Only this one message is replaced by the book's own text; other failures keep their kind and
  // wording.
  if (!made && made.message() == kNoAddressText) return fail(std::string(kAddrNewFailedText));
  if (!made) return std::move(made).take_error();
  return AddressLabel{.address = std::move(*made), .label = label};
}

Result<WatchAdded> watch_add(std::string_view address_arg, std::string_view label_arg) {
  const std::string address(trim_unicode_ws(address_arg)), label(trim_unicode_ws(label_arg));
  if (address.empty()) return fail(std::string(kAddrEmptyText));
  auto facts = address_facts(address);
  if (!facts) return std::move(facts).take_error();
  if (wallet::member_is_true(*facts, "ismine")) return fail(std::string(kAddrAlreadyMineText));
  // Nothing is imported in this case: the given label is not applied, and the result leaves
  // `label` unset to show that.
  if (wallet::member_is_true(*facts, "iswatchonly")) return WatchAdded{.address = address, .already = true};
  // The final `false` turns off the rescan, so the call returns without walking the chain and
  // earlier transactions of the address are not searched for.
  if (auto imported = node_rpc("importaddress", Json::array({address, label, false})); !imported)
    return std::move(imported).take_error();
  return WatchAdded{.address = address, .label = label, .already = false};
}

}  // namespace qs::wallet
