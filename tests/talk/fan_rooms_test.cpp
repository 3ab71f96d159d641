// The fan club's rooms: the rooms of each asset and the announcement, first
// against scripted talk operations (room lists, identity and posts as a
// table, posts held back to finish out of order), then through the command
// entry against the relay double and the simulated node.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "base/record_write.h"
#include "node_rpc/node_rpc.h"
#include "support/waiting.h"
#include "talk/fan_rooms.h"
#include "talk/talk_rooms.h"
#include "talk_fixture.h"

namespace qs::talk::test {
namespace {

// Takes id and asset as JSON, not text, so that a test can build rooms with a null, a number or a
// blank in those places.
Json room(const Json& id, const Json& asset, Json name = "방", Json created_at = 1) {
  Json r = Json::object();
  r["id"] = id;
  r["name"] = std::move(name);
  r["about"] = "설명";
  r["asset"] = asset;
  r["created_at"] = std::move(created_at);
  return r;
}

// Key order shows in the text, so comparing it checks the order of the fields as well as their
// values.
std::string written(const auto& value) { return json_write(record_json(value)); }

TEST(FanRoomRecords, WhichRoomsBelongAndWhatTheyCarry) {
  // Lacks "about" and carries two extra keys. The ART row expects null for the first and no trace
  // of the others.
  Json no_about = room("r3", "ART");
  no_about.erase("about");
  no_about["pubkey"] = "p";
  no_about["meta_at"] = 5;
  Json no_asset = room("r4", nullptr);
  no_asset.erase("asset");
  // r4, r5 and r6 have no asset, a null and a number, and so belong to no asset. r8's blank asset
  // trims down to an empty name, which is found only by asking for "".
  const std::vector<Json> rooms = {
      room("r1", "  fanclub.2026 "), room("r2", "FANCLUB.2027"), no_about, no_asset, room("r5", nullptr),
      room("r6", 5),                 room("r7", "ART", "둘", "12"),     room("r7", "ART/SUB"), room("r8", " "),
  };
  struct Case {
    const char* asset;
    const char* want;
  };
  // Only the room's own asset is trimmed and put in capitals; the name asked for is taken as it
  // stands. That is why "FANCLUB.2026" finds r1 and "fanclub.2026" finds nothing. r7's created_at
  // stays the text "12", and its namesake under ART/SUB isn't counted for ART.
  const std::vector<Case> cases = {
      {"FANCLUB.2026", R"([{"id":"r1","name":"방","about":"설명","created_at":1}])"},
      {"fanclub.2026", "[]"},
      {"ART", R"([{"id":"r3","name":"방","about":null,"created_at":1},{"id":"r7","name":"둘","about":"설명","created_at":"12"}])"},
      {"", R"([{"id":"r8","name":"방","about":"설명","created_at":1}])"},
      {"NONE", "[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_write(Json(fan_room_records(rooms, c.asset))), c.want) << c.asset;
  EXPECT_TRUE(fan_room_records({}, "ART").empty());
}

TEST(FanRoomsGroups, NamesOwnerTokensOrderAndNewestFirst) {
  // A room without a creation time must still be listed, behind the dated ones.
  Json missing = room("m", "art");
  missing.erase("created_at");
  const std::vector<Json> rooms = {room("five", " art ", "방", 5), missing, room("nine", "ART", "방", 9),
                                   room("sub", "ART/SUB"), room("b", "B")};
  // Names ending in "!" are owner tokens: they make no group themselves but mark the asset they
  // belong to as issued here. "ONLY!" has no matching asset in the list and so disappears, as do
  // "!" and the blank. " art" and "ART" fall together into one group.
  const auto groups = group_assets_with_rooms({"B", "ART!", "AB", " art", "ART", "A1", "ONLY!", "!", " "}, rooms);
  std::vector<std::string> names;
  for (const auto& g : groups) names.push_back(g.asset);
  EXPECT_EQ(names, (std::vector<std::string>{"A1", "AB", "ART", "B"}));
  // ART is third in name order, and "ART!" in the input makes it issued by this wallet. B has no
  // such token.
  const FanAssetGroup& art = groups[2];
  EXPECT_TRUE(art.i_issued);
  EXPECT_FALSE(groups[3].i_issued);
  // The rooms listed as " art ", "art" and "ART" all count; the one of ART/SUB doesn't. They come
  // as 9, 5, then the undated one.
  ASSERT_EQ(art.rooms.size(), 3u);
  EXPECT_EQ(art.rooms[0].id, "nine");
  EXPECT_EQ(art.rooms[1].id, "five");
  EXPECT_EQ(art.rooms[2].id, "m");
  EXPECT_EQ(art.rooms[2].created_at, nullptr);
  // An asset without rooms still gets a group, flagged as needing one.
  EXPECT_EQ(written(groups[0]), R"({"asset":"A1","i_issued":false,"rooms":[],"room_count":0,"need_room":true})");

  // n is the number of assets and w how many of them have a room. The four rows cover no assets,
  // no rooms, some and all.
  struct Say {
    size_t n, w;
    const char* want;
  };
  for (const Say& s : std::vector<Say>{
           {0, 0, "이 지갑에는 자산이 없습니다. 음반이나 그림을 먼저 자산으로 내셔야 팬클럽 방을 걸 수 있습니다."},
           {2, 0, "자산 2개가 있습니다. 아직 팬 방은 없습니다 — 방을 열고 싶은 자산에서 「방 만들기」를 누르세요."},
           {3, 1, "자산 3개 중 1개에 팬 방이 있습니다."},
           {3, 3, "자산 3개 모두 팬 방이 있습니다."}})
    EXPECT_EQ(fan_rooms_say(s.n, s.w), s.want);
}

// Scripted talk operations: the room list, the identity and per-room post
// outcomes; every call is recorded.
struct ScriptedTalk {
  // Answers every room_list call. It can be a failure, or JSON of the wrong shape.
  Result<Json> rooms = Json::array();
  Status identity;
  std::map<std::string, std::string> failing;  // room -> failure text
  std::string held_back;                       // this room's post ends after all the others
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::string, std::string>> posts;  // (room, text) in call order
  // Posts that have ended, whether they worked or not; the held-back post waits on this count.
  size_t finished = 0;
  bool held_timed_out = false;
  int identity_calls = 0, room_reads = 0;

  // The returned operations point back to this object, so it must outlive the announcement.
  // expected_posts matters only when held_back names a room.
  FanTalkOps ops(size_t expected_posts = 0) {
    return {.room_list = [this] { ++room_reads; return rooms; },
            .identity = [this] { ++identity_calls; return identity; },
            .post = [this, expected_posts](const std::string& text, const std::string& id) -> Result<Json> {
              // Posts may arrive from several threads at once. The wait below gives the lock up
              // while it sleeps, so the other posts can get through.
              std::unique_lock lock(m);
              // Recorded before the outcome is decided, so failed posts are listed too.
              posts.emplace_back(id, text);
              // With 20 posts expected it waits until 19 others have finished. If they don't come
              // within 20 seconds it goes on and notes the timeout, so a one-by-one sender fails
              // the test instead of hanging it.
              if (id == held_back)
                held_timed_out = !cv.wait_for(lock, std::chrono::seconds(20),
                                              [&] { return finished + 1 >= expected_posts; });
              ++finished;
              cv.notify_all();
              if (auto f = failing.find(id); f != failing.end()) return fail(f->second);
              return Json("ev-" + id);
            }};
  }
};

// Also the reason given when the asset's room has no usable id or the room list isn't an array.
constexpr const char* kNoRoom =
    "이 자산으로 만든 방이 없습니다. 「이야기 → 방 만들기」에서 이 자산을 걸고 방을 먼저 만들어 주세요.";

// These refusals fail the whole announcement, unlike the per-room failures of TargetsAndTheAnswer,
// which come back inside a successful answer.
TEST(FanAnnounce, RefusalsBeforeAnyRoomIsTouched) {
  const std::string limit_8000 = std::string(8000, 'a');
  // Each syllable takes three bytes in UTF-8, so 2700 of them count as 8100: the limit is measured
  // in bytes.
  const std::string hangul_2700 = [] {
    std::string s;
    for (int i = 0; i < 2700; ++i) s += "가";
    return s;
  }();
  struct Case {
    std::vector<std::string> assets;
    std::string text;
    std::optional<std::string> link;
    Result<Json> rooms;
    std::string want;  // the failure text
    // 0 where the input alone is enough to refuse, so the relays aren't bothered. The last row
    // reads the list once, and that failure is reported instead of the bad name.
    int room_reads;
  };
  const std::vector<Case> cases = {
      {{"ART"}, "   ", std::nullopt, Json::array(), "보낼 내용이 없습니다.", 0},
      {{}, "hi", std::nullopt, Json::array(), "어느 자산의 방에 보낼지 골라 주세요.", 0},
      {{"ART"}, "hi", "http://a b", Json::array(), "링크에 띄어쓰기나 줄바꿈이 들어 있습니다. 주소만 붙여넣어 주세요.", 0},
      {{"ART"}, limit_8000 + "b", std::nullopt, Json::array(),
       "공지가 너무 깁니다. 8000자 아래로 줄여 주세요. (지금 8001자)", 0},
      {{"ART"}, hangul_2700, std::nullopt, Json::array(), "공지가 너무 깁니다. 8000자 아래로 줄여 주세요. (지금 8100자)", 0},
      {{"bad-name"}, "hi", std::nullopt, fail("릴레이가 답하지 않았습니다"),
       "방 목록을 읽지 못해 아무 곳에도 보내지 않았습니다: 릴레이가 답하지 않았습니다", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    ScriptedTalk talk;
    talk.rooms = c.rooms;
    auto r = announce_to_fan_rooms(c.assets, c.text, c.link, talk.ops());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), c.want);
    EXPECT_EQ(talk.room_reads, c.room_reads);
    EXPECT_TRUE(talk.posts.empty());
  }
  // Exactly 8,000 bytes goes out.
  ScriptedTalk talk;
  // The same length without the extra "b" passes, and the text reaches the room uncut.
  talk.rooms = Json::array({room("r1", "ART")});
  auto r = announce_to_fan_rooms({"ART"}, limit_8000, std::nullopt, talk.ops(1));
  ASSERT_TRUE(r.ok()) << r.message();
  ASSERT_EQ(talk.posts.size(), 1u);
  EXPECT_EQ(talk.posts[0].second, limit_8000);
}

// The answer as written, without the fixed `limits` texts (checked once).
std::string without_limits(const FanAnnounceAnswer& a) {
  Json j = record_json(a);
  // Compared on every answer, then taken out so that the rows needn't repeat it.
  EXPECT_EQ(json_write(j["limits"]), written(members::fan_room_limits()));
  j.erase("limits");
  return json_write(j);
}

TEST(FanAnnounce, TargetsAndTheAnswer) {
  // Taken from the name check itself, so the rows require its reason to be passed on word for word
  // without fixing the wording here.
  const std::string bad = json_write(Json(members::normalize_asset_name("bad-name").message()));
  const std::string no_room = json_write(Json(kNoRoom));
  // Comes with every answer for which a post was tried, even if all failed; it is missing when
  // there was no room to post to.
  const std::string caveat =
      R"("caveat":"릴레이 한 곳이라도 받으면 보낸 것으로 칩니다. 모든 릴레이와 모든 프로그램에 뜬다고 보장할 수는 없습니다.")";
  const std::string nothing_to = R"("say":"보낼 방이 없습니다. 못 보낸 이유를 확인해 주세요.")";
  struct Case {
    const char* what;
    std::vector<std::string> assets;
    Json rooms;
    std::map<std::string, std::string> failing;
    std::string want;
    std::vector<std::string> posted;
  };
  const std::vector<Case> cases = {
      {"a refused name only",
       {"bad-name"},
       Json::array({room("r1", "ART")}),
       {},
       R"({"sent":[],"failed":[{"asset":"bad-name","room":null,"why":)" + bad + R"(}],"sent_count":0,"failed_count":1,)" +
           nothing_to + "}",
       {}},
      {"one name in two spellings",
       {"fanclub", " FanClub "},
       Json::array({room("r1", "  fanclub ")}),
       {},
       R"({"sent":[{"asset":"FANCLUB","room":"r1","room_name":"방","event":"ev-r1"}],"failed":[],"sent_count":1,)"
       R"("failed_count":0,"say":"1곳에 보냈습니다.",)" + caveat + "}",
       {"r1"}},
      {"a room without a text id",
       {"ART"},
       Json::array({room(5, "ART")}),
       {},
       R"({"sent":[],"failed":[{"asset":"ART","room":null,"room_name":null,"why":)" + no_room +
           R"(}],"sent_count":0,"failed_count":1,)" + nothing_to + "}",
       {}},
      {"room names",
       {"ART"},
       Json::array({room("r1", "ART", nullptr), room("r2", "ART", "")}),
       {},
       R"({"sent":[{"asset":"ART","room":"r1","room_name":"이름 없는 방","event":"ev-r1"},)"
       R"({"asset":"ART","room":"r2","room_name":"","event":"ev-r2"}],"failed":[],"sent_count":2,"failed_count":0,)"
       R"("say":"2곳에 보냈습니다.",)" + caveat + "}",
       {"r1", "r2"}},
      {"one of two posts fails",
       {"ART"},
       Json::array({room("r1", "ART"), room("r2", "ART")}),
       {{"r1", "릴레이가 모두 거절했습니다"}},
       R"({"sent":[{"asset":"ART","room":"r2","room_name":"방","event":"ev-r2"}],)"
       R"("failed":[{"asset":"ART","room":"r1","room_name":"방","why":"릴레이가 모두 거절했습니다"}],"sent_count":1,)"
       R"("failed_count":1,"say":"1곳에 보내고 1곳에는 못 보냈습니다. 못 간 곳만 다시 보내시면 됩니다.",)" + caveat + "}",
       {"r1", "r2"}},
      {"an asset without rooms beside a room reached",
       {"NONE", "ART"},
       Json::array({room("r1", "ART")}),
       {},
       R"({"sent":[{"asset":"ART","room":"r1","room_name":"방","event":"ev-r1"}],)"
       R"("failed":[{"asset":"NONE","room":null,"room_name":null,"why":)" + no_room + R"(}],"sent_count":1,)"
       R"("failed_count":1,"say":"1곳에 보내고 1곳에는 못 보냈습니다. 못 간 곳만 다시 보내시면 됩니다.",)" + caveat + "}",
       {"r1"}},
      {"nothing reached",
       {"ART", "bad-name"},
       Json::array({room("r1", "ART")}),
       {{"r1", "안 됨"}},
       R"({"sent":[],"failed":[{"asset":"bad-name","room":null,"why":)" + bad +
           R"(},{"asset":"ART","room":"r1","room_name":"방","why":"안 됨"}],"sent_count":0,"failed_count":2,)"
           R"("say":"2곳 모두 못 보냈습니다. 아래 이유를 봐 주세요.",)" + caveat + "}",
       {"r1"}},
      {"an object for a room list",
       {"ART"},
       Json::object({{"r1", room("r1", "ART")}}),
       {},
       R"({"sent":[],"failed":[{"asset":"ART","room":null,"room_name":null,"why":)" + no_room +
           R"(}],"sent_count":0,"failed_count":1,)" + nothing_to + "}",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTalk talk;
    talk.rooms = c.rooms;
    talk.failing = c.failing;
    // The text is trimmed and the link put on a line of its own, which the check on each post
    // below confirms.
    auto r = announce_to_fan_rooms(c.assets, " hi ", "https://shop.example/a?b=1", talk.ops());
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(without_limits(*r), c.want);
    std::vector<std::string> posted;
    for (const auto& [id, text] : talk.posts) {
      posted.push_back(id);
      EXPECT_EQ(text, "hi\nhttps://shop.example/a?b=1");
    }
    // Posts run at the same time, so the order in which they were recorded means nothing.
    std::sort(posted.begin(), posted.end());
    EXPECT_EQ(posted, c.posted);
    // The identity is asked for once per announcement, however many rooms there are, and not at
    // all when there is nowhere to post.
    EXPECT_EQ(talk.identity_calls, c.posted.empty() ? 0 : 1);
  }
}

// Results must be matched to rooms by position and not by the order in which posts end, and no
// more than twenty go out in one announcement.
TEST(FanAnnounce, TwentyRoomsAtOnceMatchedByPosition) {
  ScriptedTalk talk;
  Json rooms = Json::array();
  // 21 rooms, r100 to r120: one more than is sent at a time.
  for (int i = 0; i < 21; ++i) rooms.push_back(room("r" + std::to_string(100 + i), "ART", "방" + std::to_string(i)));
  talk.rooms = rooms;
  talk.held_back = "r100";  // the first target finishes last
  talk.failing = {{"r101", "거절"}};
  auto r = announce_to_fan_rooms({"ART"}, "공지", std::nullopt, talk.ops(20));
  ASSERT_TRUE(r.ok()) << r.message();
  // If the posts ran one after another, the first would wait in vain for the other nineteen.
  EXPECT_FALSE(talk.held_timed_out) << "the posts did not run at the same time";
  EXPECT_EQ(talk.posts.size(), 20u);
  ASSERT_EQ(r->sent.size(), 19u);
  for (size_t k = 0; k < r->sent.size(); ++k) {
    // Skips r101, whose post fails: k = 0 is room 0, k = 1 is room 2 and k = 18 is room 19. r100
    // comes first although it finished last.
    const int i = k == 0 ? 0 : static_cast<int>(k) + 1;
    EXPECT_EQ(r->sent[k].room, "r" + std::to_string(100 + i));
    EXPECT_EQ(r->sent[k].room_name, "방" + std::to_string(i));
    EXPECT_EQ(r->sent[k].event, "ev-r" + std::to_string(100 + i));
  }
  // The room left out for the limit stands before the failed post, as it is known before anything
  // is sent.
  EXPECT_EQ(json_write(record_json(r->failed)),
            R"([{"asset":"ART","room":"r120","room_name":"방20","why":"한 번에 20개 방까지만 보냅니다. 이 방은 아직 안 )"
            R"(보냈습니다 — 다시 눌러 주세요."},{"asset":"ART","room":"r101","room_name":"방1","why":"거절"}])");
  EXPECT_EQ(r->say, "19곳에 보내고 2곳에는 못 보냈습니다. 못 간 곳만 다시 보내시면 됩니다.");

