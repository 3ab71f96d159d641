#pragma once
// The fixed orders of lists the program holds in its own typed form.
// Every ordering is a stable sort in place; texts compare as unsigned
// bytes, a prefix first, unless a comment says otherwise.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qs {

// An asset name that ends with "!" (its last byte) is an owner token.
bool is_owner_token(std::string_view name);
// Owner tokens before every other name, then A to Z.
bool owner_token_less(std::string_view a, std::string_view b);
// RFC 8785 member order: the texts as UTF-16 code units, a prefix first.
bool canonical_key_less(std::string_view a, std::string_view b);

// Folder entries by file name (the last path component), A to Z bytewise.
void sort_rows_c(std::vector<std::filesystem::directory_entry>& entries);
void sort_rows_c(std::vector<std::filesystem::path>& paths);

// The wallet's asset records by their name after full Unicode lower-case
// mapping; names equal after lower-casing keep their input order. name_of
// gives an element's name; each name is lower-cased once.
template <class T, class NameOf>
void sort_rows_d(std::vector<T>& rows, NameOf name_of);
std::string asset_sort_key(std::string_view name);  // the lower-cased name

// One unspent output of the wallet that carries an asset.
struct AssetOutpoint {
  std::string asset;
  std::string txid;
  uint64_t vout = 0;
  double amount = 0.0;  // rides along, never compared
};
// Owner tokens first, then asset A to Z, then txid A to Z, then vout.
void sort_outpoints(std::vector<AssetOutpoint>& outpoints);

// Member names of an object written as canonical JSON text.
void sort_rows_e(std::vector<std::string>& names);

// One remembered automatic delivery: its key and the day of the mark
// (Unix seconds of 00:00 UTC).
struct Fill {
  std::string key;
  int64_t day = 0;
};
// Newest day first.
void sort_fills_by_time_desc(std::vector<Fill>& fills);
// The delivered-orders record holds at most this many entries after a mark;
// above it, it is cut back to the kept number with the newest days.
inline constexpr size_t kFillsMax = 5000;
inline constexpr size_t kFillsKept = 4000;
void trim_fills(std::vector<Fill>& fills);

// One asset with what the wallet holds of it.
struct Holding {
  std::string asset;
  int64_t total_sats = 0;
  std::vector<std::string> addresses;
  bool unconfirmed = false;
};
void sort_holdings_by_asset(std::vector<Holding>& holdings);

// One asset held at an address.
struct AddressAssetRow {
  std::string asset;
  int64_t sats = 0;
  bool unconfirmed = false;
};
// Owner tokens first, then asset A to Z.
void sort_marked_first(std::vector<AddressAssetRow>& rows);

// The mini window's feed: (position in the stored feed, entry). Latest time
// first; of equal times the later position first. time_of gives an
// entry's time in Unix seconds.
template <class T, class TimeOf>
void sort_feed_newest_first(std::vector<std::pair<uint64_t, T>>& pairs, TimeOf time_of);

// One day's opening hours in minutes from the start of the week.
struct OpeningInterval {
  int64_t start = 0;
  int64_t end = 0;
};
// Start ascending, then end ascending.
void sort_hour_intervals(std::vector<OpeningInterval>& intervals);

// Fresh quote prices before their median is taken.
void sort_prices_asc(std::vector<double>& prices);

// ------------------------------------------------------------ templates

template <class T, class NameOf>
void sort_rows_d(std::vector<T>& rows, NameOf name_of) {
  if (rows.size() < 2) return;
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) keys.emplace_back(asset_sort_key(name_of(rows[i])), i);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<T> sorted;
  sorted.reserve(rows.size());
  for (auto& k : keys) sorted.push_back(std::move(rows[k.second]));
  rows = std::move(sorted);
}

template <class T, class TimeOf>
void sort_feed_newest_first(std::vector<std::pair<uint64_t, T>>& pairs, TimeOf time_of) {
  std::stable_sort(pairs.begin(), pairs.end(), [&time_of](const auto& a, const auto& b) {
    const int64_t ta = time_of(a.second);
    const int64_t tb = time_of(b.second);
    if (ta != tb) return ta > tb;
    return a.first > b.first;
  });
}

}  // namespace qs
