/*
 * Finds out whose an address is by asking the node, and adds up what it holds when it belongs to
 * this wallet. The text is reduced to an address, checked for form, classified through the node's
 * validation, and only for an own address followed by the coin and asset lookups. A failed
 * validation call fails the whole request, while a failed lookup after it is reported inside the
 * holdings next to whatever could be read.
 */
#include "asset_rights/address_whose.h"

#include <algorithm>

#include "assets/asset_rights.h"
#include "base/amounts.h"
#include "base/record_describe.h"
#include "node_rpc/node_rpc.h"
#include "wallet/address_checks.h"

namespace qs::asset_rights {

namespace {

// Keeps text that cannot be an address from reaching the node. The cast matters: isalnum is
// undefined for a negative char, which bytes above 0x7F can be.
bool address_form(const std::string& a) {
  return !a.empty() && a.size() <= 100 &&
         std::all_of(a.begin(), a.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

const char* status_text(wallet::AddressKind::Status s) {
  using S = wallet::AddressKind::Status;
  switch (s) {
    case S::mine: return "mine";
    case S::watch: return "watch";
    case S::not_mine: return "not_mine";
    case S::invalid: break;
  }
  return "invalid";
}

// Without a detail the kind stays empty rather than becoming a word of its own.
std::optional<std::string> detail_text(wallet::AddressKind::Detail d) {
  using D = wallet::AddressKind::Detail;
  switch (d) {
    case D::receive: return "receive";
    case D::change: return "change";
    case D::hd: return "hd";
    case D::imported: return "imported";
    case D::none: break;
  }
  return std::nullopt;
}

}  // namespace

BOOST_DESCRIBE_STRUCT(AddressWhose, (), (address, status, kind, index, holdings))
const RecordForm<AddressWhose>& record_form(Tag<AddressWhose>) {
  using W = AddressWhose;
  static const RecordForm<W> form = described_form<W>("AddressWhose");
  return form;
}

// An entry of 2 with 3 confirmations and one of 1 with none give confirmed 2 and unconfirmed 1.
// Anything but an array gives two zeros.
Json address_unspent_totals(const Json& unspent, const std::string& address) {
  Amount confirmed, unconfirmed;
  if (unspent.is_array())
    for (const Json& e : unspent) {
      if (!e.is_object() || e.value("address", "") != address || !e.contains("amount")) continue;
      // An unreadable amount counts as zero, so one bad entry does not spoil the total.
      const Amount a = amount_from_json(e["amount"]).value_or(Amount());
      // A missing or non-numeric count puts the entry under unconfirmed.
      const bool conf = e.contains("confirmations") && e["confirmations"].is_number() && e["confirmations"].get<double>() >= 1;
      (conf ? confirmed : unconfirmed) = (conf ? confirmed : unconfirmed) + a;
    }
  return Json{{"confirmed", amount_json(confirmed)}, {"unconfirmed", amount_json(unconfirmed)}};
}

std::vector<std::optional<assets::OutputLookup>> lookup_asset_outpoints(const std::vector<assets::AssetOutpoint>& rows) {
  std::vector<NodeCall> calls;
  // The final true makes gettxout take the mempool into account.
  for (std::size_t i = 0; i < rows.size() && i < kWhoseOutputLimit; ++i)
    calls.push_back({"gettxout", Json::array({rows[i].txid, rows[i].vout, true})});
  std::vector<std::optional<assets::OutputLookup>> out;
  // A failed answer keeps its place as an empty entry; dropping it would shift the later lookups
  // against their rows.
  for (const NodeAnswer& a : node_rpc_join(calls))
    out.push_back(a.ok() ? assets::txout_addresses_confirmations(*a.result) : std::nullopt);
  return out;
}

Result<AddressWhose> addr_whose(const std::string& input) {
  // Starts as "invalid", so malformed text returns as a normal result and not as an error.
  AddressWhose w{assets::address_from_payment_text(input), "invalid", std::nullopt, std::nullopt, Json()};
  if (!address_form(w.address)) return w;
  auto valid = node_rpc("validateaddress", Json::array({w.address}));
  if (!valid) return std::move(valid).take_error();
  const wallet::AddressKind kind = wallet::address_ownership_kind(*valid);
  w.status = status_text(kind.status);
  w.kind = detail_text(kind.detail);
  w.index = kind.index;
  if (kind.status != wallet::AddressKind::Status::mine) return w;

  std::optional<std::string> error;
  // Keeps the first message only; later failures do not replace it.
  const auto note = [&](std::string text) {
    if (!error) error = std::move(text);
  };
  Json rvn{{"confirmed", 0.0}, {"unconfirmed", 0.0}};
  // A minimum of 0 confirmations brings in the unconfirmed outputs too.
  if (auto unspent = node_rpc("listunspent", Json::array({0, 9999999, Json::array({w.address})})); unspent)
    rvn = address_unspent_totals(*unspent, w.address);
  else
    note(unspent.message());
  Json held = Json::array();
  std::size_t checked = 0, total = 0;
  if (auto listing = node_rpc("listmyassets", Json::array({"*", true})); !listing) {
    note(listing.message());
  } else if (auto rows = assets::my_asset_outpoints(*listing); !rows) {
    note(rows.message());
  } else {
    const auto lookups = lookup_asset_outpoints(*rows);
    held = assets::address_holdings(w.address, *rows, lookups);
    checked = lookups.size();
    total = rows->size();
  }
  // With 450 rows, 200 are looked up and partial is true. If the listing failed, both counts are 0
  // and error tells why.
  w.holdings = Json{{"rvn", std::move(rvn)},   {"assets", std::move(held)}, {"partial", checked < total},
                    {"checked", checked},      {"total", total},            {"error", error ? Json(*error) : Json()}};
  return w;
}

}  // namespace qs::asset_rights
