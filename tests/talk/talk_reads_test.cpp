// Replies grouped under the posts they answer, profiles newest per key and
// cut, the owner's profile and deletion requests.
#include "nostr/events.h"
#include "talk/talk_reads.h"
#include "talk/talk_rooms.h"
#include "talk_fixture.h"

namespace qs::talk::test {
namespace {

TEST(TalkReplyParent, WhichTagNamesThePost) {
  const std::string x(64, 'a'), y(64, 'b');
  struct Case {
    const char* what;
    Json tags;
    std::optional<std::string> parent;
  };
  // A tag marked reply wins over root, and without marks the first e tag is taken. Once a tag is
  // chosen there is no second try: a first e with no id, or a reply id that is a number, gives no
  // parent although a good e tag follows.
  const std::vector<Case> cases = {
      {"reply after root", Json::array({{"e", x, "", "root"}, {"e", y, "", "reply"}}), y},
      {"unmarked", Json::array({{"e", x}, {"e", y}}), x},
      {"first e too short", Json::array({{"e"}, {"e", y}}), std::nullopt},
      {"reply id a number", Json::array({{"e", 5, "", "reply"}, {"e", y}}), std::nullopt},
      {"root only", Json::array({{"e", x, "", "root"}, {"t", "ravencoin"}}), x},
      {"no e", Json::array({{"t", "ravencoin"}}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(reply_parent(Json{{"tags", c.tags}}), c.parent) << c.what;
}

using TalkReads = TalkSuite;

// Each relay returns the same events, so a test that expects one copy of each also relies on the
// command to merge them. An ASSERT here returns from this helper alone, not from the test.
void serve_everywhere(const Json& events) {
  Json s = Json::object();
  s["steps"] = Json::array({Json{{"recv", 1}}, Json{{"serve", Json{{"events", events}, {"eose", true}, {"ignore_until", true}}}}});
  for (const std::string& n : relay_sim_names()) ASSERT_TRUE(TalkSuite::relays()->script(n, s));
}

TEST_F(TalkReads, RepliesGroupedAndOrdered) {
  std::vector<std::string> ids;
  for (char c : std::string("123456789")) ids.push_back(std::string(64, c));
  const Json r30 = test_signed_event(2, 1, Json::array({event_tag(ids[0], "reply")}), "30", 30);
  const Json r10 = test_signed_event(2, 1, Json::array({event_tag(ids[0], "reply")}), "10", 10);
  const Json r20a = test_signed_event(2, 42, Json::array({event_tag(ids[0], "reply")}), "20a", 20);
  const Json r20b = test_signed_event(3, 42, Json::array({event_tag(ids[0], "reply")}), "20b", 20);
  const Json newest = test_signed_event(2, 1, Json::array({event_tag(ids[1], "reply")}), "new", 50);
  // Newest of the lot, but it answers the ninth post asked about, which falls outside the eight
  // that go into the request, so it must be missing from the answer.
  const Json ninth = test_signed_event(2, 1, Json::array({event_tag(ids[8], "reply")}), "ninth", 60);
  serve_everywhere(Json::array({r30, r10, r20a, r20b, newest, ninth}));
  // The empty id comes first and nine real ones follow. The request still carries eight, so the
  // empty one is dropped before the list is cut.
  Json asked = Json::array({""});
  for (const auto& id : ids) asked.push_back(id);
  const Json got = answer("talk_replies", {{"ids", asked}});
  std::vector<std::string> keys;
  for (const auto& [k, v] : got.items()) keys.push_back(k);
  // Posts are ordered by their newest reply: 50 for ids[1] comes before 30 for ids[0]. Within a
  // post the replies run oldest first, and 20a and 20b, equal in time, keep the order they arrived
  // in.
  EXPECT_EQ(keys, (std::vector<std::string>{ids[1], ids[0]}));
  std::vector<std::string> order;
  for (const Json& e : got[ids[0]]) order.push_back(e["content"]);
  EXPECT_EQ(order, (std::vector<std::string>{"10", "20a", "20b", "30"}));
  const Json req = Json::parse(relays_->frames("b").at(0));
  EXPECT_EQ(req[2]["#e"].size(), 8u);
  EXPECT_EQ(req[2]["kinds"], Json::array({1, 42}));
  EXPECT_EQ(req[2]["limit"], 100);
  ASSERT_TRUE(relays_->reset());
  EXPECT_EQ(outcome("talk_replies", {{"ids", Json::array({""})}}), "{}");
  EXPECT_EQ(relay_frames(), 0);
}

TEST_F(TalkReads, ProfilesNewestAndCut) {
  const auto key_of = [](const Json& e) { return e["pubkey"].get<std::string>(); };
  const Json old2 = test_signed_event(2, 0, Json::array(), R"({"name":"옛 이름"})", 10);
  // Same signer as old2 and later, so this one is used. Its name loses the spaces and is cut from
  // 50 to 40 characters, and the about that is a number becomes empty.
  const Json new2 = test_signed_event(2, 0, Json::array(), "{\"name\":\"  " + std::string(50, 'n') + " \",\"about\":7,\"picture\":\"p\"}", 20);
  // Neither this nor the numeric name below gives an entry, and zz is no key, so the five keys
  // asked for leave two profiles.
  const Json bad3 = test_signed_event(3, 0, Json::array(), "not json", 20);
  const Json num4 = test_signed_event(4, 0, Json::array(), R"({"name":5})", 20);
  const Json ok5 = test_signed_event(5, 0, Json::array(), R"({"name":"다섯","about":" a "})", 20);
  serve_everywhere(Json::array({old2, new2, bad3, num4, ok5}));
  const Json got = answer("talk_profiles", {{"pubkeys", Json::array({key_of(old2), key_of(bad3), key_of(num4), key_of(ok5), "zz"})}});
  EXPECT_EQ(got.size(), 2u) << got;
  EXPECT_EQ(got[key_of(new2)], (Json{{"name", std::string(40, 'n')}, {"about", ""}, {"picture", "p"}}));
  // The about text keeps its outer spaces, unlike the name.
  EXPECT_EQ(got[key_of(ok5)], (Json{{"name", "다섯"}, {"about", " a "}, {"picture", ""}}));
  ASSERT_TRUE(relays_->reset());
  EXPECT_EQ(outcome("talk_profiles", {{"pubkeys", Json::array({"zz"})}}), "{}");
  EXPECT_EQ(relay_frames(), 0);
}

TEST_F(TalkReads, OwnProfileAndDeletion) {
  std::string forty;
  // Each of these takes three bytes in UTF-8, so they show that the limit counts characters: 40 of
  // them, 120 bytes, pass and one more character does not.
  for (int i = 0; i < 40; ++i) forty += "가";
  EXPECT_EQ(outcome("talk_profile_set", {{"name", " \n"}, {"about", ""}, {"picture", ""}}), "error: 이름이 필요합니다.");
  EXPECT_EQ(outcome("talk_profile_set", {{"name", forty + "나"}, {"about", ""}, {"picture", ""}}),
            "error: 이름이 너무 깁니다. 40자 아래로 줄여 주세요.");
  // The last two have the right length, 64, but contain a character that is no hex digit.
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), " " + std::string(63, 'a'),
                                std::string(63, 'a') + "g"})
    EXPECT_EQ(outcome("talk_delete_request", {{"id", bad}}), "error: 글 번호가 올바르지 않습니다.");
  EXPECT_EQ(relay_frames(), 0);
  // A refused request must not create the identity file either.
  EXPECT_FALSE(std::filesystem::exists(talk_key_file_path()));

  relays_accept();
  const Json profile = answer("talk_profile_set", {{"name", " " + forty + " "}, {"about", "  "}, {"picture", " https://x/y "}});
  EXPECT_EQ(profile["kind"], 0);
  EXPECT_EQ(profile["tags"], Json::array());
  // Compared as text, so the key order and the lack of spaces count. The blank about becomes
  // empty.
  EXPECT_EQ(profile["content"], "{\"name\":\"" + forty + "\",\"about\":\"\",\"picture\":\"https://x/y\"}");
  EXPECT_TRUE(nostr::event_from_json(profile));

  // One relay takes it, the others refuse: still asked.
  for (const std::string& n : relay_sim_names()) {
    const char* script = n == "c" ? R"({"steps":[{"recv":1},{"send":["OK","$id",true,""]}]})"
                                  : R"({"steps":[{"recv":1},{"send":["OK","$id",false,"no"]}]})";
    ASSERT_TRUE(relays_->script(n, Json::parse(script)));
  }
  // Upper-case digits are accepted and go into the tag as typed, which the check on tags below
  // confirms.
  const std::string id = "ABCDEF" + std::string(58, '0');
  EXPECT_EQ(outcome("talk_delete_request", {{"id", id}}),
            R"({"ok":true,"say":"지워 달라고 요청했습니다. 따르는 릴레이에서는 사라지지만, 이미 본 사람의 화면과 따르지 않는 릴레이에는 남을 수 있습니다."})");
  const Json sent = Json::parse(relays_->frames("c").back())[1];
  EXPECT_EQ(sent["kind"], 5);
  EXPECT_EQ(sent["tags"], Json::array({Json::array({"e", id})}));
  EXPECT_EQ(sent["content"], "");
}

}  // namespace
}  // namespace qs::talk::test
