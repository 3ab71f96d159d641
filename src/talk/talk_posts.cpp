/*
 * Checks a text post, builds its tags, has it signed and published, and returns the event with the
 * relays' answers. publish_talk_post leads through these steps, while post_tags and room_gate are
 * shared with photo posts so that both follow the same rules for rooms and replies.
 */
#include "talk/talk_posts.h"

#include "base/text.h"

namespace qs::talk {

namespace {

constexpr size_t kPostChars = 8000;

}  // namespace

const RecordForm<TalkPostAnswer>& record_form(Tag<TalkPostAnswer>) {
  // omit_absent leaves `outside` out of the written record when it has no value.
  static const RecordForm<TalkPostAnswer> form{"TalkPostAnswer",
                                               {{"event", &TalkPostAnswer::event},
                                                {"sent", &TalkPostAnswer::sent},
                                                {"outside", &TalkPostAnswer::outside, omit_absent}}};
  return form;
}

Json build_reply_tags(const std::optional<std::string>& room, const std::string& reply_to,
                      const std::optional<std::string>& reply_pub) {
  // Answering post P by author A in room R gives P as "reply", R as "root", the topic, then A.
  // When the post answered is the room itself, the single "reply" tag names it and no "root"
  // follows.
  Json tags = Json::array({event_tag(reply_to, "reply")});
  if (room && *room != reply_to) tags.push_back(event_tag(*room, "root"));
  tags.push_back(topic_tag());
  if (reply_pub) tags.push_back(Json::array({"p", *reply_pub}));
  return tags;
}

Json post_tags(const std::optional<std::string>& room, const std::optional<std::string>& reply_to,
               const std::optional<std::string>& reply_pub) {
  // reply_pub counts only together with reply_to; without a post to answer it is ignored.
  if (reply_to) return build_reply_tags(room, *reply_to, reply_pub);
  Json tags = Json::array();
  if (room) tags.push_back(event_tag(*room, "root"));
  tags.push_back(topic_tag());
  return tags;
}

Status room_gate(const std::string& room) {
  if (auto asset = talk_room_asset(room)) {
    const Holding h = wallet_holds_asset(*asset);
    // Refuses only on a definite no from the wallet; a node error counts as not knowing and lets
    // the post pass.
    if (!h.node_error && !h.held)
      return fail("이 방은 " + *asset + " 을(를) 가진 분들의 방입니다. 아직 갖고 계시지 않습니다.");
  }
  return {};
}

Result<TalkPostAnswer> publish_talk_post(const PostRequest& request) {
  std::string text(trim_unicode_ws(request.text));
  if (text.empty()) return fail("쓸 내용이 없습니다.");
  if (request.room)
    if (Status gate = room_gate(*request.room); !gate) return std::move(gate).take_error();
  // Measured after trimming and in characters, so exactly 8000 still pass.
  if (utf8_length(text) > kPostChars) return fail("글이 너무 깁니다. 8,000자 아래로 줄여 주세요.");
  auto published = sign_and_publish_at_shop(
      request.room ? 42 : 1, post_tags(request.room, request.reply_to, request.reply_pub), std::move(text));
  if (!published) return std::move(published).take_error();
  auto event = talk_event_of(published->event);
  if (!event) return std::move(event).take_error();
  std::optional<uint32_t> outside;
  // Zero public relays still pending is reported as absent, not as 0.
  if (published->outside > 0) outside = published->outside;
  return TalkPostAnswer{std::move(*event), std::move(published->sent), outside};
}

}  // namespace qs::talk
