#pragma once
// The fan club's rooms: the talk rooms gated by the shop's assets, shown per
// asset, and one announcement posted into the rooms of the assets chosen.
// It lives with the talk rooms because it reads their list, the owner's talk
// identity and posts through them; the name checks and fixed texts it
// shares with the holder count come from the members' fan club.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "members/fan_club.h"

namespace qs::talk {

// A room gated by an asset, cut to four members copied as the room list
// gave them (null where the room lacks one).
struct FanRoom {
  Json id, name, about, created_at;
};
const RecordForm<FanRoom>& record_form(Tag<FanRoom>);

// The rooms of one asset (their `asset` text, trimmed and fully upper-cased,
// equals the name as given), in the list's order, as four-member objects.
std::vector<Json> fan_room_records(const std::vector<Json>& rooms, std::string_view asset);

struct FanAssetGroup {
  std::string asset;
  bool i_issued = false;
  std::vector<FanRoom> rooms;  // newest first
  int64_t room_count = 0;
  bool need_room = false;
};
const RecordForm<FanAssetGroup>& record_form(Tag<FanAssetGroup>);

FanAssetGroup build_fan_asset_group(const std::string& asset, const std::vector<Json>& rooms,
                                    const std::set<std::string>& issued);
// One group per asset name (trimmed, upper-cased, byte order, once); an
// owner token marks its asset as issued here and makes no group.
std::vector<FanAssetGroup> group_assets_with_rooms(const std::vector<std::string>& names,
                                                   const std::vector<Json>& rooms);
std::string fan_rooms_say(size_t assets, size_t with_room);

struct FanRoomsAnswer {
  bool ok = true;
  std::vector<FanAssetGroup> groups;
  int64_t with_room = 0;
  std::optional<std::string> assets_why, rooms_why;
  std::string say;
  members::FanRoomLimits limits;
};
const RecordForm<FanRoomsAnswer>& record_form(Tag<FanRoomsAnswer>);

// What the fan club asks of the talk rooms: the room list (any JSON; an
// array is the rooms), the owner's identity, and one post into a room
// answering the published event's `id` (null when it has none).
struct FanTalkOps {
  std::function<Result<Json>()> room_list;
  std::function<Status()> identity;
  std::function<Result<Json>(const std::string& text, const std::string& room)> post;
};
// The talk rooms' own routines.
FanTalkOps talk_fan_ops();

// Reads the wallet's assets from the node, then the rooms; never fails.
FanRoomsAnswer fan_rooms(const FanTalkOps& ops);

inline constexpr size_t kMaxAnnouncementBytes = 8000;
inline constexpr size_t kMaxAnnounceRooms = 20;

struct FanSentRoom {
  std::string asset, room, room_name;
  Json event;
};
const RecordForm<FanSentRoom>& record_form(Tag<FanSentRoom>);
// An asset name the name check refused: the entry as given.
struct FanRefusedAsset {
  std::string asset;
  std::optional<std::string> room;  // always null
  std::string why;
};
const RecordForm<FanRefusedAsset>& record_form(Tag<FanRefusedAsset>);
// An asset without a room, a room past the limit, or a failed post.
struct FanMissedRoom {
  std::string asset;
  std::optional<std::string> room, room_name;
  std::string why;
};
const RecordForm<FanMissedRoom>& record_form(Tag<FanMissedRoom>);
using FanFailedRoom = std::variant<FanRefusedAsset, FanMissedRoom>;

struct FanAnnounceAnswer {
  std::vector<FanSentRoom> sent;
  std::vector<FanFailedRoom> failed;
  int64_t sent_count = 0, failed_count = 0;
  std::string say;
  std::optional<std::string> caveat;
  members::FanRoomLimits limits;
};
const RecordForm<FanAnnounceAnswer>& record_form(Tag<FanAnnounceAnswer>);

// Posts the text (and link) into every room of the chosen assets, at most
// 20 at once; answers room by room where it went and why not.
Result<FanAnnounceAnswer> announce_to_fan_rooms(const std::vector<std::string>& assets, std::string_view text,
                                                const std::optional<std::string>& link, const FanTalkOps& ops);

}  // namespace qs::talk
