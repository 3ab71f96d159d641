#pragma once
// Short lists taken from longer ones: texts of arrays, one member of each
// record, records passing a fixed test, asset names by naming rule, and
// lookups. Each walks its input once in order and keeps input order and
// duplicates; an element lacking the member, or holding another kind, is
// skipped without error.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <type_traits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace qs {

// ---- members of JSON lists
std::vector<std::string> json_array_strings(const std::vector<Json>& members);
// The other way: a JSON array of copies, in the same order.
Json json_array_of_strings(const std::vector<std::string>& texts);
Json json_array_of_values(const std::vector<Json>& values);
Json json_array_of_i64s(const std::vector<int64_t>& numbers);
// Views of each record's text member `key`.
std::vector<std::string_view> member_texts(const std::vector<Json>& records, std::string_view key);
// `asset` of each pass whose `redacted` is true.
std::vector<std::string> redacted_pass_assets(const std::vector<Json>& passes);
// asset, U+0001, cid for records with both texts.
std::vector<std::string> asset_cid_keys(const std::vector<Json>& records);
// `id`, or `name` only when there is no `id` at all.
std::vector<std::string> model_ids(const std::vector<Json>& models);
// The first 80 characters of each text among the first `limit` members.
std::vector<Json> clipped_string_members(const std::vector<Json>& members, size_t limit);
// Finite, non-negative `attack_hourly_cost` values.
std::vector<double> attack_hourly_costs(const std::vector<Json>& entries);
// The marked candidates named by position in `unsure`.
template <class C>
std::vector<C> unsure_candidates(const std::vector<Json>& unsure, const std::vector<std::pair<bool, C>>& candidates);
// Texts of the first list equal to no text of the second.
std::vector<std::string_view> names_not_listed(const std::vector<std::string>& names,
                                               const std::vector<std::string>& listed);

// ---- asset names: the member names of a node reply keyed by asset name
std::vector<std::string> owner_token_roots(const Json& by_asset);
std::vector<std::string> owner_token_names(const Json& by_asset);

// ---- lookups and derived lists
const Json* find_by_code(const std::vector<Json>& records, std::string_view code);
void record_ids(const std::vector<Json>& records, std::vector<std::string>& ids);
void stale_create_job_ids(const std::vector<Json>& entries, int64_t now, std::vector<std::string>& ids);
// {"status":"awaiting_payment","at":quoted_at or null} per quote.
std::vector<Json> awaiting_payment_items(const Json& orders);
bool text_in_lists(std::string_view text, const std::vector<std::string>& first,
                   const std::vector<std::string>& second);
std::vector<std::string> relay_texts(const std::vector<Json>& values);
// The first `limit` texts, those of 13 bytes or more as head4 + "…" + tail4.
std::vector<std::string> shortened_texts(const std::vector<std::string>& texts, size_t limit);

// ---- collection filter steps
// (asset, CID) from "asset\x01Qm..." entries among the first `limit`.
std::vector<std::pair<std::string, std::string>> listed_cid_pairs(const std::vector<std::string>& entries,
                                                                  size_t limit);
// Unsigned 32-bit numbers between the "-" of a date text.
std::vector<uint32_t> date_number_pieces(std::string_view text);

template <class C>
std::vector<C> unsure_candidates(const std::vector<Json>& unsure, const std::vector<std::pair<bool, C>>& candidates) {
  std::vector<C> out;
  for (const Json& m : unsure) {
    if (!m.is_number_integer() || (!m.is_number_unsigned() && m.get<int64_t>() < 0)) continue;
    const uint64_t pos = m.get<uint64_t>();
    if (pos < candidates.size() && candidates[pos].first) out.push_back(candidates[pos].second);
  }
  return out;
}

}  // namespace qs

namespace qs {

// One file of the voice pack: key, path below the voice folder, size.
struct VoicePackFile {
  std::string_view key;
  std::string_view path;
  uint64_t size = 0;
};
inline constexpr VoicePackFile kVoicePackFiles[] = {
    {"dp", "onnx/duration_predictor.onnx", 3'700'147},
    {"enc", "onnx/text_encoder.onnx", 36'416'150},
    {"vec", "onnx/vector_estimator.onnx", 256'534'781},
    {"voc", "onnx/vocoder.onnx", 101'424'195},
    {"cfg", "onnx/tts.json", 8'253},
    {"indexer", "onnx/unicode_indexer.json", 277'676},
    {"style", "voice_styles/F1.json", 292'046},
    {"license", "LICENSE", 15'007},
};
// Keys of the rows whose file is not a regular file of exactly its size
// (links followed; an unreadable path counts as missing).
std::vector<std::string> missing_pack_files(const std::filesystem::path& folder,
                                            std::span<const VoicePackFile> table = kVoicePackFiles);

// Entries of the first table whose key the second does not hold, each
// handed to map_entry (which may drop it by giving nothing).
template <class A, class B, class MapEntry>
auto keys_absent_from(const A& first, const B& second, MapEntry map_entry) {
  using R = typename std::invoke_result_t<MapEntry, const typename A::value_type&>::value_type;
  std::vector<R> out;
  for (const auto& entry : first)
    if (second.find(entry.first) == second.end())
      if (auto mapped = map_entry(entry)) out.push_back(std::move(*mapped));
  return out;
}

// Appends (text, value) for every text equal to no exclusion.
template <class V>
void append_new_texts(std::vector<std::string> texts, const std::vector<std::string>& exclusions, const V& value,
                      std::vector<std::pair<std::string, V>>& out) {
  for (std::string& t : texts)
    if (std::find(exclusions.begin(), exclusions.end(), t) == exclusions.end()) out.emplace_back(std::move(t), value);
}

}  // namespace qs
