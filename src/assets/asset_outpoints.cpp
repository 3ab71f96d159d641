/*
 * Turns the node's asset listing into sorted rows, one per output, and adds up what a single
 * address holds from those rows and their look-ups. The look-ups are matched to the rows by index
 * alone, so they must be made from the rows in the order returned here and neither list may be
 * re-sorted in between. Damaged entries are skipped one by one, and only a listing that is no
 * object fails as a whole. The pasted-text reader stands apart and touches no wallet data.
 */
#include "assets/asset_outpoints.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "base/text.h"

namespace qs::assets {

namespace {

// Any name ending in '!' sorts before any name without it, so "ZED!" precedes "ABC"; within a
// group the order is by bytes.
bool owner_first_less(std::string_view a, std::string_view b) {
  const bool oa = a.ends_with('!'), ob = b.ends_with('!');
  if (oa != ob) return oa;
  return a < b;
}

// A number as the node wrote it, to whole satoshi (half away from zero);
// anything else, or a quantity past the supply cap, counts as nothing.
Amount amount_or_zero(const Json& v) {
  if (!v.is_number()) return Amount();
  return amount_from_json(v).value_or(Amount());
}

constexpr std::string_view kPasteMarks = "\"'()<>`";

// Strips white space and the paste marks from both ends.
std::string_view strip_paste(std::string_view s) {
  // Marks and white space can be nested, so passes repeat until one removes nothing: "( abc )"
  // loses its brackets in the first pass and the inner spaces in the second.
  for (;;) {
    std::string_view before = s;
    s = trim_unicode_ws(s);
    while (!s.empty() && kPasteMarks.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
    while (!s.empty() && kPasteMarks.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    if (s.size() == before.size()) return s;
  }
}

}  // namespace

Result<std::vector<AssetOutpoint>> my_asset_outpoints(const Json& listing) {
  if (!listing.is_object()) return fail(std::string(kAssetListUnreadableText));
  std::vector<AssetOutpoint> rows;
  for (const auto& [name, entry] : listing.items()) {
    if (!entry.is_object()) continue;
    auto outs = entry.find("outpoints");
    if (outs == entry.end() || !outs->is_array()) continue;
    for (const auto& o : *outs) {
      if (!o.is_object()) continue;
      auto txid = o.find("txid");
      auto vout = o.find("vout");
      if (txid == o.end() || !txid->is_string() || vout == o.end()) continue;
      std::uint64_t n = 0;
      // A non-negative index may be stored as signed or unsigned, so both are read; a negative or
      // fractional number drops the output.
      if (vout->is_number_unsigned())
        n = vout->get<std::uint64_t>();
      else if (vout->is_number_integer() && vout->get<std::int64_t>() >= 0)
        n = static_cast<std::uint64_t>(vout->get<std::int64_t>());
      else
        continue;
      Amount amount;
      // A missing or unreadable amount keeps the row with an amount of nothing, because the output
      // itself still exists.
      if (auto a = o.find("amount"); a != o.end()) amount = amount_or_zero(*a);
      rows.push_back(AssetOutpoint{name, txid->get<std::string>(), n, amount});
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const AssetOutpoint& a, const AssetOutpoint& b) {
    if (a.asset != b.asset) return owner_first_less(a.asset, b.asset);
    if (a.txid != b.txid) return a.txid < b.txid;
    return a.vout < b.vout;
  });
  return rows;
}

Json address_holdings(std::string_view address, const std::vector<AssetOutpoint>& rows,
                      const std::vector<std::optional<OutputLookup>>& lookups) {
  struct Total {
    Amount sum;
    bool unconfirmed = false;
  };
  std::map<std::string, Total> totals;
  const std::size_t n = std::min(rows.size(), lookups.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& look = lookups[i];
    // An output that names several addresses counts in full for each of them.
    if (!look || std::find(look->addresses.begin(), look->addresses.end(), address) == look->addresses.end())
      continue;
    Total& t = totals[rows[i].asset];
    t.sum = t.sum + rows[i].amount;  // stops at the 64-bit limits
    // One unconfirmed output marks the whole total: 5 confirmed and 3 unconfirmed give 8 with the
    // flag set.
    if (look->confirmations <= 0) t.unconfirmed = true;
  }
  std::vector<std::pair<std::string, Total>> sorted(totals.begin(), totals.end());
  // The assets themselves first, then the owner tokens, each by name.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    const bool oa = a.first.ends_with('!'), ob = b.first.ends_with('!');
    // When just one of the two is an owner token, a goes first exactly if b is that token, the
    // reverse of the row order above.
    return oa != ob ? ob : a.first < b.first;
  });
  Json out = Json::array();
  for (const auto& [name, t] : sorted) {
    Json h = Json::object();
    h["owner"] = name.ends_with('!');
    h["name"] = name;
    h["amount"] = amount_json(t.sum);
    h["unconfirmed"] = t.unconfirmed;
    out.push_back(std::move(h));
  }
  return out;
}

std::string address_from_payment_text(std::string_view text) {
  std::string_view s = strip_paste(text);
  // "raven:" is the chain's payment scheme; "dorod:" is what this
  // program's own links carried before, still read from older prints.
  if (s.size() >= 6 && (iequals_ascii(s.substr(0, 6), "raven:") || iequals_ascii(s.substr(0, 6), "dorod:"))) {
    s.remove_prefix(6);
    while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  }
  s = s.substr(0, std::min(s.find_first_of("?&#"), s.size()));
  return std::string(strip_paste(s));
}

}  // namespace qs::assets
