// End to end on this computer's own relay (the shop server's "/api/relay",
// storing what it takes) with the public relays out of reach: a room for an
// asset the wallet holds, a post, a reply, the room read back with its
// replies, a rename, and the room list showing the new name; then a
// profile and a deletion request, and every event the relay took verified
// by a second implementation (nostr-tools).
#include <set>

#include "nostr/nostr_routes.h"
#include "nostr/relay_service.h"
#include "nostr/relay_store.h"
#include "shop_server/server_state.h"
#include "records/event_checks.h"
#include "support/nostr_tools.h"
#include "support/shop_server_loopback.h"
#include "support/waiting.h"
#include "talk_fixture.h"

namespace qs::talk::test {
namespace {

class TalkFlow : public TalkSuite {
 protected:
  void SetUp() override {
    TalkSuite::SetUp();
    nostr::reset_relay_stores_for_tests();
    nostr::register_nostr_routes();
    server_.start(shop_server::empty_server_state());
    shop_server::set_server_start_options_for_tests({.address = "127.0.0.1", .port = server_.port()});
    const std::string nowhere = "wss://localhost:" + std::to_string(nowhere_.port());
    set_public_relays({nowhere + "/b", nowhere + "/c", nowhere + "/d"});
  }
  void TearDown() override {
    server_.stop();
    eventually([] { return nostr::relay_connection_count_for_tests() == 0; });
    nostr::reset_relay_stores_for_tests();
    TalkSuite::TearDown();
  }
  LoopbackShopServer server_;
  ClosedLoopbackPort nowhere_;
};

TEST_F(TalkFlow, RoomPostReplyReadRename) {
  env_->node.fault("result", "listmyassets", 0, -1, R"("result":{"ABC":3})");
  const Json room = answer("talk_make_room", {{"name", "ABC 모임"}, {"about", "가진 분들"}, {"asset", "abc"}});
  const std::string id = room["id"];
  const Json post = answer("talk_post", {{"text", "첫 글"}, {"room", id}});
  // Answered by the shop's relay; the public relays out of reach are told after.
  EXPECT_EQ(post["sent"]["ok"].size(), 1u);
  EXPECT_EQ(post["sent"]["failed"].size(), 0u);
  EXPECT_EQ(post["outside"], 3);
  Json outside;
  EXPECT_TRUE(eventually([&] {
    outside = answer("talk_post_sent", {{"id", post["event"]["id"]}});
    return outside.value("done", false);
  }));
  EXPECT_EQ(outside["relays"], 3);
  EXPECT_EQ(outside["refused"], 3);
  const Json reply = answer("talk_post", {{"text", "답글"}, {"room", id}, {"replyTo", post["event"]["id"]},
                                          {"replyPub", post["event"]["pubkey"]}});

  const Json read = answer("talk_read", {{"room", id}});
  ASSERT_EQ(read.size(), 2u) << read;
  const Json replies = answer("talk_replies", {{"ids", Json::array({post["event"]["id"]})}});
  ASSERT_EQ(replies[post["event"]["id"].get<std::string>()].size(), 1u) << replies;
  EXPECT_EQ(replies[post["event"]["id"].get<std::string>()][0]["content"], "답글");
  EXPECT_EQ(reply["event"]["kind"], 42);

  const Json renamed = answer("talk_room_meta_set", {{"room", id}, {"name", "새 이름"}, {"about", "바뀐 설명"}});
  EXPECT_EQ(renamed["local_ok"], true);
  EXPECT_EQ(renamed["public_ok"], 0);
  EXPECT_EQ(renamed["public_total"], 3);
  const Json rooms = answer("talk_rooms");
  ASSERT_EQ(rooms.size(), 1u) << rooms;
  EXPECT_EQ(rooms[0]["name"], "새 이름");
  EXPECT_EQ(rooms[0]["about"], "바뀐 설명");
  EXPECT_EQ(rooms[0]["asset"], "ABC");
  EXPECT_EQ(rooms[0]["pubkey"], answer("talk_me")["pubkey"]);

  // A profile and a deletion request go to the public relays (the doubles now).
  relays_accept();
  set_public_relays({relays_->ws("b"), relays_->ws("c"), relays_->ws("d")});
  (void)answer("talk_profile_set", {{"name", "가게 주인"}, {"about", "RVN \"상점\"\n둘째 줄"}, {"picture", ""}});
  (void)answer("talk_delete_request", {{"id", reply["event"]["id"]}});
  std::vector<Json> taken;
  for (const auto& held : nostr::relay_query_posts_for_tests({Json::object()})) taken.push_back(held_event(held));
  for (const std::string& frame : relays_->frames("b")) {
    auto sent = json_parse(frame);
    if (sent && sent->is_array() && sent->size() == 2 && (*sent)[0] == "EVENT") taken.push_back((*sent)[1]);
  }
  std::set<int64_t> kinds;
  for (const Json& e : taken) kinds.insert(e["kind"].get<int64_t>());
  EXPECT_EQ(kinds, (std::set<int64_t>{0, 5, 40, 41, 42})) << json_write(Json(taken));
  const Json verdicts = qs::test::nostr_tools_verify(taken);
  ASSERT_EQ(verdicts.size(), taken.size()) << verdicts;
  for (size_t i = 0; i < taken.size(); ++i) {
    EXPECT_EQ(verdicts[i]["verified"], true) << json_write(taken[i]);
    EXPECT_EQ(verdicts[i]["hash"], true) << json_write(taken[i]);
  }
}

}  // namespace
}  // namespace qs::talk::test
