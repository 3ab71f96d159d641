#include "talk/fan_rooms.h"

#include <algorithm>
#include <future>

#include "assets/asset_texts.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "node_rpc/node_rpc.h"
#include "records/json_members.h"
#include "records/orderings.h"
#include "runtime/spawn_value.h"
#include "talk/talk_key.h"
#include "talk/talk_posts.h"
#include "talk/talk_rooms.h"

namespace qs::talk {

namespace {

constexpr std::string_view kNoRoom =
    "이 자산으로 만든 방이 없습니다. 「이야기 → 방 만들기」에서 이 자산을 걸고 방을 먼저 만들어 주세요.";
constexpr std::string_view kCaveat =
    "릴레이 한 곳이라도 받으면 보낸 것으로 칩니다. 모든 릴레이와 모든 프로그램에 뜬다고 보장할 수는 없습니다.";

Json member_or_null(const Json& room, const char* key) {
  if (room.is_object())
    if (auto it = room.find(key); it != room.end()) return *it;
  return nullptr;
}

std::vector<Json> rooms_of(const Json& list) {
  if (!list.is_array()) return {};
  return std::vector<Json>(list.begin(), list.end());
}

std::string fan_announce_say(size_t sent, size_t failed) {
  if (failed == 0) return std::to_string(sent) + "곳에 보냈습니다.";
  if (sent == 0) return std::to_string(failed) + "곳 모두 못 보냈습니다. 아래 이유를 봐 주세요.";
  return std::to_string(sent) + "곳에 보내고 " + std::to_string(failed) +
         "곳에는 못 보냈습니다. 못 간 곳만 다시 보내시면 됩니다.";
}

struct AnnounceTarget {
  std::string asset, id, name;
};

}  // namespace

BOOST_DESCRIBE_STRUCT(FanRoom, (), (id, name, about, created_at))
const RecordForm<FanRoom>& record_form(Tag<FanRoom>) {
  static const RecordForm<FanRoom> form = described_form<FanRoom>("FanRoom");
  return form;
}

BOOST_DESCRIBE_STRUCT(FanAssetGroup, (), (asset, i_issued, rooms, room_count, need_room))
const RecordForm<FanAssetGroup>& record_form(Tag<FanAssetGroup>) {
  using G = FanAssetGroup;
  static const RecordForm<G> form = described_form<G>("FanAssetGroup");
  return form;
}

BOOST_DESCRIBE_STRUCT(FanRoomsAnswer, (), (ok, groups, with_room, assets_why, rooms_why, say, limits))
const RecordForm<FanRoomsAnswer>& record_form(Tag<FanRoomsAnswer>) {
  using A = FanRoomsAnswer;
  static const RecordForm<A> form = described_form<A>("FanRoomsAnswer");
  return form;
}

BOOST_DESCRIBE_STRUCT(FanSentRoom, (), (asset, room, room_name, event))
const RecordForm<FanSentRoom>& record_form(Tag<FanSentRoom>) {
  using S = FanSentRoom;
  static const RecordForm<S> form = described_form<S>("FanSentRoom");
  return form;
}

BOOST_DESCRIBE_STRUCT(FanRefusedAsset, (), (asset, room, why))
const RecordForm<FanRefusedAsset>& record_form(Tag<FanRefusedAsset>) {
  using F = FanRefusedAsset;
  static const RecordForm<F> form = described_form<F>("FanRefusedAsset");
  return form;
}

BOOST_DESCRIBE_STRUCT(FanMissedRoom, (), (asset, room, room_name, why))
const RecordForm<FanMissedRoom>& record_form(Tag<FanMissedRoom>) {
  using F = FanMissedRoom;
  static const RecordForm<F> form = described_form<F>("FanMissedRoom");
  return form;
}

const RecordForm<FanAnnounceAnswer>& record_form(Tag<FanAnnounceAnswer>) {
  using A = FanAnnounceAnswer;
  static const RecordForm<A> form{"FanAnnounceAnswer",
                                  {{"sent", &A::sent},
                                   {"failed", &A::failed},
                                   {"sent_count", &A::sent_count},
                                   {"failed_count", &A::failed_count},
                                   {"say", &A::say},
                                   {"caveat", &A::caveat, omit_absent},
                                   {"limits", &A::limits}}};
  return form;
}

std::vector<Json> fan_room_records(const std::vector<Json>& rooms, std::string_view asset) {
  std::vector<Json> out;
  for (const Json& room : rooms) {
    if (!assets::asset_member_matches(room, asset)) continue;
    Json record = Json::object();
    for (const char* key : {"id", "name", "about", "created_at"}) record[key] = member_or_null(room, key);
    out.push_back(std::move(record));
  }
  return out;
}

FanAssetGroup build_fan_asset_group(const std::string& asset, const std::vector<Json>& rooms,
                                    const std::set<std::string>& issued) {
  std::vector<Json> records = fan_room_records(rooms, asset);
  sort_by_created_at(records);
  FanAssetGroup group{.asset = asset, .i_issued = issued.contains(asset)};
  for (Json& r : records)
    group.rooms.push_back({std::move(r["id"]), std::move(r["name"]), std::move(r["about"]), std::move(r["created_at"])});
  group.room_count = static_cast<int64_t>(group.rooms.size());
  group.need_room = group.rooms.empty();
  return group;
}

std::vector<FanAssetGroup> group_assets_with_rooms(const std::vector<std::string>& names,
                                                   const std::vector<Json>& rooms) {
  std::set<std::string> issued;
  std::vector<std::string> list;
  for (const std::string& raw : names) {
    std::string name = to_upper_unicode(trim_unicode_ws(raw));
    if (name.empty() || name == "!") continue;
    if (name.back() == '!') {
      name.pop_back();
      issued.insert(std::move(name));
      continue;
    }
    list.push_back(std::move(name));
  }
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  std::vector<FanAssetGroup> groups;
  for (const std::string& name : list) groups.push_back(build_fan_asset_group(name, rooms, issued));
  return groups;
}

std::string fan_rooms_say(size_t assets, size_t with_room) {
  const std::string n = std::to_string(assets);
  if (assets == 0) return "이 지갑에는 자산이 없습니다. 음반이나 그림을 먼저 자산으로 내셔야 팬클럽 방을 걸 수 있습니다.";
  if (with_room == 0)
    return "자산 " + n + "개가 있습니다. 아직 팬 방은 없습니다 — 방을 열고 싶은 자산에서 「방 만들기」를 누르세요.";
  if (with_room < assets) return "자산 " + n + "개 중 " + std::to_string(with_room) + "개에 팬 방이 있습니다.";
  return "자산 " + n + "개 모두 팬 방이 있습니다.";
}

FanTalkOps talk_fan_ops() {
  return {
      .room_list = []() -> Result<Json> {
        auto rooms = build_talk_room_query();
        if (!rooms) return std::move(rooms).take_error();
        return record_json(*rooms);
      },
      .identity = []() -> Status {
        auto me = talk_me();
        if (!me) return std::move(me).take_error();
        return {};
      },
      .post = [](const std::string& text, const std::string& room) -> Result<Json> {
        auto posted = publish_talk_post({.text = text, .room = room});
        if (!posted) return std::move(posted).take_error();
        return Json(posted->event.id);
      },
  };
}

FanRoomsAnswer fan_rooms(const FanTalkOps& ops) {
  FanRoomsAnswer out;
  std::vector<std::string> names;
  if (auto held = node_rpc("listmyassets", Json::array()); !held) {
    out.assets_why = owner_failure_text(held.error());
  } else if (held->is_object()) {
    for (const auto& [name, amount] : held->items()) names.push_back(name);
  }
  std::vector<Json> rooms;
  if (auto list = ops.room_list(); !list)
    out.rooms_why = list.message();
  else
    rooms = rooms_of(*list);
  out.groups = group_assets_with_rooms(names, rooms);
  out.with_room = std::ranges::count_if(out.groups, [](const FanAssetGroup& g) { return g.room_count > 0; });
  if (out.assets_why)
    out.say = "자산을 읽지 못했습니다: " + *out.assets_why +
              "\n노드가 꺼져 있거나 장부를 다시 훑는 중일 수 있습니다. 자산이 없다는 뜻이 아닙니다.";
  else if (out.rooms_why)
    out.say = "자산은 " + std::to_string(out.groups.size()) + "개 읽었지만 방 목록을 읽지 못했습니다: " + *out.rooms_why;
  else
    out.say = fan_rooms_say(out.groups.size(), static_cast<size_t>(out.with_room));
  out.ok = !out.assets_why && !out.rooms_why;
  out.limits = members::fan_room_limits();
  return out;
}

Result<FanAnnounceAnswer> announce_to_fan_rooms(const std::vector<std::string>& assets, std::string_view text,
                                                const std::optional<std::string>& link, const FanTalkOps& ops) {
  const std::string_view trimmed = trim_unicode_ws(text);
  if (trimmed.empty()) return fail("보낼 내용이 없습니다.");
  auto checked_link = members::normalize_fan_link(link.value_or(""));
  if (!checked_link) return std::move(checked_link).take_error();
  const std::string body = members::compose_fan_announcement(trimmed, *checked_link);
  if (body.size() > kMaxAnnouncementBytes)
    return fail("공지가 너무 깁니다. " + std::to_string(kMaxAnnouncementBytes) + "자 아래로 줄여 주세요. (지금 " +
                std::to_string(body.size()) + "자)");

  FanAnnounceAnswer out;
  std::vector<std::string> picked;
  for (const std::string& entry : assets) {
    auto name = members::normalize_asset_name(entry);
    if (!name) {
      out.failed.emplace_back(FanRefusedAsset{entry, std::nullopt, name.message()});
      continue;
    }
    if (std::ranges::find(picked, *name) == picked.end()) picked.push_back(std::move(*name));
  }
  if (picked.empty() && out.failed.empty()) return fail("어느 자산의 방에 보낼지 골라 주세요.");

  auto list = ops.room_list();
  if (!list) return fail("방 목록을 읽지 못해 아무 곳에도 보내지 않았습니다: " + list.message());
  const std::vector<Json> rooms = rooms_of(*list);

  std::vector<AnnounceTarget> targets;
  for (const std::string& name : picked) {
    const size_t before = targets.size();
    for (const Json& room : rooms) {
      if (!assets::asset_member_matches(room, name)) continue;
      const std::string* id = member_str(room, "id");
      if (id == nullptr) continue;
      const std::string* room_name = member_str(room, "name");
      targets.push_back({name, *id, room_name ? *room_name : std::string(kUnnamedRoom)});
    }
    if (targets.size() == before) out.failed.emplace_back(FanMissedRoom{name, std::nullopt, std::nullopt, std::string(kNoRoom)});
  }
  if (targets.size() > kMaxAnnounceRooms) {
    const std::string why = "한 번에 " + std::to_string(kMaxAnnounceRooms) +
                            "개 방까지만 보냅니다. 이 방은 아직 안 보냈습니다 — 다시 눌러 주세요.";
    for (size_t i = kMaxAnnounceRooms; i < targets.size(); ++i)
      out.failed.emplace_back(FanMissedRoom{targets[i].asset, targets[i].id, targets[i].name, why});
    targets.resize(kMaxAnnounceRooms);
  }
  out.limits = members::fan_room_limits();
  if (targets.empty()) {
    out.failed_count = static_cast<int64_t>(out.failed.size());
    out.say = "보낼 방이 없습니다. 못 보낸 이유를 확인해 주세요.";
    return out;
  }

  if (Status me = ops.identity(); !me) return std::move(me).take_error();

  // Every post starts at once, owning what it sends.
  std::vector<std::future<Result<Json>>> running;
  running.reserve(targets.size());
  for (const AnnounceTarget& t : targets)
    running.push_back(rt_spawn_value([post = ops.post, body, room = t.id] { return post(body, room); }));
  for (auto& job : running) job.wait();
  for (size_t i = 0; i < targets.size(); ++i) {
    Result<Json> posted = running[i].get();
    const AnnounceTarget& t = targets[i];
    if (posted)
      out.sent.push_back({t.asset, t.id, t.name, std::move(*posted)});
    else
      out.failed.emplace_back(FanMissedRoom{t.asset, t.id, t.name, posted.message()});
  }
  out.sent_count = static_cast<int64_t>(out.sent.size());
  out.failed_count = static_cast<int64_t>(out.failed.size());
  out.say = fan_announce_say(out.sent.size(), out.failed.size());
  out.caveat = std::string(kCaveat);
  return out;
}

}  // namespace qs::talk
