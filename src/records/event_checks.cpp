/*
 * Answers questions about event tag arrays and matches stored events by address or id. The tag and
 * event functions reach into JSON through json_text and the member readers, so a value of an
 * unexpected kind gives false or nothing. same_replaceable rests on event_d_tag for the address.
 */
#include "records/event_checks.h"

#include <algorithm>

#include "records/json_members.h"

namespace qs {

bool has_tag(const Json& tags, std::string_view name) {
  if (!tags.is_array()) return false;
  for (const Json& t : tags) {
    // A malformed tag is passed over here, whereas tags_well_formed rejects the whole list for
    // one.
    if (!t.is_array() || t.size() < 2) continue;
    const std::string* first = json_text(&t[0]);
    const std::string* second = json_text(&t[1]);
    if (first != nullptr && *first == name && second != nullptr && !second->empty()) return true;
  }
  return false;
}

bool tags_well_formed(const Json& tags) {
  if (!tags.is_array()) return false;
  for (const Json& t : tags) {
    if (!t.is_array() || t.empty() || t.size() > 8) return false;
    for (const Json& e : t)
      if (!e.is_string() || e.get_ref<const std::string&>().size() > 2048) return false;
  }
  return true;
}

std::optional<std::string> event_d_tag(const Json& tags) {
  if (!tags.is_array()) return std::nullopt;
  for (const Json& tag : tags) {
    if (!tag.is_array() || tag.empty()) continue;
    const std::string* name = json_text(&tag[0]);
    if (name == nullptr || *name != "d") continue;
    const std::string* value = tag.size() > 1 ? json_text(&tag[1]) : nullptr;
    // The first "d" tag decides even when it has no text: [["d"],["d","x"]] gives nothing, not
    // "x".
    if (value == nullptr) return std::nullopt;
    return *value;
  }
  return std::nullopt;
}

bool same_replaceable(const Json& stored, int64_t kind, std::string_view pubkey, std::string_view d) {
  const Json* tags = json_member(stored, "tags");
  // An unreadable kind is an empty optional and equals no number. An absent "d" text becomes "",
  // so such an event matches an empty d.
  return member_i64(stored, "kind") == kind && member_text_is(stored, "pubkey", pubkey) &&
         (tags != nullptr ? event_d_tag(*tags) : std::nullopt).value_or(std::string()) == d;
}

bool same_event_id(const Json& a, const Json& b) {
  const Json* id = json_member(a, "id");
  const Json* other = json_member(b, "id");
  if (id == nullptr || other == nullptr) return id == other;
  return json_value_equals_2(*id, *other);
}

void remove_subscription(std::vector<Subscription>& subs, std::string_view id) {
  std::erase_if(subs, [id](const Subscription& s) { return s.id == id; });
}

int64_t event_created_at(const Json& event) { return member_int(event, "created_at"); }

}  // namespace qs
