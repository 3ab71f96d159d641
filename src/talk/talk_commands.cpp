/*
 * Connects the talk routines to the program's command registry and to two GET routes of the shop
 * server. Each command names its answer type, its run flags and its arguments, and a small lambda
 * passes those arguments to one routine and returns its record or error. No state is held here, so
 * rules about content, limits and retries belong to the routines called. The two functions reach
 * the program through the Subsystem value returned at the end, and nothing is registered until its
 * holder calls them.
 */
#include "talk/talk_commands.h"

#include "commands/registry.h"
#include "nostr/relay_publish.h"
#include "shop_server/json_replies.h"
#include "shop_server/routes.h"
#include "talk/fan_rooms.h"
#include "talk/recovery_status.h"
#include "talk/talk_channels.h"
#include "talk/talk_extras.h"
#include "talk/talk_key.h"
#include "talk/talk_notices.h"
#include "talk/talk_photos.h"
#include "talk/talk_posts.h"
#include "talk/talk_reads.h"
#include "talk/talk_room_meta.h"
#include "talk/talk_rooms.h"

namespace qs::talk {

namespace {

// An absent flag means the same as false: the wide reach. Only an explicit true narrows a read to
// the shop's relay.
nostr::Reach reach_of(std::optional<bool> near) {
  return near.value_or(false) ? nostr::Reach::shop : nostr::Reach::every;
}

// Arguments are matched to the lambda's parameters by position, while the quoted names are what a
// caller writes. An `opt_` argument arrives as a std::optional, and the parameters are taken by
// value so that a lambda owns them and may move them on. When an argument is added or moved,
// `args` and the parameter list have to change together.
void register_talk_commands(Registry& r) {
  using namespace cmd;
  // `asset` is what makes a room gated; without it the optional is passed on empty.
  r.add<TalkEvent>("talk_make_room", task, args(text("name"), text("about"), opt_text("asset")),
                   [](std::string name, std::string about, std::optional<std::string> asset) {
                     return talk_make_room(name, about, std::move(asset));
                   });
  // `near`: the shop's own relay alone, which answers however the internet stalls.
  r.add<std::vector<RoomEntry>>("talk_rooms", task, args(opt_boolean("near")),
                                [](std::optional<bool> near) { return build_talk_room_query(reach_of(near)); });
  // Events as the relays delivered them.
  r.add<FreeJson>(
      "talk_read", task, args(opt_text("room"), opt_i64("limit"), opt_boolean("near")),
      [](std::optional<std::string> room, std::optional<int64_t> limit, std::optional<bool> near) -> Result<Json> {
        // The lambda spells out its return type because its two returns differ, one an error and
        // the other a Json. The events are moved into one JSON array, so they are answered without
        // being cut to a record's members.
        auto events = talk_read(room, limit, reach_of(near));
        if (!events) return std::move(events).take_error();
        return Json(std::move(*events));
      });
  // The four values fill the post's members by position. Three of them are optional texts of the
  // same type, so swapping two would still compile and would send a reply to the wrong place.
  r.add<TalkPostAnswer>("talk_post", task,
                        args(text("text"), opt_text("room"), opt_text("replyTo"), opt_text("replyPub")),
                        [](std::string text, std::optional<std::string> room, std::optional<std::string> reply_to,
                           std::optional<std::string> reply_pub) {
                          return publish_talk_post(
                              {std::move(text), std::move(room), std::move(reply_to), std::move(reply_pub)});
                        });
  r.add<nostr::OutsideSent>("talk_post_sent", at_once | waits_on_nothing, args(text("id")),
                            [](std::string id) { return nostr::outside_sent(id); });
  // The time is taken here as the command runs and passed in as a value; the caller does not
  // supply it.
  r.add<RoomMetaAnswer>("talk_room_meta_set", task, args(text("room"), text("name"), text("about")),
                        [](std::string room, std::string name, std::string about) {
                          return change_room_metadata(room, name, about, talk_now());
                        });
  // Replies as the relays delivered them, under the post they answer.
  r.add<FreeJson>(
      "talk_replies", task, args(text_list("ids"), opt_boolean("near")),
      [](std::vector<std::string> ids, std::optional<bool> near) { return talk_replies(ids, reach_of(near)); });
  r.add<TalkProfiles>(
      "talk_profiles", task, args(text_list("pubkeys"), opt_boolean("near")),
      [](std::vector<std::string> keys, std::optional<bool> near) { return talk_profiles(keys, reach_of(near)); });
  r.add<TalkEvent>("talk_profile_set", task, args(text("name"), text("about"), text("picture")),
                   [](std::string name, std::string about, std::string picture) {
                     return talk_profile_set(name, about, picture);
                   });
  r.add<DeleteAnswer>("talk_delete_request", task, args(text("id")),
                      [](std::string id) { return talk_delete_request(id); });
  // The routine behind this lists asset names from the node and neither signs nor spends, and it
  // carries `while_locked` beside `task`.
  r.add<MyChannels>("my_channels", task | while_locked, [] { return my_channels(); });
  // Takes the channel's root, as my_channels answers it, because the routine appends the "!"
  // itself.
  r.add<void>("subscribe", task, args(text("channel")), [](std::string channel) { return subscribe_owner_channel(channel); });
  // Success here means the notice is in IPFS and the node accepted the message. An `imageCid` that
  // does not pass for a picture hash does not fail the command; the notice goes out with a null
  // image.
  r.add<Broadcast>("broadcast", task, args(text("channel"), text("title"), text("body"), opt_text("imageCid")),
                   [](std::string channel, std::string title, std::string body, std::optional<std::string> image) {
                     return broadcast_notice(channel, title, body, image);
                   });
  // May fetch up to 40 notices in turn, each under its own time limit, so it can run for minutes.
  // It therefore belongs among the `task` commands, not those marked `at_once`.
  r.add<Inbox>("inbox", task, [] { return inbox(); });
  r.add<MyAssets>("talk_my_assets", task, [] { return talk_my_assets(); });
  // Looks at the configured address alone and sends no request, so a true answer does not show
  // that the service is reachable.
  r.add<TranslateReady>("talk_translate_ready", at_once, [] { return talk_translate_ready(); });
  r.add<Translation>("talk_translate", task, args(text("text"), text("to")),
                     [](std::string text, std::string to) { return talk_translate(text, to); });
  r.add<void>("pubsub_send", task, args(text("topic"), text("from"), text("text")),
              [](std::string topic, std::string from, std::string text) { return pubsub_send(topic, from, text); });
  // Unlike the translation check, this one asks the IPFS daemon and can wait some seconds for it.
  r.add<PubsubReady>("pubsub_ready", task, [] { return pubsub_ready(); });
  // All seven arguments are optional at this level, so which combinations make a valid post is
  // left to talk_photo_post. They fill its request by position: the picture's path, name and
  // bytes, then the text, the room and the two reply fields.
  r.add<PhotoPostAnswer>("talk_photo_post", task,
                         args(opt_text("path"), opt_text("name"), opt_byte_list("bytes"), opt_text("text"),
                              opt_text("room"), opt_text("replyTo"), opt_text("replyPub")),
                         [](std::optional<std::string> path, std::optional<std::string> name,
                            std::optional<std::vector<std::uint8_t>> bytes, std::optional<std::string> text,
                            std::optional<std::string> room, std::optional<std::string> reply_to,
                            std::optional<std::string> reply_pub) {
                           return talk_photo_post({std::move(path), std::move(name), std::move(bytes), std::move(text),
                                                   std::move(room), std::move(reply_to), std::move(reply_pub)});
                         });
  // Blocks only while a missing key is made from the node's words.
  r.add<TalkCard>("talk_me", at_once, [] { return talk_me(); });
  // The talk routines are handed over as a set of functions, built anew for each call. Here and in
  // `fan_announce` it is the real set, and fan_rooms itself depends just on the three functions it
  // is given.
  r.add<FanRoomsAnswer>("fan_rooms", task, [] { return fan_rooms(talk_fan_ops()); });
  // Rooms that could not be reached are listed inside the answer, so a successful command may
  // still hold failed posts; callers have to look at `failed` as well.
  r.add<FanAnnounceAnswer>("fan_announce", task, args(text_list("assets"), text("text"), opt_text("link")),
                           [](std::vector<std::string> assets, std::string text, std::optional<std::string> link) {
                             return announce_to_fan_rooms(assets, text, link, talk_fan_ops());
                           });
  // Waits at most 25 s for the node's words; never fails.
  r.add<RecoveryStatus>("recovery_status", at_once, [] { return build_recovery_status(); });
}

void add_talk_routes() {
  // Both paths are claimed with their gate and answer width, then given their handlers below. The
  // gate is written twice for each path, once in the claim and once in add_route, so a change to
  // one has to be made in the other too.
  shop_server::claim_routes({{"/api/notices", shop_server::gate::open, shop_server::AnswerWidth::records},
                             {"/api/talk-key", shop_server::gate::shop, shop_server::AnswerWidth::records}});
  // Open gate: whatever shop_notices puts in its record is readable by callers who have not passed
  // the shop gate. Keep this in mind before adding a member to ShopNotices.
  shop_server::add_route(shop_server::RouteGroup::main, "GET", "/api/notices", shop_server::gate::open,
                         shop_server::answers<ShopNotices>(),
                         [](const shop_server::ServerState& state, ServerRequest&) {
                           return shop_server::record_reply(HttpStatus::ok, shop_notices(state));
                         });
  // The shop's name in the rooms, which the wallet page reads the shop's
  // rooms by; every event the shop signs carries it.
  shop_server::add_route(shop_server::RouteGroup::main, "GET", "/api/talk-key", shop_server::gate::shop,
                         shop_server::answers<TalkPublicKey>(), [](const shop_server::ServerState&, ServerRequest&) {
                           // Neither the server state nor the request is used, so the answer is
                           // the same for each caller who passes the gate.
                           return shop_server::record_reply(HttpStatus::ok, talk_public_key());
                         });
}

}  // namespace

// Hands out the two functions above as pointers. They sit in the unnamed namespace, so this value
// is the way to them from other code.
Subsystem talk_subsystem() {
  return {.name = "talk", .register_commands = register_talk_commands, .add_routes = add_talk_routes};
}

}  // namespace qs::talk
