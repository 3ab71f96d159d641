#pragma once
// Renaming a room: a kind-41 event, published only by the room's creator,
// with how far the change reached.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/record.h"
#include "base/result.h"
#include "nostr/relay_publish.h"
#include "talk/talk_rooms.h"

namespace qs::talk {

struct RoomMetaAnswer {
  TalkEvent event;
  nostr::PublishOutcome sent;
  std::string name;
  std::string about;
  int64_t public_ok = 0;     // public relays that took it
  int64_t public_total = 0;  // public relays asked
  bool local_ok = false;     // this computer's relay took it
};
const RecordForm<RoomMetaAnswer>& record_form(Tag<RoomMetaAnswer>);

// The room id (trimmed, lower-cased, 64 hex digits), the texts, then the
// creator check among the identity's own rooms, in that order.
Result<RoomMetaAnswer> change_room_metadata(std::string_view room, std::string_view name, std::string_view about,
                                            int64_t now);

// An address on this computer: "ws://127.0.0.1" or "ws://localhost".
bool is_local_relay(std::string_view address);

}  // namespace qs::talk
