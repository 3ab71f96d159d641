#pragma once
// Talk posts: a text post in a room (kind 42) or the feed (kind 1),
// possibly a reply, checked, signed with the talk key and published. The
// fan club's announcements post through the same routine.
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "nostr/relay_publish.h"
#include "talk/talk_rooms.h"

namespace qs::talk {

struct PostRequest {
  std::string text;
  std::optional<std::string> room;
  std::optional<std::string> reply_to;
  std::optional<std::string> reply_pub;
};

// The signed event and the relays' verdicts; `outside` while the public
// relays are still being sent it (their answers: talk_post_sent).
struct TalkPostAnswer {
  TalkEvent event;
  nostr::PublishOutcome sent;
  std::optional<uint32_t> outside;
};
const RecordForm<TalkPostAnswer>& record_form(Tag<TalkPostAnswer>);

// The reply tag, the room's root tag when the room differs from the post
// answered, the topic tag, then the author tag when the author is given.
Json build_reply_tags(const std::optional<std::string>& room, const std::string& reply_to,
                      const std::optional<std::string>& reply_pub);

// The tags of a post before any of its own: the reply tags when it answers
// a post, else the room's root tag (with a room) and the topic tag.
Json post_tags(const std::optional<std::string>& room, const std::optional<std::string>& reply_to,
               const std::optional<std::string>& reply_pub);

// A room for an asset's holders lets the post through only when the wallet
// holds it (a room not found, or a node or relay that cannot be asked,
// lets it through).
Status room_gate(const std::string& room);

// Answered once the shop's own relay took it (the public relays are sent
// it beside). The text is trimmed; an empty text, a room of an asset the wallet does
// not hold (a room not found, or a node or relay that cannot be asked,
// lets the post pass) and more than 8,000 characters are refused, in that
// order, before anything is signed.
Result<TalkPostAnswer> publish_talk_post(const PostRequest& request);

}  // namespace qs::talk
