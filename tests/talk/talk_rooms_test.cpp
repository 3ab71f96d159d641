// Rooms and posts: the room list built from creation and metadata events
// (signed here, some forged), and the room, post and read commands against
// the relay double and the simulated node.
#include <array>
#include <fstream>

#include "base/clock.h"
#include "base/record_write.h"
#include "base/text.h"
#include "crypto/ec.h"
#include "home/paths.h"
#include "nostr/events.h"
#include "nostr/relay_store.h"
#include "support/waiting.h"
#include "talk/talk_posts.h"
#include "talk/talk_rooms.h"
#include "talk_fixture.h"

namespace qs::talk::test {
namespace {

// The topic tag goes first and the extra tags follow; who selects the signing test key, so events
// with the same who share a creator.
Json room_event(uint8_t who, const std::string& content, Json extra_tags = Json::array(), int64_t at = 1000) {
  Json tags = Json::array({topic_tag()});
  for (Json& t : extra_tags) tags.push_back(std::move(t));
  return test_signed_event(who, 40, std::move(tags), content, at);
}

Json meta_event(uint8_t who, const std::string& room, const std::string& content, int64_t at) {
  return test_signed_event(who, 41, Json::array({event_tag(room, "root"), topic_tag()}), content, at);
}

// One room's entry as the list gives it.
Json entry_of(const Json& room, const std::vector<Json>& metas, int64_t now) {
  // The entry goes through its written JSON form and back, so callers check the field names as
  // they are written out, and two entries can be compared as text.
  const auto list = build_room_list({room}, metas, now);
  EXPECT_EQ(list.size(), 1u);
  return list.empty() ? Json() : Json::parse(json_write(qs::record_json(list[0])));
}

TEST(TalkRoomList, CreationEventsAndTheirAssets) {
  const Json plain = room_event(1, R"({"name":"모임","about":"설명","asset":""})");
  const Json tagged = room_event(1, R"({"name":"A","about":"","asset":"CONTENT"})", Json::array({{"asset", ""}}));
  const Json content_only = room_event(1, R"({"name":"","asset":"ONLY"})");
  const Json not_json = room_event(1, "just words");
  // The signature is overwritten after signing, so nothing vouches for the pubkey it still
  // carries, and the list must leave the creator empty.
  Json forged = room_event(1, R"({"name":"F","about":"x","asset":"X"})");
  forged["sig"] = std::string(128, '0');
  Json no_id = plain;
  no_id.erase("id");

  // Seven events give five rooms: the second copy of plain and the one without an id drop out. The
  // rest, equal in time, stay in arrival order, which want follows row by row.
  const auto list = build_room_list({plain, tagged, plain, content_only, not_json, forged, no_id}, {}, 2000);
  ASSERT_EQ(list.size(), 5u);
  const std::string creator = plain["pubkey"];
  // name, about, asset, creator
  const std::vector<std::array<std::string, 4>> want = {
      {"모임", "설명", "", creator},
      {"A", "", "", creator},  // the empty asset tag comes before the content
      {"", "", "ONLY", creator},
      {"이름 없는 방", "", "", creator},
      {"F", "x", "X", ""},  // listed, creator unknown
  };
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].name, want[i][0]);
    EXPECT_EQ(list[i].about, want[i][1]);
    EXPECT_EQ(list[i].asset, want[i][2]);
    EXPECT_EQ(list[i].pubkey, want[i][3]);
    EXPECT_EQ(list[i].created_at, 1000);
    EXPECT_FALSE(list[i].meta_at.has_value());
  }
}