  // Exactly twenty rooms are all posted to.
  ScriptedTalk twenty;
  // Dropping r120 leaves exactly twenty, none of them held back or failing, so nothing is reported
  // as unsent.
  rooms.erase(rooms.size() - 1);
  twenty.rooms = rooms;
  auto all = announce_to_fan_rooms({"ART"}, "공지", std::nullopt, twenty.ops());
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->sent_count, 20);
  EXPECT_EQ(all->failed_count, 0);
}

// Without an identity no post can work, so the whole call fails with that one reason; the refused
// name isn't reported either.
TEST(FanAnnounce, AnIdentityFailurePostsNothing) {
  ScriptedTalk talk;
  talk.rooms = Json::array({room("r1", "ART")});
  talk.identity = fail("대화 열쇠 파일이 손상되었습니다");
  auto r = announce_to_fan_rooms({"ART", "bad-name"}, "공지", std::nullopt, talk.ops());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "대화 열쇠 파일이 손상되었습니다");
  EXPECT_TRUE(talk.posts.empty());
}

// Through the command entry: the rooms come from the relay double, the
// assets from the simulated node, posts go back to the relays.
class FanRoomCommands : public TalkSuite {
 protected:
  // Every relay serves `events` (matching the kinds asked) to `reads`
  // connections, then takes events.
  void relays_serve(const Json& events, int reads) {
    // Clears the earlier scripts and frames, so a test can call this again halfway through for a
    // second round.
    ASSERT_TRUE(relays_->reset());
    Json serve = Json::object();
    serve["steps"] = Json::array(
        {Json{{"recv", 1}}, Json{{"serve", Json{{"events", events}, {"eose", true}, {"match_kinds", true}}}}});
    Json scripts = Json::array();
    // One script per connection, in order: `reads` of them serve the events, and the one that
    // follows takes what is posted. Too small a number would hand a reading connection the
    // accepting script.
    for (int i = 0; i < reads; ++i) scripts.push_back(serve);
    scripts.push_back(accept_script());
    // All relays get the same scripts, so each room arrives several times and must still be listed
    // once.
    for (const std::string& n : relay_sim_names()) ASSERT_TRUE(relays_->script(n, scripts));
  }
  // The asset stands both in a tag and in the content. Kind 40 is Nostr's channel creation event,
  // whose id is the room's id.
  static Json room_event(uint8_t who, const std::string& asset, const std::string& name, int64_t at) {
    Json content = Json{{"name", name}, {"about", ""}, {"asset", asset}};
    return test_signed_event(who, 40, Json::array({topic_tag(), Json::array({"asset", asset})}), json_write(content), at);
  }
};

