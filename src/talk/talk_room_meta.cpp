/*
 * Renames a room by publishing a kind-41 event that points at the room's creation event, then
 * counts which relays took it. The room id and the texts are checked before the key is loaded and
 * before a relay is asked. The room must turn up among the kind-40 events of the identity's own
 * public key, and the change is signed with that same key, which is what build_room_list demands
 * before it applies a rename.
 */
#include "talk/talk_room_meta.h"

#include <cctype>

#include "base/record_describe.h"
#include "base/text.h"
#include "crypto/ec.h"
#include "nostr/events.h"
#include "nostr/relay_reads.h"
#include "records/json_members.h"
#include "talk/talk_key.h"
#include "talk/talk_posts.h"

namespace qs::talk {

namespace {

constexpr std::string_view kNotCreatorText =
    "이 방을 만든 열쇠로 확인되지 않았습니다. 방 이름·설명은 방을 만든 사람만 바꿀 수 있습니다. (방을 방금 "
    "만들었다면 릴레이에 닿을 때까지 잠시 뒤 다시 해 주세요.)";

bool hex64(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

BOOST_DESCRIBE_STRUCT(RoomMetaAnswer, (), (event, sent, name, about, public_ok, public_total, local_ok))
const RecordForm<RoomMetaAnswer>& record_form(Tag<RoomMetaAnswer>) {
  static const RecordForm<RoomMetaAnswer> form = described_form<RoomMetaAnswer>("RoomMetaAnswer");
  return form;
}

bool is_local_relay(std::string_view address) {
  return address.starts_with("ws://127.0.0.1") || address.starts_with("ws://localhost");
}

Result<RoomMetaAnswer> change_room_metadata(std::string_view room, std::string_view name, std::string_view about,
                                            int64_t now) {
  // Lower-cased because the id is compared as text with the event's own id, which Nostr writes in
  // lower-case hex.
  const std::string room_id = to_lower_ascii(trim_unicode_ws(room));
  if (!hex64(room_id)) return fail("방 번호가 올바르지 않습니다.");
  // Comes before load_talk_key, which makes a key when there is none, so a refused name has no
  // such side effect.
  auto texts = check_room_texts(name, about);
  if (!texts) return std::move(texts).take_error();
  auto key = load_talk_key();
  if (!key) return std::move(key).take_error();
  auto pair = nostr::keypair_from_secret(*key);
  if (!pair) return std::move(pair).take_error();
  const std::string me = hex_encode(std::string_view(reinterpret_cast<const char*>(pair->xonly.data()), 32));
  auto mine = nostr::query_events_by_author({40}, {me}, {});
  // A failed read is reported apart from a room that was not found, since only the latter says
  // anything about who made it.
  if (!mine) return fail("릴레이에서 이 방을 확인하지 못했습니다. 잠시 뒤 다시 해 주세요: " + mine.message());
  const Json* found = nullptr;
  if (const Json* events = json_member(*mine, "events"); events && events->is_array()) {
    for (const Json& e : *events) {
      // The author filter of the query is not relied on: verified_room_creator checks kind, id and
      // signature again, and its empty result equals no key.
      if (member_text_is(e, "id", room_id) && verified_room_creator(e) == me) {
        found = &e;
        break;
      }
    }
  }
  if (!found) return fail(std::string(kNotCreatorText));
  Json found_content;
  if (const std::string* text = member_str(*found, "content"))
    if (auto parsed = json_parse(*text)) found_content = std::move(*parsed);
  // Carried over from the creation event for readers of the new content; build_room_list itself
  // takes the asset from the creation event only.
  const std::string asset = room_asset_of(*found, found_content);

  Json content = Json::object();
  content["name"] = texts->name;
  content["about"] = texts->about;
  content["picture"] = "";
  if (!asset.empty()) content["asset"] = asset;
  // Both tags are needed for the change to be seen: build_talk_room_query finds metadata by the
  // topic tag, and qualifying_meta wants an e tag with the room's id.
  auto event = nostr::sign_nostr_event(*key, 41, Json::array({event_tag(room_id, "root"), topic_tag()}),
                                       json_write(content), now);
  if (!event) return std::move(event).take_error();
  auto sent = nostr::publish_event(*event);
  if (!sent) return std::move(sent).take_error();

  RoomMetaAnswer out;
  // With the local relay and two public ones accepting and one public one refusing, this gives
  // local_ok true, public_ok 2 and public_total 3.
  for (const std::string& address : sent->ok) {
    if (is_local_relay(address)) {
      out.local_ok = true;
    } else {
      ++out.public_ok;
      ++out.public_total;
    }
  }
  for (const nostr::RelayRefusal& refusal : sent->failed)
    if (!is_local_relay(refusal.relay)) ++out.public_total;
  auto signed_event = talk_event_of(*event);
  if (!signed_event) return std::move(signed_event).take_error();
  out.event = std::move(*signed_event);
  // Moved out only now, because the counting loops above still read it.
  out.sent = std::move(*sent);
  out.name = texts->name;
  out.about = texts->about;
  return out;
}

}  // namespace qs::talk