TEST(TalkRoomList, WhichMetadataRenamesARoom) {
  const int64_t now = 100'000;
  const Json room = room_event(1, R"({"name":"처음","about":"첫 설명","asset":""})");
  const std::string id = room["id"];
  const Json good = meta_event(1, id, R"({"name":"새 이름","about":"새 설명"})", now - 10);
  // Signed properly by the creator, then given other content, so the id and signature no longer
  // fit it. Its time is acceptable; the mismatch alone is what keeps it out.
  Json forged = meta_event(1, id, R"({"name":"위조","about":""})", now);
  forged["content"] = R"({"name":"바꿈","about":""})";
  struct Case {
    const char* what;
    Json meta;
    std::string name;
    std::string about;
  };
  const std::vector<Case> cases = {
      {"creator's", good, "새 이름", "새 설명"},
      {"other author", meta_event(2, id, R"({"name":"남","about":"남"})", now), "처음", "첫 설명"},
      {"600 s ahead", meta_event(1, id, R"({"name":"미래","about":""})", now + 600), "미래", ""},
      {"601 s ahead", meta_event(1, id, R"({"name":"미래","about":""})", now + 601), "처음", "첫 설명"},
      {"no room tag", test_signed_event(1, 41, Json::array({topic_tag()}), R"({"name":"x"})", now), "처음", "첫 설명"},
      {"content no object", meta_event(1, id, R"(["x"])", now), "처음", "첫 설명"},
      {"forged", forged, "처음", "첫 설명"},
      {"hidden marks", meta_event(1, id, "{\"name\":\" \\u200b이\\n름 \",\"about\":\"a\\u202eb\"}", now), "이름", "ab"},
      {"blank name", meta_event(1, id, R"({"name":" \u200b ","about":"설명만"})", now), "처음", "설명만"},
      {"cut", meta_event(1, id, "{\"name\":\"" + std::string(41, 'n') + "\",\"about\":\"" + std::string(81, 'a') + "\"}", now),
       std::string(40, 'n'), std::string(80, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Json e = entry_of(room, {c.meta}, now);
    EXPECT_EQ(e["name"], c.name);
    EXPECT_EQ(e["about"], c.about);
  }
  // Newest wins; at equal times the greater id; meta_at says which.
  const Json older = meta_event(1, id, R"({"name":"옛","about":""})", now - 20);
  const Json a = meta_event(1, id, R"({"name":"가","about":""})", now - 5);
  const Json b = meta_event(1, id, R"({"name":"나","about":""})", now - 5);
  // The ids are hashes, so which one is greater is not known beforehand and the expected winner is
  // picked here.
  const Json& greater = a["id"].get<std::string>() > b["id"].get<std::string>() ? a : b;
  const Json e = entry_of(room, {older, a, b, good}, now);
  EXPECT_EQ(e["name"], json_parse(greater["content"].get<std::string>())->at("name"));
  EXPECT_EQ(e["meta_at"], now - 5);
  EXPECT_EQ(json_write(entry_of(room, {b, a}, now)), json_write(entry_of(room, {a, b}, now)));
}

TEST(TalkRoomList, RoomTextsOfAChange) {
  const std::string n40(40, 'n');
  struct Case {
    std::string name, about, want;
  };
  // What reading cleans up, writing refuses: a hidden character or a 41st character gives an error
  // here, while in a received event it is stripped or cut. Lengths are in characters, so 40
  // letters and one Hangul syllable make 41, not 43. The last name is 42 long as typed and passes,
  // since the outer spaces go before counting.
  const std::vector<Case> cases = {
      {"  ", "x", "방 이름이 필요합니다. 빈 이름으로는 바꿀 수 없습니다."},
      {"a\u200bb", "x", "방 이름에 쓸 수 없는 글자(줄바꿈·제어 문자·숨은 방향 문자)가 들어 있습니다."},
      {"a", "x\ny", "한 줄 설명에 쓸 수 없는 글자(줄바꿈·제어 문자·숨은 방향 문자)가 들어 있습니다."},
      {n40 + "가", "x", "방 이름이 너무 깁니다(41자). 40자 아래로 줄여 주세요."},
      {"a", std::string(81, 'b'), "한 줄 설명이 너무 깁니다(81자). 80자 아래로 줄여 주세요."},
      {" " + n40 + " ", std::string(80, 'b'), "ok"},
  };
  for (const Case& c : cases) {
    auto r = check_room_texts(c.name, c.about);
    EXPECT_EQ(r ? "ok" : r.message(), c.want) << c.name;
  }
}

using TalkCommands = TalkSuite;

TEST_F(TalkCommands, MakeRoomFormsAndAssetGate) {
  relays_accept();
  // The node reports one ABC held, which lets the room through; the typed " abc " is trimmed and
  // upper-cased in both the content and the tag.
  env_->node.fault("result", "listmyassets", 0, 1, R"("result":{"ABC":1})");
  const Json made = answer("talk_make_room", {{"name", " 우리 방 "}, {"about", " 소개 "}, {"asset", " abc "}});
  EXPECT_EQ(made["kind"], 40);
  EXPECT_EQ(made["content"], R"({"name":"우리 방","about":"소개","asset":"ABC"})");
  EXPECT_EQ(made["tags"], Json::parse(R"([["t","ravencoin"],["asset","ABC"]])"));
  EXPECT_TRUE(nostr::event_from_json(made));
  const auto me = nostr::keypair_from_secret(FixedView<32>(*hex_decode(kWordsTalkKey)));
  EXPECT_EQ(made["pubkey"], hex_encode(std::string_view(reinterpret_cast<const char*>(me->xonly.data()), 32)));

  // A blank asset leaves the field in the content, empty, but adds no asset tag.
  const Json bare = answer("talk_make_room", {{"name", "방"}, {"about", ""}, {"asset", "   "}});
  EXPECT_EQ(bare["content"], R"({"name":"방","about":"","asset":""})");
  EXPECT_EQ(bare["tags"], Json::parse(R"([["t","ravencoin"]])"));

  // Not held, or no name: refused before any relay hears of it.
  ASSERT_TRUE(relays_->reset());
  // An asset listed with an amount of 0 counts as not held.
  env_->node.fault("result", "listmyassets", 0, 1, R"("result":{"ABC":0})");
  EXPECT_EQ(outcome("talk_make_room", {{"name", "x"}, {"about", ""}, {"asset", "abc"}}),
            "error: ABC 을(를) 갖고 계시지 않습니다. 자기가 못 들어가는 방이 됩니다.");
  EXPECT_EQ(outcome("talk_make_room", {{"name", " \t"}, {"about", ""}}), "error: 방 이름이 필요합니다.");
  EXPECT_EQ(relay_frames(), 0);

  // With the node stopped the holding is not checked.
  relays_accept();
  // Getting no answer is treated differently from an answer of 0: the room is made.
  env_->node.fault("drop", "listmyassets", 0, -1);
  EXPECT_EQ(answer("talk_make_room", {{"name", "x"}, {"about", ""}, {"asset", "abc"}})["kind"], 40);
}

TEST_F(TalkCommands, PostShapes) {
  const std::string room(64, 'a');
  const std::string post(64, 'b');
  const std::string author(64, 'c');
  struct Case {
    const char* what;
    Json args;
    int kind;
    const char* tags;
  };
  // Kind 42 is a post in a room, kind 1 one in the feed. A reply in a room names the post first
  // and the room second; when the reply is to the room itself, one e tag marked reply is enough
  // and the root tag is left out. replyPub without replyTo adds no p tag, and a null room counts
  // as none.
  const std::vector<Case> cases = {
      {"feed", {{"text", " 안녕 \n"}}, 1, R"([["t","ravencoin"]])"},
      {"room", {{"text", "안녕"}, {"room", room}}, 42, R"([["e","ROOM","","root"],["t","ravencoin"]])"},
      {"reply in room",
       {{"text", "안녕"}, {"room", room}, {"replyTo", post}, {"replyPub", author}},
       42,
       R"([["e","POST","","reply"],["e","ROOM","","root"],["t","ravencoin"],["p","AUTH"]])"},
      {"reply to the room", {{"text", "안녕"}, {"room", room}, {"replyTo", room}}, 42,
       R"([["e","ROOM","","reply"],["t","ravencoin"]])"},
      {"reply in feed", {{"text", "안녕"}, {"replyTo", post}, {"replyPub", ""}}, 1,
       R"([["e","POST","","reply"],["t","ravencoin"],["p",""]])"},
      {"author without reply", {{"text", "안녕"}, {"replyPub", author}, {"room", nullptr}}, 1, R"([["t","ravencoin"]])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A post to a room first reads the room from the relays and then publishes, so the script
    // needs two answers; here the read finds nothing. contains comes first because a const object
    // must not be indexed with a missing key.
    if (c.args.contains("room") && c.args["room"].is_string())
      relays_serve_then_accept(Json::array());
    else
      relays_accept();
    const Json got = answer("talk_post", c.args);
    std::string tags = c.tags;
    // Each placeholder is four letters long, which is the 4 in replace. The ids are lower-case, so
    // an inserted id cannot contain a placeholder and the loop ends.
    for (auto [from, to] : {std::pair{"ROOM", room}, {"POST", post}, {"AUTH", author}})
      for (size_t at; (at = tags.find(from)) != std::string::npos;) tags.replace(at, 4, to);
    EXPECT_EQ(got["event"]["kind"], c.kind);
    EXPECT_EQ(got["event"]["tags"], Json::parse(tags));
    EXPECT_EQ(got["event"]["content"], "안녕");
    EXPECT_TRUE(nostr::event_from_json(got["event"]));
    // Answered once the shop's relay took it; the public relays' answers follow.
    EXPECT_EQ(got["sent"]["ok"].size(), 1u);
    EXPECT_EQ(got["sent"]["failed"], Json::array());
    EXPECT_EQ(got["outside"], 3);
    Json outside;
    // The public relays' answers arrive later, so talk_post_sent is polled until it says done.
    // outside is captured by reference and keeps the last reply for the check after the loop.
    EXPECT_TRUE(qs::test::eventually([&] {
      outside = answer("talk_post_sent", {{"id", got["event"]["id"]}});
      return outside.value("done", false);
    }));
    EXPECT_EQ(outside["took"], 3) << outside;
  }
}

TEST_F(TalkCommands, PostChecksInTheirOrder) {
  Json room = room_event(1, R"({"name":"ABC 방","about":"","asset":"ABC"})", Json::array({{"asset", "ABC"}}));
  const std::string id = room["id"];
  std::string hangul;
  // 8,000 syllables are 24,000 bytes in UTF-8; they pass below, so the limit counts characters.
  for (int i = 0; i < 8000; ++i) hangul += "가";

  // Empty text: nothing asked of anyone.
  EXPECT_EQ(outcome("talk_post", {{"text", " \n "}, {"room", id}}), "error: 쓸 내용이 없습니다.");
  EXPECT_EQ(relay_frames(), 0);
  // The room's asset not held: the holding text, even for a text too long.
  relays_serve_then_accept(Json::array({room}));
  env_->node.fault("result", "listmyassets", 0, 1, R"("result":{})");
  EXPECT_EQ(outcome("talk_post", {{"text", hangul + "나"}, {"room", id}}),
            "error: 이 방은 ABC 을(를) 가진 분들의 방입니다. 아직 갖고 계시지 않습니다.");
  // Held: 8,000 characters go, 8,001 do not.
  relays_serve_then_accept(Json::array({room}));
  // Half a unit is enough to count as holding the asset.
  env_->node.fault("result", "listmyassets", 0, 1, R"("result":{"ABC":0.5})");
  EXPECT_EQ(answer("talk_post", {{"text", hangul}, {"room", id}})["event"]["content"], hangul);
  relays_serve_then_accept(Json::array({room}));
  env_->node.fault("result", "listmyassets", 0, 1, R"("result":{"ABC":0.5})");
  EXPECT_EQ(outcome("talk_post", {{"text", hangul + "나"}, {"room", id}}),
            "error: 글이 너무 깁니다. 8,000자 아래로 줄여 주세요.");
  // Node stopped: the post goes out.
  relays_serve_then_accept(Json::array({room}));
  env_->node.fault("drop", "listmyassets", 0, -1);
  EXPECT_EQ(answer("talk_post", {{"text", "x"}, {"room", id}})["event"]["kind"], 42);
  // A room the relays do not return: no node call.
  relays_serve_then_accept(Json::array());
  // The count is taken just before the post, so an equal count afterwards means the node was not
  // asked about holdings. A room that was not found shows no asset to check, and the post goes
  // out.
  const int asked = env_->calls_of("listmyassets");
  EXPECT_EQ(answer("talk_post", {{"text", "x"}, {"room", to_upper_unicode(id)}})["event"]["kind"], 42);
  EXPECT_EQ(env_->calls_of("listmyassets"), asked);
}

TEST_F(TalkCommands, PublishingThatNoRelayTakes) {
  // Every scripted relay refuses, so the command answers with an error instead of an event.
  for (const std::string& n : relay_sim_names())
    ASSERT_TRUE(relays_->script(n, Json::parse(R"({"steps":[{"recv":1},{"send":["OK","$id",false,"blocked: no"]}]})")));
  const std::string got = outcome("talk_post", {{"text", "x"}});
  EXPECT_TRUE(got.starts_with("error: ") && got.find("모두 받지 않았습니다") != std::string::npos) << got;
}

// While the shop's relay cannot read the posts it keeps, the rooms and
// their posts say so, with the file and the reason, rather than answering
// without them; the owner's post and a new room are refused whole, sent
// to no relay. Once the file reads, both go out again.
TEST_F(TalkCommands, AShopRelayThatCannotReadItsPostsIsSaidOnTheRoomScreens) {
  relays_accept();
  // Comes before the file is replaced, so that the commands below do not answer from a store
  // loaded earlier.
  nostr::reset_relay_stores_for_tests();
  const std::filesystem::path file = app_home_path("relay-events.json");
  // On Linux a directory where the file belongs can be opened but not read, which gives the error
  // 21 quoted below.
  std::filesystem::create_directories(file / "inside");
  const std::string unread =
      "가게 릴레이가 저장된 글을 읽지 못합니다 (relay-events.json: Is a directory (os error 21))";
  for (const Json& near : {Json::object(), Json{{"near", true}}}) {
    SCOPED_TRACE(json_write(near));
    EXPECT_EQ(outcome("talk_rooms", near), "error: " + unread);
    EXPECT_EQ(outcome("talk_read", near), "error: " + unread);
    Json replies = near;
    replies["ids"] = Json::array({std::string(64, 'a')});
    EXPECT_EQ(outcome("talk_replies", replies), "error: " + unread);
  }
  const std::string refused =
      "error: " + unread + ". 그래서 이 글을 어느 릴레이에도 올리지 않았습니다. 파일을 살핀 뒤 다시 올려 주세요.";
  EXPECT_EQ(outcome("talk_post", {{"text", "레이븐 이야기"}}), refused);
  EXPECT_EQ(outcome("talk_make_room", {{"name", "방"}, {"about", ""}}), refused);
  // The relays were set to accept at the start, so zero frames means the commands held the event
  // back.
  EXPECT_EQ(relay_frames(), 0);
  // remove_all is needed because the directory holds another one. No store reset follows, so the
  // next post shows that an earlier read failure does not stick.
  std::filesystem::remove_all(file);
  EXPECT_EQ(answer("talk_post", {{"text", "레이븐 이야기"}})["event"]["kind"], 1);
  EXPECT_GT(relay_frames(), 0);
  nostr::reset_relay_stores_for_tests();
}

TEST_F(TalkCommands, RoomsAndReads) {
  const Json room = room_event(1, R"({"name":"처음","about":"","asset":""})");
  const Json meta = meta_event(1, room["id"], R"({"name":"새 이름","about":"새"})", 1500);
  // Rooms and metadata are read at once, on separate connections.
  for (const std::string& n : relay_sim_names()) {
    Json s = Json::object();
    s["steps"] = Json::array({Json{{"recv", 1}}, Json{{"serve", Json{{"events", Json::array({room, meta})}, {"eose", true}, {"match_kinds", true}}}}});
    ASSERT_TRUE(relays_->script(n, s));
  }
  const Json rooms = answer("talk_rooms");
  ASSERT_EQ(rooms.size(), 1u) << rooms;
  // Compared as written text, so the order of the fields counts. created_at stays that of the
  // creation event, 1000, and meta_at is the time of the change, 1500.
  EXPECT_EQ(json_write(rooms[0]), json_write(Json{{"id", room["id"]}, {"name", "새 이름"}, {"about", "새"}, {"asset", ""},
                                                   {"created_at", 1000}, {"pubkey", room["pubkey"]}, {"meta_at", 1500}}));

  // Reads: each id once, newest first, equal times in arrival order.
  const Json p1 = test_signed_event(2, 1, Json::array({topic_tag()}), "one", 10);
  const Json p2 = test_signed_event(2, 1, Json::array({topic_tag()}), "two", 30);
  const Json p3 = test_signed_event(3, 1, Json::array({topic_tag()}), "three", 10);
  for (const std::string& n : relay_sim_names()) {
    Json s = Json::object();
    s["steps"] = Json::array({Json{{"recv", 1}}, Json{{"serve", Json{{"events", Json::array({p1, p2, p3})}, {"eose", true}}}}});
    ASSERT_TRUE(relays_->script(n, s));
  }
  struct Case {
    Json args;
    int limit;
  };
  // Sixty without a limit, otherwise what was asked, held between 1 and 200: -5 becomes 1 and 1000
  // becomes 200.
  const std::vector<Case> cases = {{Json::object(), 60}, {{{"limit", 0}}, 1}, {{{"limit", -5}}, 1},
                                   {{{"limit", 150}}, 150}, {{{"limit", 1000}}, 200}};
  for (const Case& c : cases) {
    // Clears the frames of the previous case, so that frame 0 of relay b is this case's request.
    ASSERT_TRUE(relays_->reset());
    for (const std::string& n : relay_sim_names()) {
      Json s = Json::object();
      s["steps"] = Json::array({Json{{"recv", 1}}, Json{{"serve", Json{{"events", Json::array({p1, p2, p3})}, {"eose", true}, {"ignore_until", true}}}}});
      ASSERT_TRUE(relays_->script(n, s));
    }
    const Json got = answer("talk_read", c.args);
    const auto req = Json::parse(relays_->frames("b").at(0));
    EXPECT_EQ(req[2]["limit"], c.limit);
    EXPECT_EQ(req[2]["kinds"], Json::array({1}));
    EXPECT_EQ(req[2]["#t"], Json::array({"ravencoin"}));
    std::vector<std::string> contents;
    for (const Json& e : got) contents.push_back(e["content"]);
    // Three events are served, so their order is checked where the limit leaves room for them:
    // "two" at 30 first, then "one" and "three", both at 10.
    if (c.limit >= 3) {
      EXPECT_EQ(contents, (std::vector<std::string>{"two", "one", "three"}));
    }
  }
  ASSERT_TRUE(relays_->reset());
  // An empty room id is not the same as no room: it answers an empty list and asks no relay,
  // instead of falling back to the feed.
  EXPECT_EQ(outcome("talk_read", {{"room", ""}}), "[]");
  EXPECT_EQ(relay_frames(), 0);
  (void)answer("talk_read", {{"room", std::string(64, 'a')}});
  const auto req = Json::parse(relays_->frames("b").at(0));
  // With a room id the request changes from kind 1 to kind 42 and looks for posts whose e tag
  // names the room.
  EXPECT_EQ(req[2]["kinds"], Json::array({42}));
  EXPECT_EQ(req[2]["#e"], Json::array({std::string(64, 'a')}));
}

}  // namespace
}  // namespace qs::talk::test

namespace qs::talk::test {
namespace {

// Signs as the identity under test, unlike room_event, whose signer is chosen by number. A signing
// failure is recorded and a null value returned.
Json my_event(int64_t kind, Json tags, const std::string& content, int64_t at = 1000) {
  const auto secret = *hex_decode(kWordsTalkKey);
  auto e = nostr::sign_nostr_event(FixedView<32>(secret), kind, std::move(tags), content, at);
  EXPECT_TRUE(e.ok());
  return e ? *e : Json();
}

TEST_F(TalkCommands, RenameOnlyByTheCreator) {
  const Json mine = my_event(40, Json::array({topic_tag(), {"asset", "ABC"}}), R"({"name":"a","about":"","asset":"ABC"})");
  const Json mine_plain = my_event(40, Json::array({topic_tag()}), R"({"name":"b","about":"","asset":""})", 1001);
  Json forged = my_event(40, Json::array({topic_tag()}), R"({"name":"c","about":"","asset":""})", 1002);
  // The event still names this identity as its author, but the signature does not fit, so being
  // named is not enough.
  forged["sig"] = std::string(128, '1');
  const Json theirs = room_event(2, R"({"name":"d","about":"","asset":""})");
  const Json served = Json::array({mine, mine_plain, forged, theirs});
  // Each relay gets two scripts, one that serves the rooms for the read and one that answers the
  // publish; the argument replaces relay d's publish answer so that it can differ from the others.
  // The reset also clears earlier frames. An ASSERT inside returns from the lambda, not from the
  // test.
  auto script = [&](const char* last_relay_answer) {
    ASSERT_TRUE(relays_->reset());
    Json serve = Json::object();
    serve["steps"] = Json::array({Json{{"recv", 1}}, Json{{"serve", Json{{"events", served}, {"eose", true}}}}});
    for (const std::string& n : relay_sim_names()) {
      Json ok = accept_script();
      if (n == "d") ok = Json::parse(last_relay_answer);
      ASSERT_TRUE(relays_->script(n, Json::array({serve, ok})));
    }
  };
  // Refused before any relay is asked.
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g"})
    EXPECT_EQ(outcome("talk_room_meta_set", {{"room", bad}, {"name", "n"}, {"about", ""}}),
              "error: 방 번호가 올바르지 않습니다.");
  EXPECT_EQ(outcome("talk_room_meta_set", {{"room", mine["id"]}, {"name", " "}, {"about", ""}}),
            "error: 방 이름이 필요합니다. 빈 이름으로는 바꿀 수 없습니다.");
  EXPECT_EQ(relay_frames(), 0);
  // Not made by this identity, or not verifying: refused before signing.
  for (const Json& room : {forged, theirs}) {
    script(R"({"steps":[{"recv":1},{"send":["OK","$id",true,""]}]})");
    // forged fails on its signature and theirs on its author, and both get the same refusal.
    EXPECT_TRUE(outcome("talk_room_meta_set", {{"room", room["id"]}, {"name", "n"}, {"about", ""}})
                    .starts_with("error: 이 방을 만든 열쇠로 확인되지 않았습니다."));
  }
  // The creator's: the id as typed, the asset kept, the counts (the public
  // relays over TLS, as outside this computer).
  set_public_relays({relays_->wss("b"), relays_->wss("c"), relays_->wss("d")});
  script(R"({"steps":[{"recv":1},{"send":["OK","$id",false,"blocked"]}]})");
  // The id is typed in upper case with spaces around it; the tag must carry it in its original
  // form.
  const std::string typed = " " + to_upper_unicode(mine["id"].get<std::string>()) + " ";
  const Json got = answer("talk_room_meta_set", {{"room", typed}, {"name", " 새 이름 "}, {"about", "설명"}});
  EXPECT_EQ(got["event"]["kind"], 41);
  EXPECT_EQ(got["event"]["tags"], Json::array({event_tag(mine["id"], "root"), topic_tag()}));
  // The caller gave no asset; ABC comes from the creation event read back, so a rename does not
  // drop it.
  EXPECT_EQ(got["event"]["content"], R"({"name":"새 이름","about":"설명","picture":"","asset":"ABC"})");
  EXPECT_EQ(got["name"], "새 이름");
  // Relays b and c accept and d refuses, so 2 of 3; the shop's relay is reported apart, in
  // local_ok.
  EXPECT_EQ(got["public_ok"], 2);
  EXPECT_EQ(got["public_total"], 3);
  EXPECT_EQ(got["local_ok"], true);
  // The request asked for this identity's rooms.
  const Json req = Json::parse(relays_->frames("b").at(0));
  EXPECT_EQ(req[2]["authors"], Json::array({mine["pubkey"]}));
  EXPECT_EQ(req[2]["kinds"], Json::array({40}));
  // A room without an asset gets none in the change.
  script(R"({"steps":[{"recv":1},{"send":["OK","$id",true,""]}]})");
  EXPECT_EQ(answer("talk_room_meta_set", {{"room", mine_plain["id"]}, {"name", "n"}, {"about", ""}})["event"]["content"],
            R"({"name":"n","about":"","picture":""})");
}

using TalkIdentityCard = TalkSuite;

TEST_F(TalkIdentityCard, WhatTheFileSays) {
  const std::string sk = kWordsTalkKey;
  struct Case {
    std::string file;
    bool recoverable;
    std::string path;
    const char* why_start;
  };
  // recoverable follows "from" alone: the last row has the same path as the first but no "from",
  // and is not recoverable. Among the recoverable rows the path picks the wording; a missing path
  // reads as empty and gets the same wording as the legacy one.
  const std::vector<Case> cases = {
      {R"({"sk":")" + sk + R"(","from":"seed","path":"m/44'/175'/7'/0/0"})", true, "m/44'/175'/7'/0/0",
       "12단어만 있으면 이 이름을 되살릴 수 있습니다. 폰·웹"},
      {R"({"sk":")" + sk + R"(","from":"seed","path":"legacy-talkkey-v1"})", true, "legacy-talkkey-v1", "12단어만 있으면 이 이름을 되살릴 수 있습니다. 다만"},
      {R"({"sk":")" + sk + R"(","from":"seed"})", true, "", "12단어만 있으면 이 이름을 되살릴 수 있습니다. 다만"},
      {R"({"sk":")" + sk + R"(","from":"random","path":"random"})", false, "random", "이 이름은 무작위로"},
      {R"({"sk":")" + sk + R"(","path":"m/44'/175'/7'/0/0"})", false, "m/44'/175'/7'/0/0", "이 이름은 무작위로"},
  };
  const auto pair = nostr::keypair_from_secret(FixedView<32>(*hex_decode(sk)));
  const std::string pubkey = hex_encode(std::string_view(reinterpret_cast<const char*>(pair->xonly.data()), 32));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The unnamed stream closes at the end of the statement, so the file is complete before
    // talk_me reads it. Truncation removes the previous row's text.
    std::ofstream(talk_key_file_path(), std::ios::binary | std::ios::trunc) << c.file;
    const Json card = answer("talk_me");
    EXPECT_EQ(card["pubkey"], pubkey);
    EXPECT_EQ(card["recoverable"], c.recoverable);
    EXPECT_EQ(card["path"], c.path);
    // Depends on the path alone, so the last row expects true here although its recoverable is
    // false.
    EXPECT_EQ(card["same_as_wallet"], c.path == "m/44'/175'/7'/0/0");
    EXPECT_TRUE(card["why"].get<std::string>().starts_with(c.why_start)) << card["why"];
  }
  std::filesystem::remove(talk_key_file_path());
  // With the file gone the key has to come from the words, so a locked wallet now turns into an
  // error.
  env_->node.fault("error", "getmywords", 0, 1, R"("code":-13,"message":"locked")");
  EXPECT_TRUE(outcome("talk_me").starts_with("error: [SEED_LOCKED] "));
}

}  // namespace
}  // namespace qs::talk::test