TEST_F(FanRoomCommands, RoomsPerAssetFromTheNodeAndTheRelays) {
  const Json older = room_event(1, "art", "옛 방", 100);
  const Json newer = room_event(2, "ART", "새 방", 200);
  const Json other = room_event(1, "ART/SUB", "다른", 300);
  relays_serve(Json::array({older, newer, other}), 2);
  // "ART!" makes ART issued here, ZED has no room, and the wallet doesn't hold ART/SUB, so that
  // room appears nowhere and two groups remain.
  env_->node.fault("result", "listmyassets", 0, 1, R"("result":{"ART":1,"ART!":1,"ZED":2})");
  const Json a = answer("fan_rooms");
  EXPECT_EQ(a["ok"], true);
  ASSERT_EQ(a["groups"].size(), 2u) << a;
  // The room tagged "art" joins the one tagged "ART", newest first.
  EXPECT_EQ(json_write(a["groups"][0]["rooms"]),
            json_write(Json::array({Json{{"id", newer["id"]}, {"name", "새 방"}, {"about", ""}, {"created_at", 200}},
                                    Json{{"id", older["id"]}, {"name", "옛 방"}, {"about", ""}, {"created_at", 100}}})));
  EXPECT_EQ(a["groups"][0]["i_issued"], true);
  EXPECT_EQ(a["groups"][1]["need_room"], true);
  EXPECT_EQ(a["with_room"], 1);
  EXPECT_EQ(a["say"], "자산 2개 중 1개에 팬 방이 있습니다.");
  EXPECT_EQ(a["assets_why"], nullptr);

  // The node unreachable: the rooms are still read, nothing is grouped.
  relays_serve(Json::array({older}), 2);
  // A count of -1 keeps the fault going until clear_faults() below.
  env_->node.fault("drop", "listmyassets", 0, -1);
  // Supplies the wording for an unreachable node; it is reset straight after the call so that it
  // doesn't reach later tests.
  set_node_away_words([] { return std::string("노드에 닿지 못했습니다. 노드가 꺼져 있습니다."); });
  const Json down = answer("fan_rooms");
  set_node_away_words({});
  EXPECT_EQ(down["ok"], false);
  // In the owner's words; the connection's stay in the log.
  EXPECT_EQ(down["assets_why"], "노드에 닿지 못했습니다. 노드가 꺼져 있습니다.") << down;
  EXPECT_EQ(down["rooms_why"], nullptr);
  EXPECT_EQ(down["groups"], Json::array());
  EXPECT_TRUE(down["say"].get<std::string>().starts_with("자산을 읽지 못했습니다: ")) << down;
  // The relays were still asked although the node had failed.
  EXPECT_GT(relay_frames(), 0);

  // The rooms unreadable: the assets still come, each without rooms.
  env_->node.clear_faults();
  env_->node.fault("result", "listmyassets", 0, -1, R"("result":{"ART":1,"B":1})");
  // The real operations with only the room list replaced. fan_rooms is called directly so that
  // these can be handed in.
  FanTalkOps ops = talk_fan_ops();
  ops.room_list = [] { return Result<Json>(fail("릴레이 네 곳 모두 답하지 않았습니다")); };
  const FanRoomsAnswer no_rooms = fan_rooms(ops);
  // Either failure makes ok false; which of the two reasons is set tells them apart.
  EXPECT_FALSE(no_rooms.ok);
  EXPECT_EQ(no_rooms.assets_why, std::nullopt);
  EXPECT_EQ(no_rooms.rooms_why, "릴레이 네 곳 모두 답하지 않았습니다");
  EXPECT_EQ(no_rooms.groups.size(), 2u);
  EXPECT_EQ(no_rooms.with_room, 0);
  EXPECT_EQ(no_rooms.say, "자산은 2개 읽었지만 방 목록을 읽지 못했습니다: 릴레이 네 곳 모두 답하지 않았습니다");
}

