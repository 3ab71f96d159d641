#pragma once
// Reading what others wrote: the replies to posts, grouped by the post they
// answer, and the authors' newest profiles; and the owner's own profile and
// deletion requests.
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "talk/talk_rooms.h"

namespace qs::talk {

// The post an event answers: the first "reply"-marked e tag's id, else the
// first e tag's; nothing when that is no text.
std::optional<std::string> reply_parent(const Json& event);

// {post id: [replies, oldest first]} for the first 8 non-empty ids, the
// post with the newest reply first.
Result<Json> talk_replies(const std::vector<std::string>& ids, nostr::Reach reach = nostr::Reach::every);

struct TalkProfile {
  std::string name;
  std::string about;
  std::string picture;
};
const RecordForm<TalkProfile>& record_form(Tag<TalkProfile>);
using TalkProfiles = Members<TalkProfile>;

// The newest usable profile of each of the keys (name trimmed, cut to 40
// characters, never empty).
Result<TalkProfiles> talk_profiles(const std::vector<std::string>& pubkeys, nostr::Reach reach = nostr::Reach::every);
Result<TalkEvent> talk_profile_set(std::string_view name, std::string_view about, std::string_view picture);

struct DeleteAnswer {
  bool ok = true;
  std::string say;
};
const RecordForm<DeleteAnswer>& record_form(Tag<DeleteAnswer>);
// A kind-5 request for the event of `id` (64 hex digits, as typed).
Result<DeleteAnswer> talk_delete_request(const std::string& id);

}  // namespace qs::talk
