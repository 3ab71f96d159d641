/*
 * Signs and publishes talk events, and turns what relays return into a room list and lists of
 * posts. Writing passes through sign_talk_event, which loads the key and stamps the time, and then
 * through one of two publish calls. For the list, build_room_list joins creation events with the
 * renames that qualifying_meta lets through. A room's asset is taken from its creation event
 * alone, so a rename can't change the gate that talk_room_asset answers for.
 */
#include "talk/talk_rooms.h"

#include <algorithm>
#include <set>
#include <utility>

#include "base/clock.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "base/text_filters.h"
#include "node_rpc/node_rpc.h"
#include "nostr/events.h"
#include "nostr/relay_publish.h"
#include "nostr/relay_reads.h"
#include "records/json_members.h"
#include "records/orderings.h"
#include "runtime/spawn_value.h"
#include "talk/talk_key.h"

namespace qs::talk {

namespace {

constexpr int64_t kRoomKind = 40;
constexpr int64_t kRoomMetaKind = 41;
constexpr int64_t kRoomPostKind = 42;
constexpr int64_t kFeedPostKind = 1;
constexpr int64_t kNewestRooms = 50;
constexpr int64_t kRoomMetaRead = 200;
constexpr int64_t kMetaAheadSecs = 600;

// Gives null when the content is missing or does not parse; JSON that is not an object is returned
// as it is.
Json content_value(const Json& event) {
  const std::string* text = member_str(event, "content");
  if (!text) return Json();
  auto parsed = json_parse(*text);
  return parsed ? std::move(*parsed) : Json();
}

// Position and marker of the tag don't matter. Malformed tags are passed over, so one of them
// doesn't hide a good one behind it.
bool has_e_tag_for(const Json& event, const std::string& id) {
  const Json* tags = json_member(event, "tags");
  if (!tags || !tags->is_array()) return false;
  for (const Json& tag : *tags) {
    if (!tag.is_array() || tag.size() < 2 || !tag[0].is_string() || tag[0] != "e") continue;
    if (tag[1].is_string() && tag[1].get_ref<const std::string&>() == id) return true;
  }
  return false;
}

// Whether a metadata event may rename the room of `creator`.
bool qualifying_meta(const Json& meta, const std::string& room, const std::string& creator, int64_t now) {
  const auto at = member_i64(meta, "created_at");
  // Leaves room for clocks that run ahead: with now at 1000, an event of 1600 passes and one of
  // 1601 does not. Without a bound, an event dated far ahead would outrank later renames.
  if (!at || *at > now + kMetaAheadSecs) return false;
  if (member_i64(meta, "kind") != kRoomMetaKind) return false;
  if (!member_text_is(meta, "pubkey", creator)) return false;
  if (!has_e_tag_for(meta, room)) return false;
  const std::string* content = member_str(meta, "content");
  if (!content) return false;
  auto parsed = json_parse(*content);
  // Unreadable content disqualifies the event here, before the newest is picked, so it can't push
  // aside an older rename that is readable.
  if (!parsed || !parsed->is_object()) return false;
  return nostr::event_from_json(meta);
}

std::string cleaned(const std::string& text, size_t limit) {
  // Marks go first, so that spaces hidden behind them at either end are reached by the trim; the
  // cut comes last and counts only what is left.
  const std::string stripped = strip_invisible_marks(text);
  return std::string(utf8_prefix(trim_unicode_ws(stripped), limit));
}

}  // namespace

Json topic_tag() { return Json::array({"t", std::string(kTalkTopic)}); }

// The marker sits in the fourth place, where reply_parent looks for it; the empty third place is
// the relay hint.
Json event_tag(const std::string& id, std::string_view marker) {
  return Json::array({"e", id, "", std::string(marker)});
}

// The clamp keeps a clock set before 1970 from putting a negative time into a signed event.
int64_t talk_now() { return std::max<int64_t>(0, now_unix()); }

BOOST_DESCRIBE_STRUCT(TalkEvent, (), (id, pubkey, created_at, kind, tags, content, sig))
const RecordForm<TalkEvent>& record_form(Tag<TalkEvent>) {
  static const RecordForm<TalkEvent> form = described_form<TalkEvent>("TalkEvent");
  return form;
}

Result<TalkEvent> talk_event_of(const Json& signed_event) { return read_record_value(record_form(Tag<TalkEvent>{}), signed_event); }

Result<Json> sign_talk_event(int64_t kind, Json tags, std::string content) {
  auto key = load_talk_key();
  if (!key) return std::move(key).take_error();
  return nostr::sign_nostr_event(*key, kind, std::move(tags), std::move(content), talk_now());
}

// Nothing is sent when signing fails. The result holds the very event the relays were given, so
// its id can be used for later replies or deletion.
Result<Published> sign_and_publish(int64_t kind, Json tags, std::string content) {
  auto event = sign_talk_event(kind, std::move(tags), std::move(content));
  if (!event) return std::move(event).take_error();
  auto sent = nostr::publish_event(*event);
  if (!sent) return std::move(sent).take_error();
  return Published{std::move(*event), std::move(*sent)};
}

// Differs from sign_and_publish in the publish call alone; `outside` is passed on as that call
// reported it.
Result<PublishedAtShop> sign_and_publish_at_shop(int64_t kind, Json tags, std::string content) {
  auto event = sign_talk_event(kind, std::move(tags), std::move(content));
  if (!event) return std::move(event).take_error();
  auto sent = nostr::publish_event_shop_first(*event);
  if (!sent) return std::move(sent).take_error();
  return PublishedAtShop{std::move(*event), std::move(sent->sent), sent->outside};
}

BOOST_DESCRIBE_STRUCT(RoomEntry, (), (id, name, about, asset, created_at, pubkey, meta_at))
const RecordForm<RoomEntry>& record_form(Tag<RoomEntry>) {
  static const RecordForm<RoomEntry> form = described_form<RoomEntry>("RoomEntry");
  return form;
}

std::optional<std::string> verified_room_creator(const Json& event) {
  const Json* kind = json_member(event, "kind");
  // The integer test refuses a kind written as 40.0, whatever number it would convert to.
  if (!kind || !kind->is_number_integer() || member_i64(event, "kind") != kRoomKind) return std::nullopt;
  const std::string* pubkey = member_str(event, "pubkey");
  if (!pubkey || !nostr::event_from_json(event)) return std::nullopt;
  return *pubkey;
}

// A tag wins even when its text is empty: ["asset", ""] gives "" although the content may name an
// asset.
std::string room_asset_of(const Json& event, const Json& content) {
  if (const Json* tags = json_member(event, "tags"); tags && tags->is_array()) {
    for (const Json& tag : *tags) {
      if (tag.is_array() && tag.size() >= 2 && tag[0].is_string() && tag[0] == "asset" && tag[1].is_string())
        return tag[1].get<std::string>();
    }
  }
  if (const std::string* asset = member_str(content, "asset")) return *asset;
  return "";
}

// Refuses where `cleaned` would silently repair, because here the person typing can still correct
// the text. An empty description is allowed, an empty name is not.
Result<RoomTexts> check_room_texts(std::string_view name, std::string_view about) {
  RoomTexts out{std::string(trim_unicode_ws(name)), std::string(trim_unicode_ws(about))};
  if (out.name.empty()) return fail("방 이름이 필요합니다. 빈 이름으로는 바꿀 수 없습니다.");
  if (has_invisible_mark(out.name))
    return fail("방 이름에 쓸 수 없는 글자(줄바꿈·제어 문자·숨은 방향 문자)가 들어 있습니다.");
  if (has_invisible_mark(out.about))
    return fail("한 줄 설명에 쓸 수 없는 글자(줄바꿈·제어 문자·숨은 방향 문자)가 들어 있습니다.");
  // Counts characters, not bytes: 40 Korean syllables take 120 bytes in UTF-8 and still pass.
  if (const size_t n = utf8_length(out.name); n > 40)
    return fail("방 이름이 너무 깁니다(" + std::to_string(n) + "자). 40자 아래로 줄여 주세요.");
  if (const size_t n = utf8_length(out.about); n > 80)
    return fail("한 줄 설명이 너무 깁니다(" + std::to_string(n) + "자). 80자 아래로 줄여 주세요.");
  return out;
}

std::vector<RoomEntry> build_room_list(const std::vector<Json>& rooms, const std::vector<Json>& metas, int64_t now) {
  std::vector<RoomEntry> out;
  std::set<std::string> seen;
  for (const Json& room : rooms) {
    const std::string* id = member_str(room, "id");
    // The first event with an id wins, and a room without an id can't be listed. The order of
    // `rooms` carries over to the result.
    if (!id || !seen.insert(*id).second) continue;
    const Json content = content_value(room);
    RoomEntry e;
    e.id = *id;
    const std::string* name = member_str(content, "name");
    e.name = name ? *name : std::string(kUnnamedRoom);
    const std::string* about = member_str(content, "about");
    e.about = about ? *about : "";
    e.asset = room_asset_of(room, content);
    const Json* created = json_member(room, "created_at");
    e.created_at = created ? *created : Json();
    // A room whose creation event does not verify stays in the list, but with no creator there is
    // nobody whose metadata could apply to it.
    e.pubkey = verified_room_creator(room).value_or("");
    if (!e.pubkey.empty()) {
      const Json* best = nullptr;
      int64_t best_at = 0;
      for (const Json& meta : metas) {
        if (!qualifying_meta(meta, e.id, e.pubkey, now)) continue;
        const int64_t at = *member_i64(meta, "created_at");
        if (best) {
          if (at < best_at) continue;
          // In the same second the greater id wins: of "0a" and "0b" it is "0b", whichever came
          // first, so the result doesn't hang on the order in which relays answered.
          if (at == best_at && *member_str(meta, "id") < *member_str(*best, "id")) continue;
        }
        best = &meta;
        best_at = at;
      }
      if (best) {
        const Json meta_content = content_value(*best);
        if (const std::string* n = member_str(meta_content, "name")) {
          std::string renamed = cleaned(*n, 40);
          // A name that cleans down to nothing leaves the creation name standing, whereas an empty
          // description below does replace the old one.
          if (!renamed.empty()) e.name = std::move(renamed);
        }
        if (const std::string* a = member_str(meta_content, "about")) e.about = cleaned(*a, 80);
        // Set once an event qualified, even if its content had neither a name nor a description to
        // apply.
        e.meta_at = best_at;
      }
    }
    out.push_back(std::move(e));
  }
  return out;
}

Result<std::vector<Json>> read_recent_rooms(nostr::Reach reach) {
  return nostr::read_room_events({kRoomKind}, "t", {std::string(kTalkTopic)}, kNewestRooms, reach);
}

Result<std::vector<RoomEntry>> build_talk_room_query(nostr::Reach reach) {
  // The read beside owns what it fills: a failure here leaves it running.
  auto metas_read = rt_spawn_value([reach] {
    return nostr::read_room_events({kRoomMetaKind}, "t", {std::string(kTalkTopic)}, kRoomMetaRead, reach);
  });
  // Runs here while the metadata is being read beside it, so the wait is about that of the slower
  // read, not of both added up.
  auto rooms = read_recent_rooms(reach);
  Result<std::vector<Json>> metas = metas_read.get();
  if (!rooms) return std::move(rooms).take_error();
  // Failed metadata is not an error: the rooms are then listed under their creation names.
  return build_room_list(*rooms, metas ? *metas : std::vector<Json>{}, talk_now());
}

std::optional<std::string> talk_room_asset(const std::string& room) {
  // A room's creation event is signed: the shop's relay holding it is
  // enough, and it answers without waiting on the internet.
  for (const nostr::Reach reach : {nostr::Reach::shop, nostr::Reach::every}) {
    auto rooms = nostr::read_room_events({kRoomKind}, "t", {std::string(kTalkTopic)}, kNewestRooms, reach);
    if (!rooms) continue;
    // No metadata is needed, as the asset comes from the creation event.
    for (const RoomEntry& e : build_room_list(*rooms, {}, talk_now())) {
      if (e.id != room) continue;
      // A room that was found without an asset settles the question; the wider read is skipped.
      if (e.asset.empty()) return std::nullopt;
      return e.asset;
    }
  }
  return std::nullopt;
}

// `held` is false as well when the node could not be asked, so callers must look at node_error
// before they take it as a no. An answer that is not an object counts as holding nothing.
Holding wallet_holds_asset(const std::string& asset) {
  auto answer = node_rpc("listmyassets", Json::array({asset}));
  if (!answer) return {false, answer.message()};
  Holding h;
  if (answer->is_object()) {
    for (const auto& [name, amount] : answer->items()) {
      if (amount.is_number() && amount.get<double>() > 0) h.held = true;
    }
  }
  return h;
}

Result<TalkEvent> talk_make_room(std::string_view name, std::string_view about, std::optional<std::string> asset) {
  const std::string room_name(trim_unicode_ws(name));
  if (room_name.empty()) return fail("방 이름이 필요합니다.");
  std::string room_asset = asset ? to_upper_unicode(trim_unicode_ws(*asset)) : "";
  if (!room_asset.empty()) {
    const Holding h = wallet_holds_asset(room_asset);
    // Only a clear no from the node stops the room; when the node can't be asked, the room is made
    // anyway.
    if (!h.node_error && !h.held)
      return fail(room_asset + " 을(를) 갖고 계시지 않습니다. 자기가 못 들어가는 방이 됩니다.");
  }
  Json content = Json::object();
  content["name"] = room_name;
  content["about"] = std::string(trim_unicode_ws(about));
  // Written in both places room_asset_of reads. A room for everyone has "" here and no asset tag.
  content["asset"] = room_asset;
  Json tags = Json::array({topic_tag()});
  if (!room_asset.empty()) tags.push_back(Json::array({"asset", room_asset}));
  auto published = sign_and_publish(kRoomKind, std::move(tags), json_write(content));
  if (!published) return std::move(published).take_error();
  return talk_event_of(published->event);
}

// No room means the feed, but a room given as empty text yields an empty list instead of falling
// back to the feed.
Result<std::vector<Json>> talk_read(const std::optional<std::string>& room, std::optional<int64_t> limit,
                                    nostr::Reach reach) {
  if (room && room->empty()) return std::vector<Json>{};
  // No limit gives 60, 0 gives 1 and 500 gives 200.
  const int64_t asked = !limit ? 60 : std::clamp<int64_t>(*limit, 1, 200);
  auto events = room ? nostr::read_room_events({kRoomPostKind}, "e", {*room}, asked, reach)
                     : nostr::read_room_events({kFeedPostKind}, "t", {std::string(kTalkTopic)}, asked, reach);
  if (!events) return std::move(events).take_error();
  std::vector<Json> kept;
  std::set<std::string> seen;
  for (Json& e : *events) {
    const std::string* id = member_str(e, "id");
    // The set keeps its own copy of the id, which is why the event that `id` points into can be
    // moved away below.
    if (!id || !seen.insert(*id).second) continue;
    kept.push_back(std::move(e));
  }
  sort_by_created_at(kept);
  return kept;
}

}  // namespace qs::talk
