#pragma once
// Talk rooms: the event forms every talk command writes and reads, the room
// list built from room creation (40) and metadata (41) events, making a
// room, the room gate (a room for an asset's holders), and reading a room's
// or the feed's posts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "nostr/relay_list.h"
#include "nostr/relay_publish.h"

namespace qs::talk {

inline constexpr std::string_view kTalkTopic = "ravencoin";
// What a room without a name is called.
inline constexpr std::string_view kUnnamedRoom = "이름 없는 방";
// ["t", "ravencoin"], on every room, metadata, post and reply event.
Json topic_tag();
// ["e", id, "", marker]
Json event_tag(const std::string& id, std::string_view marker);
// The wall clock in whole seconds, 0 before 1970.
int64_t talk_now();

// A signed event as the program signs it.
struct TalkEvent {
  std::string id;
  std::string pubkey;
  int64_t created_at = 0;
  int64_t kind = 0;
  Json tags;
  std::string content;
  std::string sig;
};
const RecordForm<TalkEvent>& record_form(Tag<TalkEvent>);
Result<TalkEvent> talk_event_of(const Json& signed_event);

// Signs with the talk key (made first when there is none), now.
Result<Json> sign_talk_event(int64_t kind, Json tags, std::string content);
// Signs and publishes to every relay; the signed event and the relays'
// verdicts.
struct Published {
  Json event;
  nostr::PublishOutcome sent;
};
Result<Published> sign_and_publish(int64_t kind, Json tags, std::string content);
// The same, answered once the shop's own relay took it; the public relays
// still being sent it.
struct PublishedAtShop {
  Json event;
  nostr::PublishOutcome sent;
  uint32_t outside = 0;
};
Result<PublishedAtShop> sign_and_publish_at_shop(int64_t kind, Json tags, std::string content);

// One entry of the room list.
struct RoomEntry {
  std::string id;
  std::string name;
  std::string about;
  std::string asset;
  Json created_at;  // the creation event's, unchanged (null when missing)
  std::string pubkey;  // the creator when the creation event verifies, else ""
  std::optional<int64_t> meta_at;  // the metadata event applied
};
const RecordForm<RoomEntry>& record_form(Tag<RoomEntry>);

// The creation event's pubkey when it is a kind-40 event whose id and
// signature hold.
std::optional<std::string> verified_room_creator(const Json& event);
// The first "asset" tag's text, else the content's `asset` text, else "".
std::string room_asset_of(const Json& event, const Json& content);

// A metadata change's trimmed name and description, or the first refusal.
struct RoomTexts {
  std::string name;
  std::string about;
};
Result<RoomTexts> check_room_texts(std::string_view name, std::string_view about);

// One entry per distinct creation event in their order; the creator's
// newest qualifying metadata event (not later than now + 600 s) applied.
std::vector<RoomEntry> build_room_list(const std::vector<Json>& rooms, const std::vector<Json>& metas, int64_t now);

// The 50 newest room creation events of the relays (or of the shop's own).
Result<std::vector<Json>> read_recent_rooms(nostr::Reach reach = nostr::Reach::every);
// Rooms and their metadata, read at the same time.
Result<std::vector<RoomEntry>> build_talk_room_query(nostr::Reach reach = nostr::Reach::every);

// The room gate: the asset of a room among the 50 newest, the shop's relay
// asked first and the others only when it does not hold the room (nothing
// when the room is not found, names none, or the relays cannot be read), and
// whether the wallet holds an asset (with the node's text when it could
// not be asked).
std::optional<std::string> talk_room_asset(const std::string& room);
struct Holding {
  bool held = false;
  std::optional<std::string> node_error;
};
Holding wallet_holds_asset(const std::string& asset);

Result<TalkEvent> talk_make_room(std::string_view name, std::string_view about, std::optional<std::string> asset);

// A room's posts (kind 42) or the feed's (kind 1 with the topic tag), each
// id once, newest first.
Result<std::vector<Json>> talk_read(const std::optional<std::string>& room, std::optional<int64_t> limit,
                                    nostr::Reach reach = nostr::Reach::every);

}  // namespace qs::talk