TEST_F(FanRoomCommands, AnnouncementReachesTheRoomThroughTheRelays) {
  const Json art = room_event(1, "ART", "팬 방", 100);
  // The list read (rooms and metadata), then the post's own room check.
  relays_serve(Json::array({art}), 3);
  env_->node.fault("result", "listmyassets", 0, -1, R"("result":{"ART":1})");
  // "art" in small letters must find the room of ART, and a null link adds no second line to the
  // text.
  const Json a = answer("fan_announce", {{"assets", Json::array({"art", "NONE"})}, {"text", " 새 음반이 나왔습니다 "},
                                         {"link", nullptr}});
  ASSERT_EQ(a["sent"].size(), 1u) << a;
  EXPECT_EQ(a["sent"][0]["room"], art["id"]);
  EXPECT_EQ(a["sent"][0]["room_name"], "팬 방");
  EXPECT_EQ(a["failed"][0]["asset"], "NONE");
  EXPECT_EQ(a["say"], "1곳에 보내고 1곳에는 못 보냈습니다. 못 간 곳만 다시 보내시면 됩니다.");
  // Answered once the shop's relay has it; the other relays are written behind.
  const auto is_event = [](const std::string& frame) {
    // Frames that don't parse, or aren't arrays, count as something else instead of stopping the
    // test.
    auto sent = json_parse(frame);
    return sent && sent->is_array() && (*sent)[0] == "EVENT";
  };
  EXPECT_TRUE(eventually([&] { return std::ranges::any_of(relays_->frames("b"), is_event); }));
  bool seen = false;
  for (const std::string& frame : relays_->frames("b")) {
    // The same relay also recorded the requests made while reading the rooms.
    if (!is_event(frame)) continue;
    const auto sent = json_parse(frame);
    const Json& e = (*sent)[1];
    // Kind 42 is Nostr's channel message; its first tag must name the room's creation event as the
    // root, or the message belongs to no room.
    EXPECT_EQ(e["kind"], 42);
    EXPECT_EQ(e["content"], "새 음반이 나왔습니다");
    // The answer's event id is the one that really went to the relay.
    EXPECT_EQ(e["id"], a["sent"][0]["event"]);
    EXPECT_EQ(e["tags"][0], event_tag(art["id"], "root"));
    seen = true;
  }
  // Without this the loop above would pass even if no event had been found.
  EXPECT_TRUE(seen);

  // The decoder: assets must be a list; a missing link is none.
  EXPECT_TRUE(outcome("fan_announce", {{"assets", "ART"}, {"text", "x"}}).starts_with("error: ")) ;
  // An empty list gets through the decoder and is refused by the announcement itself, so the
  // message is its own.
  EXPECT_EQ(outcome("fan_announce", {{"assets", Json::array()}, {"text", "x"}}), "error: 어느 자산의 방에 보낼지 골라 주세요.");
}

}  // namespace
}  // namespace qs::talk::test
