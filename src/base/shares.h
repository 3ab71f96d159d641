#pragma once
// Places a few clients share (connections, slots): which client holds the
// most of them, the one that gives a place up to a client holding none.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qs {

// The client holding the most of the places `counts` picks (each named by
// `client_of`), with how many it holds; of two holding as many, the one
// whose name sorts first. Nothing when none is picked.
template <class Places, class ClientOf, class Counts>
std::optional<std::pair<std::string, size_t>> client_holding_most(const Places& places, ClientOf client_of,
                                                                  Counts counts) {
  std::map<std::string_view, size_t> held;
  for (const auto& place : places)
    if (counts(place)) ++held[client_of(place)];
  auto most = held.end();
  for (auto it = held.begin(); it != held.end(); ++it)
    if (most == held.end() || it->second > most->second) most = it;
  if (most == held.end()) return std::nullopt;
  return std::pair{std::string(most->first), most->second};
}

}  // namespace qs
