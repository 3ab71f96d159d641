#include "records/typed_orderings.h"

#include <unicode/utf8.h>

#include "base/text.h"

namespace qs {
namespace {

// UTF-16 code units of a UTF-8 text; an ill-formed sequence as U+FFFD.
std::u16string utf16_units(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  const auto len = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < len) {
    UChar32 c;
    U8_NEXT(s.data(), i, len, c);
    if (c < 0) c = 0xFFFD;
    if (c > 0xFFFF) {
      out.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string file_name_bytes(const std::filesystem::path& p) { return p.filename().string(); }

}  // namespace

bool is_owner_token(std::string_view name) { return !name.empty() && name.back() == '!'; }

bool owner_token_less(std::string_view a, std::string_view b) {
  const bool ma = is_owner_token(a);
  const bool mb = is_owner_token(b);
  if (ma != mb) return ma;
  return a < b;
}

bool canonical_key_less(std::string_view a, std::string_view b) { return utf16_units(a) < utf16_units(b); }

void sort_rows_c(std::vector<std::filesystem::directory_entry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return file_name_bytes(a.path()) < file_name_bytes(b.path());
  });
}

void sort_rows_c(std::vector<std::filesystem::path>& paths) {
  std::stable_sort(paths.begin(), paths.end(),
                   [](const auto& a, const auto& b) { return file_name_bytes(a) < file_name_bytes(b); });
}

std::string asset_sort_key(std::string_view name) { return to_lower_unicode(name); }

void sort_outpoints(std::vector<AssetOutpoint>& outpoints) {
  std::stable_sort(outpoints.begin(), outpoints.end(), [](const AssetOutpoint& a, const AssetOutpoint& b) {
    if (a.asset != b.asset) return owner_token_less(a.asset, b.asset);
    if (a.txid != b.txid) return a.txid < b.txid;
    return a.vout < b.vout;
  });
}

void sort_rows_e(std::vector<std::string>& names) {
  if (names.size() < 2) return;
  std::vector<std::pair<std::u16string, size_t>> keys;
  keys.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) keys.emplace_back(utf16_units(names[i]), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> sorted;
  sorted.reserve(names.size());
  for (auto& k : keys) sorted.push_back(std::move(names[k.second]));
  names = std::move(sorted);
}

void sort_fills_by_time_desc(std::vector<Fill>& fills) {
  std::stable_sort(fills.begin(), fills.end(), [](const Fill& a, const Fill& b) { return a.day > b.day; });
}

void trim_fills(std::vector<Fill>& fills) {
  if (fills.size() <= kFillsMax) return;
  sort_fills_by_time_desc(fills);
  fills.resize(kFillsKept);
}

void sort_holdings_by_asset(std::vector<Holding>& holdings) {
  std::stable_sort(holdings.begin(), holdings.end(),
                   [](const Holding& a, const Holding& b) { return a.asset < b.asset; });
}

void sort_marked_first(std::vector<AddressAssetRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const AddressAssetRow& a, const AddressAssetRow& b) {
    return owner_token_less(a.asset, b.asset);
  });
}

void sort_hour_intervals(std::vector<OpeningInterval>& intervals) {
  std::stable_sort(intervals.begin(), intervals.end(), [](const OpeningInterval& a, const OpeningInterval& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.end < b.end;
  });
}

void sort_prices_asc(std::vector<double>& prices) { std::stable_sort(prices.begin(), prices.end()); }

}  // namespace qs
