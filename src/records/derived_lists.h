#pragma once
// Derived lists over typed records whose owners hand them in: the queued
// keys found in a keyed store, the asset entries that point to a file, and
// the per-name ownership flags of the wallet's assets.
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qs {

namespace derived_detail {
template <class T>
struct Optional : std::false_type {};
template <class T>
struct Optional<std::optional<T>> : std::true_type {
  using value_type = T;
};
}  // namespace derived_detail

// For each text of the queue (front to back, numbered from 0 whether found
// or not) whose entry in `map` holds a value: (its number, the value). A
// text the map lacks gives nothing; so does an entry that is an empty
// optional when the map holds optionals.
template <class Queue, class Map>
auto queued_texts_in_map(const Queue& queue, const Map& map) {
  using Mapped = typename Map::mapped_type;
  using Value = std::conditional_t<derived_detail::Optional<Mapped>::value,
                                   typename derived_detail::Optional<Mapped>::value_type, Mapped>;
  std::vector<std::pair<size_t, const Value*>> out;
  size_t position = 0;
  for (const auto& text : queue) {
    const auto found = map.find(text);
    if (found != map.end()) {
      if constexpr (derived_detail::Optional<Mapped>::value) {
        if (found->second) out.emplace_back(position, &*found->second);
      } else {
        out.emplace_back(position, &found->second);
      }
    }
    ++position;
  }
  return out;
}

// The entries whose file reference (`ipfs_hash`) is present, in order.
template <class Entry>
  requires requires(const Entry& e) { e.ipfs_hash.has_value(); }
std::vector<const Entry*> assets_with_file(const std::vector<Entry>& entries) {
  std::vector<const Entry*> out;
  for (const Entry& e : entries)
    if (e.ipfs_hash.has_value()) out.push_back(&e);
  return out;
}

// Each asset name with its `mine` flag, names in order of first appearance;
// a later entry of the same name replaces the flag.
template <class Entry>
  requires requires(const Entry& e) {
    { e.name } -> std::convertible_to<const std::string&>;
    { e.mine } -> std::convertible_to<bool>;
  }
std::vector<std::pair<std::string, bool>> asset_flag_map(const std::vector<Entry>& entries) {
  std::vector<std::pair<std::string, bool>> out;
  std::unordered_map<std::string, size_t> place;
  for (const Entry& e : entries) {
    const auto [at, fresh] = place.emplace(e.name, out.size());
    if (fresh)
      out.emplace_back(e.name, e.mine);
    else
      out[at->second].second = e.mine;
  }
  return out;
}

}  // namespace qs
