#pragma once
// Checks of LAN message batches and of Nostr-style event tags, and the
// local relay's small steps over its stored events.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_fwd.h"

namespace qs {

// Every message's `kind` is one of the four LAN kinds and in `allowed`.
bool kinds_all_allowed(const std::vector<Json>& batch, const std::vector<std::string>& allowed);
// Every message's `origin` is a text equal to origin.
bool origins_all_equal(const std::vector<Json>& batch, std::string_view origin);

// Some tag is [name, non-empty text, ...].
bool has_tag(const Json& tags, std::string_view name);
// Every tag is an array of 1 to 8 texts of at most 2048 bytes.
bool tags_well_formed(const Json& tags);
// Some tag is ["d", value, ...].
bool has_d_tag(const Json& tags, std::string_view value);

// A stored event: the JSON value as it arrived, shared and never changed.
using HeldEvent = std::shared_ptr<const Json>;
inline const Json& held_event(const Json& e) { return e; }
inline const Json& held_event(const HeldEvent& e) { return *e; }

// The stored event has this kind, this pubkey and a ["d", d, ...] tag.
bool same_replaceable(const Json& stored, int64_t kind, std::string_view pubkey, std::string_view d);
// Equal `id` members (JSON equality; two missing ids are equal).
bool same_event_id(const Json& a, const Json& b);

// Drops stored events of the same kind, pubkey and d value.
template <class List>
void drop_replaced_events(List& stored, int64_t kind, std::string_view pubkey, std::string_view d) {
  std::erase_if(stored, [&](const auto& e) { return same_replaceable(held_event(e), kind, pubkey, d); });
}
// An event with the same `id` is stored.
template <class List>
bool event_id_known(const List& stored, const Json& event) {
  return std::any_of(stored.begin(), stored.end(),
                     [&](const auto& e) { return same_event_id(held_event(e), event); });
}

// Walks the two stored lists as one sequence, remembering its place.
struct StoredEventCursor {
  size_t list = 0;
  size_t index = 0;
};
// filter_matches is the relay's filter test.
template <class FilterMatches>
const Json* next_matching_event(StoredEventCursor& cursor, const std::vector<Json>& first,
                                const std::vector<Json>& second, int64_t since, const std::vector<Json>& filters,
                                FilterMatches filter_matches);

struct Subscription {
  std::string id;
  std::vector<Json> filters;
};
void remove_subscription(std::vector<Subscription>& subs, std::string_view id);

int64_t event_created_at(const Json& event);  // 0 when missing or unreadable

template <class FilterMatches>
const Json* next_matching_event(StoredEventCursor& cursor, const std::vector<Json>& first,
                                const std::vector<Json>& second, int64_t since, const std::vector<Json>& filters,
                                FilterMatches filter_matches) {
  for (; cursor.list < 2; ++cursor.list, cursor.index = 0) {
    const std::vector<Json>& list = cursor.list == 0 ? first : second;
    while (cursor.index < list.size()) {
      const Json& e = list[cursor.index++];
      if (event_created_at(e) < since) continue;
      for (const Json& f : filters)
        if (filter_matches(e, f)) return &e;
    }
  }
  return nullptr;
}

}  // namespace qs
