/*
 * Fetches replies and profiles through the nostr reads and shapes the raw events into grouped JSON
 * or records, and writes the owner's profile and deletion requests through sign_and_publish. Both
 * reads filter again after the query: talk_replies keeps an event only if reply_parent names a
 * post that was asked for, and talk_profiles drops events without a usable name. The two writing
 * functions check their input before anything is signed. Failures of a read or a publish are
 * handed to the caller unchanged.
 */
#include "talk/talk_reads.h"

#include <algorithm>
#include <cctype>

#include "base/record_describe.h"
#include "base/text.h"
#include "nostr/relay_reads.h"
#include "records/json_members.h"

namespace qs::talk {

namespace {

constexpr size_t kRepliesIds = 8;
constexpr int64_t kRepliesRead = 100;
constexpr int64_t kProfilesRead = 60;
constexpr size_t kProfileNameChars = 40;

// The emptiness test has to come before tag[0], since indexing past the end of a const JSON array
// is undefined.
bool is_e_tag(const Json& tag) { return tag.is_array() && !tag.empty() && tag[0].is_string() && tag[0] == "e"; }

}  // namespace

// Two passes, so a marked tag wins wherever it stands: [e, R, "", root], [e, P, "", reply] gives
// P, while the same list without the "reply" tag gives R. If the chosen tag carries no text id the
// answer is nothing; no later tag is tried.
std::optional<std::string> reply_parent(const Json& event) {
  const Json* tags = json_member(event, "tags");
  if (!tags || !tags->is_array()) return std::nullopt;
  const Json* chosen = nullptr;
  for (const Json& tag : *tags) {
    if (is_e_tag(tag) && tag.size() >= 4 && tag[3].is_string() && tag[3] == "reply") {
      chosen = &tag;
      break;
    }
  }
  if (!chosen) {
    for (const Json& tag : *tags) {
      if (is_e_tag(tag)) {
        chosen = &tag;
        break;
      }
    }
  }
  if (!chosen || chosen->size() < 2 || !(*chosen)[1].is_string()) return std::nullopt;
  return (*chosen)[1].get<std::string>();
}

Result<Json> talk_replies(const std::vector<std::string>& ids, nostr::Reach reach) {
  std::vector<std::string> asked;
  for (const std::string& id : ids) {
    if (id.empty()) continue;
    // Empty ids don't use up one of the eight places, but a repeated id does.
    if (asked.size() == kRepliesIds) break;
    asked.push_back(id);
  }
  Json out = Json::object();
  if (asked.empty()) return out;
  auto events = nostr::read_room_events({1, 42}, "e", asked, kRepliesRead, reach);
  if (!events) return std::move(events).take_error();
  for (const Json& e : *events) {
    const auto parent = reply_parent(e);
    // The relays match any e tag, so an event that merely mentions an asked post while answering
    // another one arrives too; it is dropped here.
    if (!parent || std::find(asked.begin(), asked.end(), *parent) == asked.end()) continue;
    if (!out.contains(*parent)) out[*parent] = Json::array();
    out[*parent].push_back(e);
  }
  for (auto& [id, list] : out.items()) {
    // Replies of the same second keep the order in which the read returned them.
    std::stable_sort(list.begin(), list.end(),
                     [](const Json& a, const Json& b) { return member_int(a, "created_at") < member_int(b, "created_at"); });
  }
  return out;
}

BOOST_DESCRIBE_STRUCT(TalkProfile, (), (name, about, picture))
const RecordForm<TalkProfile>& record_form(Tag<TalkProfile>) {
  static const RecordForm<TalkProfile> form = described_form<TalkProfile>("TalkProfile");
  return form;
}

// An author whose events all lack a usable name is absent from the result, so callers must expect
// fewer entries than keys.
Result<TalkProfiles> talk_profiles(const std::vector<std::string>& pubkeys, nostr::Reach reach) {
  auto events = nostr::query_profiles({0}, pubkeys, kProfilesRead, reach);
  if (!events) return std::move(events).take_error();
  TalkProfiles out;
  for (const Json& e : *events) {
    const std::string* pubkey = member_str(e, "pubkey");
    if (!pubkey) continue;
    Json profile;
    if (const std::string* content = member_str(e, "content"))
      if (auto parsed = json_parse(*content)) profile = std::move(*parsed);
    const std::string* name = member_str(profile, "name");
    // A view into the text held by `profile`; it is copied into the record below before `profile`
    // goes away.
    const std::string_view trimmed = name ? trim_unicode_ws(*name) : std::string_view();
    if (trimmed.empty()) continue;
    const std::string* about = member_str(profile, "about");
    const std::string* picture = member_str(profile, "picture");
    // Other people's overlong names are cut to fit, while talk_profile_set refuses the owner's: 41
    // characters are shown as 40 here and rejected there.
    out.set(*pubkey, TalkProfile{std::string(utf8_prefix(trimmed, kProfileNameChars)), about ? *about : "",
                                 picture ? *picture : ""});
  }
  return out;
}

Result<TalkEvent> talk_profile_set(std::string_view name, std::string_view about, std::string_view picture) {
  const std::string_view trimmed = trim_unicode_ws(name);
  if (trimmed.empty()) return fail("이름이 필요합니다.");
  if (utf8_length(trimmed) > kProfileNameChars) return fail("이름이 너무 깁니다. 40자 아래로 줄여 주세요.");
  // A newer kind-0 event replaces the older one as a whole, so all three members are written each
  // time; an empty `about` clears the earlier text.
  Json content = Json::object();
  content["name"] = std::string(trimmed);
  content["about"] = std::string(trim_unicode_ws(about));
  content["picture"] = std::string(trim_unicode_ws(picture));
  auto published = sign_and_publish(0, Json::array(), json_write(content));
  if (!published) return std::move(published).take_error();
  return talk_event_of(published->event);
}

BOOST_DESCRIBE_STRUCT(DeleteAnswer, (), (ok, say))
const RecordForm<DeleteAnswer>& record_form(Tag<DeleteAnswer>) {
  static const RecordForm<DeleteAnswer> form = described_form<DeleteAnswer>("DeleteAnswer");
  return form;
}

Result<DeleteAnswer> talk_delete_request(const std::string& id) {
  // The cast matters: isxdigit is undefined for a negative char, which a byte of non-ASCII input
  // can be.
  const bool hex = id.size() == 64 && std::all_of(id.begin(), id.end(), [](char c) {
                     return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                   });
  if (!hex) return fail("글 번호가 올바르지 않습니다.");
  auto published = sign_and_publish(5, Json::array({Json::array({"e", id})}), "");
  if (!published) return std::move(published).take_error();
  // `ok` says that publishing came back without an error, not that the post is gone; the text
  // tells the user the same.
  return DeleteAnswer{true,
                      "지워 달라고 요청했습니다. 따르는 릴레이에서는 사라지지만, 이미 본 사람의 화면과 따르지 않는 "
                      "릴레이에는 남을 수 있습니다."};
}

}  // namespace qs::talk
