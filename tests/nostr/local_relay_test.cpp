#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"
#include "local_relay_fixture.h"
#include "nostr/relay_service.h"
#include "nostr/relay_status.h"
#include "nostr/relay_store.h"
#include "runtime/runtime.h"
#include "signed_events.h"
#include "support/failing_opens.h"
#include "support/json_text.h"
#include "support/raw_http_client.h"
#include "support/read_outcomes.h"

namespace qs::nostr {
namespace {

using test::parse;
using test::RelayPeer;
using test::signed_event;

using test::kNow;

HeldEvent held(const Json& e) { return std::make_shared<const Json>(e); }

std::string verdict_text(const RelayVerdict& v) { return (v.accepted ? "true " : "false ") + v.message; }

size_t stored_posts() { return relay_query_posts_for_tests({Json::object()}).size(); }

class LocalRelayStore : public test::LocalRelayTest {};

// What a shop post needs, step by step, on a clock held at kNow.
TEST_F(LocalRelayStore, ShopPostAdmission) {
  test::FixedClock clock(kNow);
  const Json room = signed_event(40, Json::array(), R"({"name":"방"})", kNow);
  ASSERT_EQ(verdict_text(relay_accept_shop_post(held(room))), "true ");
  const auto post = [](const std::string& content, const char* tags = "[]", int64_t at = kNow, int64_t kind = 1) {
    return signed_event(kind, parse(tags), content, at);
  };
  Json forged = post("RVN forged");
  forged["content"] = "RVN changed";
  Json fractional = post("RVN");
  fractional["kind"] = 1.0;
  // The same post with its id in capitals: the signature check alone takes it.
  Json upper = post("RVN twin");
  upper["id"] = to_upper_unicode(upper["id"].get<std::string>());
  Json upper_sig = post("RVN twin sig");
  upper_sig["sig"] = to_upper_unicode(upper_sig["sig"].get<std::string>());
  const std::string big(32'800, 'r');
  const Json big_post = post("RVN " + big);
  const Json big_record = signed_event(30402, parse(R"([["d","shop:CAFE"]])"), "\"" + big + "\"", kNow);
  struct Case {
    std::string what;
    Json event;
    std::string verdict;
  };
  const Case cases[] = {
      {"RVN price", post("RVN price"), "true "},
      {"the weather", post("sunny today"), "false blocked: 레이븐 이야기가 아니라서 저장하지 않습니다"},
      {"an address-shaped word", post("pay to R" + std::string(33, 'X') + ". thanks"), "true "},
      {"a word of 35", post("pay R" + std::string(34, 'X')),
       "false blocked: 레이븐 이야기가 아니라서 저장하지 않습니다"},
      {"a topic tag in capitals", post("hello", R"([["t","RaVeNcOiN"]])"), "true "},
      {"Korean topic word", post("레이븐 모임"), "true "},
      {"a message in a room stored here",
       post("hi", (R"([["e",")" + room["id"].get<std::string>() + R"("]])").c_str(), kNow, 42), "true "},
      {"a message in an unknown room", post("hi", R"([["e","nope"]])", kNow, 42),
       "false blocked: 레이븐 이야기가 아니라서 저장하지 않습니다"},
      {"a room edit without topic", post("{}", R"([["e","r"]])", kNow, 41),
       "false blocked: 레이븐 이야기가 아니라서 저장하지 않습니다"},
      {"kind 0", post("{}", "[]", kNow, 0), "false restricted: 이 릴레이는 가게 글만 받습니다"},
      {"kind 1.0", fractional, "false restricted: 이 릴레이는 가게 글만 받습니다"},
      {"a forged signature", forged, "false invalid: 서명이 맞지 않습니다"},
      {"an id in capitals", upper, "false invalid: 이벤트 ID·공개키·서명 모양이 올바르지 않습니다."},
      {"a signature in capitals", upper_sig, "false invalid: 이벤트 ID·공개키·서명 모양이 올바르지 않습니다."},
      {"a post too big", big_post,
       "false invalid: 글이 너무 큽니다(" + std::to_string(json_write(big_post).size()) + "바이트)"},
      {"a record too big", big_record,
       "false invalid: 가게 글이 너무 큽니다(" + std::to_string(json_write(big_record).size()) + "바이트)"},
      {"shop:CAFE/menu", signed_event(30078, parse(R"([["d","shop:CAFE/menu"]])"), R"({"a":1})", kNow), "true "},
      {"content not JSON", signed_event(30078, parse(R"([["d","CAFE"]])"), "menu", kNow),
       "false invalid: 가게 글의 모양이 아닙니다"},
      {"blank content", signed_event(30402, parse(R"([["d","CAFE.X#1"]])"), " \n ", kNow), "true "},
      {"shop:ab", signed_event(30402, parse(R"([["d","shop:ab"]])"), "", kNow),
       "false invalid: 어느 가게 것인지 적혀 있지 않습니다"},
      {"shop:1ABC", signed_event(30402, parse(R"([["d","shop:1ABC"]])"), "", kNow),
       "false invalid: 어느 가게 것인지 적혀 있지 않습니다"},
      {"no d", signed_event(30402, parse(R"([["t","rvn"]])"), "", kNow),
       "false invalid: 어느 가게 것인지 적혀 있지 않습니다"},
      {"900 s ahead", post("RVN ahead", "[]", kNow + 900), "true "},
      {"901 s ahead", post("RVN further", "[]", kNow + 901), "false invalid: 시각이 미래입니다"},
      {"90 days back", post("RVN old", "[]", kNow - 7'776'000), "true "},
      {"a second earlier", post("RVN older", "[]", kNow - 7'776'001), "false invalid: 너무 오래된 글입니다"},
  };
  for (const Case& c : cases) EXPECT_EQ(verdict_text(relay_accept_shop_post(held(c.event))), c.verdict) << c.what;
}

TEST_F(LocalRelayStore, CopiesAndReplaceableRecords) {
  test::FixedClock clock(kNow);
  const Json p = test::rvn_post("once", kNow);
  EXPECT_EQ(verdict_text(relay_accept_shop_post(held(p))), "true ");
  EXPECT_EQ(verdict_text(relay_accept_shop_post(held(p))), "true duplicate: 이미 있습니다");
  EXPECT_EQ(stored_posts(), 1u);

  const auto menu = [](int64_t at, const char* v) {
    return signed_event(30078, parse(R"([["d","shop:CAFE"]])"), std::string(R"({"v":")") + v + "\"}", at);
  };
  // Two versions of one time: the lower id is kept, whichever came first.
  Json low = menu(kNow - 10, "a"), high = menu(kNow - 10, "same time");
  if (low["id"] > high["id"]) std::swap(low, high);
  for (const bool low_first : {true, false}) {
    reset_relay_stores_for_tests();
    const Json& first = low_first ? low : high;
    const Json& second = low_first ? high : low;
    ASSERT_EQ(verdict_text(relay_accept_shop_post(held(first))), "true ");
    EXPECT_EQ(verdict_text(relay_accept_shop_post(held(second))), low_first ? "true duplicate: 옛 글입니다" : "true ")
        << low_first;
    EXPECT_EQ(verdict_text(relay_accept_shop_post(held(low))), "true duplicate: 옛 글입니다") << low_first;
    EXPECT_EQ(verdict_text(relay_accept_shop_post(held(menu(kNow - 20, "older")))), "true duplicate: 옛 글입니다");
    const auto records = relay_query_posts_for_tests({parse(R"({"kinds":[30078]})")});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ((*records[0])["id"], low["id"]) << low_first;
  }
  // Another author's record of the same d stays beside it.
  ASSERT_EQ(verdict_text(relay_accept_shop_post(
                held(signed_event(30078, parse(R"([["d","shop:CAFE"]])"), "{}", kNow, 2)))),
            "true ");
  EXPECT_EQ(relay_query_posts_for_tests({parse(R"({"kinds":[30078]})")}).size(), 2u);

  // A record's address is its first "d" tag: a newer record of its second
  // one stands beside it.
  reset_relay_stores_for_tests();
  ASSERT_EQ(verdict_text(relay_accept_shop_post(
                held(signed_event(30078, parse(R"([["d","shop:CAFE"],["d","shop:TEA"]])"), "{}", kNow - 5)))),
            "true ");
  ASSERT_EQ(verdict_text(relay_accept_shop_post(held(signed_event(30078, parse(R"([["d","shop:TEA"]])"), "{}", kNow)))),
            "true ");
  EXPECT_EQ(relay_query_posts_for_tests({parse(R"({"kinds":[30078]})")}).size(), 2u);
  EXPECT_EQ(verdict_text(relay_accept_shop_post(
                held(signed_event(30078, parse(R"([["d","shop:CAFE"],["d","x"]])"), "{}", kNow - 9)))),
            "true duplicate: 옛 글입니다");
}

TEST_F(LocalRelayStore, TheStoresKeepTheirCaps) {
  test::FixedClock clock(kNow);
  std::vector<std::string> ids;
  for (int i = 0; i < 5'001; ++i) {
    const Json p = test::rvn_post(std::to_string(i), kNow - 5'001 + i);
    ids.push_back(p["id"]);
    ASSERT_TRUE(relay_accept_shop_post(held(p)).accepted);
  }
  const auto posts = relay_query_posts_for_tests({Json::object()});
  ASSERT_EQ(posts.size(), 5'000u);
  EXPECT_EQ((*posts.front())["id"], ids[1]);
  EXPECT_EQ((*posts.back())["id"], ids.back());

  // Channel events: a known id dropped, the oldest beyond 2,000 gone, and
  // those older than 24 hours pruned at the next store.
  relay_store_event(held(Json{{"id", "day-old"}, {"created_at", kNow - 86'401}}));
  for (int i = 0; i < 2'001; ++i) relay_store_event(held(Json{{"id", "c" + std::to_string(i)}, {"created_at", kNow}}));
  relay_store_event(held(Json{{"id", "c2000"}, {"created_at", kNow}}));
  const auto channel = relay_query_channel({Json::object()}, 0);
  ASSERT_EQ(channel.size(), 2'000u);
  EXPECT_EQ((*channel.front())["id"], "c1");
  EXPECT_EQ(relay_query_channel({parse(R"({"ids":["c5"]})")}, kNow + 1).size(), 0u);
  // One the cap evicted is new again (c1 goes); one of a day ago takes c2's
  // place until the next store prunes it.
  relay_store_event(held(Json{{"id", "c0"}, {"created_at", kNow}}));
  relay_store_event(held(Json{{"id", "day-old"}, {"created_at", kNow - 86'401}}));
  relay_store_event(held(Json{{"id", "c0"}, {"created_at", kNow}}));
  const auto again = relay_query_channel({Json::object()}, 0);
  ASSERT_EQ(again.size(), 1'999u);
  EXPECT_EQ((*again.front())["id"], "c3");
  EXPECT_EQ((*again.back())["id"], "c0");
  EXPECT_EQ(relay_query_channel({}, 0).size(), 0u);
  EXPECT_EQ(relay_query_posts_for_tests({}).size(), 0u);
}

TEST_F(LocalRelayStore, TheFileIsSavedReloadedAndADamagedOneMovedAside) {
  test::FixedClock clock(kNow);
  // Missing: an empty store; the status query has the next pass write it.
  EXPECT_EQ(relay_post_count_for_status(), 0u);
  EXPECT_TRUE(relay_save_once());
  EXPECT_EQ(content("relay-events.json"), R"({"events":[]})");
  EXPECT_FALSE(relay_save_once());  // nothing changed since

  const Json a = test::rvn_post("a", kNow);
  Json b = test::rvn_post("b", kNow + 1);
  ASSERT_TRUE(relay_accept_shop_post(held(a)).accepted);
  ASSERT_TRUE(relay_accept_shop_post(held(b)).accepted);
  EXPECT_TRUE(relay_save_once());
  EXPECT_EQ(content("relay-events.json"), "{\"events\":[" + json_write(a) + "," + json_write(b) + "]}");

  // A restart reads it back as it was.
  reset_relay_stores_for_tests();
  const auto back = relay_query_posts_for_tests({Json::object()});
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(json_write(*back[1]), json_write(b));

  // Damaged: moved aside under its own name, the store empty.
  const std::string aside = "relay-events.json.bad-" + std::to_string(kNow);
  for (const char* damaged : {"{\"events\":5}", "{not json", "{}"}) {
    reset_relay_stores_for_tests();
    put("relay-events.json", damaged);
    EXPECT_EQ(relay_post_count_for_status(), 0u) << damaged;
    EXPECT_FALSE(exists("relay-events.json")) << damaged;
    EXPECT_EQ(content(aside), damaged);
    std::filesystem::remove(path(aside));
  }
}

// Another's flood evicts the earliest of others, never this computer's
// own posts, also after a restart.
TEST_F(LocalRelayStore, ThisComputersPostsAreNotEvictedByOthers) {
  test::FixedClock clock(kNow);
  const Json listing = signed_event(30402, parse(R"([["d","shop:CAFE/latte"]])"), R"({"price":5000})", kNow - 9000, 9);
  const Json early = test::rvn_post("someone's first", kNow - 8000, 2);
  ASSERT_TRUE(relay_accept_shop_post(held(early)).accepted);
  ASSERT_TRUE(relay_accept_shop_post(held(listing), true).accepted);
  ASSERT_TRUE(relay_save_once());
  reset_relay_stores_for_tests();
  for (int i = 0; i < 5'000; ++i)
    ASSERT_TRUE(
        relay_accept_shop_post(held(test::rvn_post("flood " + std::to_string(i), kNow - 5'000 + i, 3))).accepted);
  const auto posts = relay_query_posts_for_tests({Json::object()});
  ASSERT_EQ(posts.size(), 5'000u);
  EXPECT_EQ(relay_query_posts_for_tests({parse(R"({"kinds":[30402]})")}).size(), 1u);
  EXPECT_EQ(relay_query_posts_for_tests({Json{{"ids", Json::array({early["id"]})}}}).size(), 0u);
}

// The duplicate, address and eviction indexes agree with what is stored
// after every kind of change, also across restarts from the file and its
// journal.
TEST_F(LocalRelayStore, TheIndexesFollowReplacementsEvictionsAndRestarts) {
  test::FixedClock clock(kNow);
  const auto record = [](const std::string& d, int64_t at, uint8_t key) {
    return signed_event(30078, Json::array({Json::array({"d", d})}), "{}", at, key);
  };
  const Json menu_old = record("shop:CAFE", kNow - 20, 1), menu_new = record("shop:CAFE", kNow - 10, 1);
  const Json other_menu = record("shop:CAFE", kNow - 15, 2), tea = record("shop:TEA", kNow - 30, 1);
  const Json room = signed_event(40, Json::array(), R"({"name":"방"})", kNow - 50);
  const Json in_room = signed_event(42, Json::array({Json::array({"e", room["id"]})}), "hi", kNow);
  std::vector<Json> flood;
  for (int i = 0; i < 5'001; ++i) flood.push_back(test::rvn_post("flood " + std::to_string(i), kNow - 6'000 + i, 3));
  const Json restart;  // a save pass, then the store read again from the file and its journal

  const std::string taken = "true ", again = "true duplicate: 이미 있습니다", older = "true duplicate: 옛 글입니다";
  struct Step {
    const Json* event;
    std::string verdict;
  };
  struct Case {
    std::string what;
    std::vector<Step> steps;
    std::vector<const Json*> stored, gone;
  };
  std::vector<Case> cases = {
      {"replaced, then both versions again",
       {{&menu_old, taken},
        {&menu_new, taken},
        {&menu_old, older},
        {&menu_new, older},
        {&restart, ""},
        {&menu_old, older},
        {&menu_new, older}},
       {&menu_new},
       {&menu_old}},
      {"one d from two authors, another d beside",
       {{&menu_old, taken}, {&other_menu, taken}, {&menu_new, taken}, {&other_menu, older}, {&tea, taken}},
       {&other_menu, &menu_new, &tea},
       {&menu_old}},
      {"a room read back from the file", {{&room, taken}, {&restart, ""}, {&in_room, taken}}, {&room, &in_room}, {}},
  };
  // Evicted, posted again, then changes journaled over a full file.
  Case evicted{"evictions and re-posts", {}, {}, {}};
  for (const Json& f : flood) evicted.steps.push_back({&f, taken});
  evicted.steps.insert(evicted.steps.end(), {{&flood[0], taken},  // flood[1] goes
                                             {&restart, ""},
                                             {&flood[0], again},
                                             {&flood[1], taken},  // flood[2] goes
                                             {&menu_old, taken},  // flood[3] goes
                                             {&menu_new, taken},
                                             {&restart, ""},
                                             {&menu_old, older},
                                             {&menu_new, older},
                                             {&flood[1], again},
                                             {&flood[2], taken}});  // flood[4] goes
  evicted.stored = {&flood[0], &flood[1], &flood[2], &flood[5], &flood[5'000], &menu_new};
  evicted.gone = {&flood[3], &flood[4], &menu_old};
  cases.push_back(std::move(evicted));

  for (const Case& c : cases) {
    reset_relay_stores_for_tests();
    std::filesystem::remove(path("relay-events.json"));
    std::filesystem::remove(path("relay-events.journal"));
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (step.event == &restart) {
        EXPECT_TRUE(relay_save_once()) << c.what;
        reset_relay_stores_for_tests();
        continue;
      }
      ASSERT_EQ(verdict_text(relay_accept_shop_post(held(*step.event))), step.verdict) << c.what << ", step " << i;
    }
    // Found by id and by walking the store alike.
    std::set<std::string> walked;
    for (const HeldEvent& e : relay_query_posts_for_tests({Json::object()}))
      walked.insert((*e)["id"].get<std::string>());
    for (const auto& [events, want] : {std::pair{&c.stored, 1u}, std::pair{&c.gone, 0u}})
      for (const Json* e : *events) {
        EXPECT_EQ(relay_query_posts_for_tests({Json{{"ids", Json::array({(*e)["id"]})}}}).size(), want) << c.what;
        EXPECT_EQ(walked.count((*e)["id"].get<std::string>()), want) << c.what;
      }
  }
  // Two filters naming ids: each stored event once, in store order.
  const auto both = relay_query_posts_for_tests({Json{{"ids", Json::array({flood[2]["id"], flood[0]["id"]})}},
                                                 Json{{"ids", Json::array({flood[0]["id"], "nope"})}, {"kinds", {1}}}});
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ((*both[0])["id"], flood[0]["id"]);
  EXPECT_EQ((*both[1])["id"], flood[2]["id"]);
}

// The file or its journal there but not read (no descriptor free): the store
// takes no post and writes nothing, so no rewrite drops the posts only they
// hold; the next use reads them again.
TEST_F(LocalRelayStore, AFileThatCannotBeReadIsReadAgainAndNeverWrittenOver) {
  test::FixedClock clock(kNow);
  const Json in_file = test::rvn_post("in the file", kNow - 20);
  const Json in_journal = test::rvn_post("in the journal", kNow - 10);
  for (const char* unread : {"relay-events.journal", "relay-events.json"}) {
    SCOPED_TRACE(unread);
    reset_relay_stores_for_tests();
    std::filesystem::remove(path("relay-events.json"));
    std::filesystem::remove(path("relay-events.journal"));
    ASSERT_TRUE(relay_accept_shop_post(held(in_file)).accepted);
    ASSERT_TRUE(relay_save_once());
    ASSERT_TRUE(relay_accept_shop_post(held(in_journal)).accepted);
    ASSERT_TRUE(relay_save_once());
    ASSERT_TRUE(exists("relay-events.journal"));
    const std::string file = content("relay-events.json"), journal = content("relay-events.journal");
    reset_relay_stores_for_tests();
    {
      test::FailingOpens full({unread});
      const RelayVerdict refused = relay_accept_shop_post(held(test::rvn_post("meanwhile", kNow - 5)));
      EXPECT_FALSE(refused.accepted);
      EXPECT_TRUE(refused.message.starts_with("error: ")) << refused.message;
      EXPECT_EQ(stored_posts(), 0u);
      EXPECT_EQ(relay_post_count_for_status(), 0u);
      EXPECT_FALSE(relay_save_once());
      EXPECT_GT(full.failed(), 0);
    }
    EXPECT_EQ(content("relay-events.json"), file);
    EXPECT_EQ(content("relay-events.journal"), journal);
    EXPECT_EQ(stored_posts(), 2u);
    // Written whole now, the journal's post with the file's.
    for (int i = 0; i < 50; ++i)
      ASSERT_TRUE(relay_accept_shop_post(held(test::rvn_post("more " + std::to_string(i), kNow - 3))).accepted);
    ASSERT_TRUE(relay_save_once());
    reset_relay_stores_for_tests();
    EXPECT_EQ(relay_query_posts_for_tests({Json{{"ids", Json::array({in_journal["id"]})}}}).size(), 1u);
    EXPECT_EQ(stored_posts(), 52u);
  }
}

// A change is appended while the journal stays smaller than the file; a
// read writes nothing; a restart reads the file and its journal back.
TEST_F(LocalRelayStore, ChangesAreAppendedAndReadsWriteNothing) {
  test::FixedClock clock(kNow);
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(relay_accept_shop_post(held(test::rvn_post(std::to_string(i), kNow - 500 + i))).accepted);
  ASSERT_TRUE(relay_save_once());
  const std::string whole = content("relay-events.json");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(relay_post_count_for_status(), 200u);
  EXPECT_FALSE(relay_save_once());
  const Json added = test::rvn_post("one more", kNow);
  ASSERT_TRUE(relay_accept_shop_post(held(added)).accepted);
  // A newer version replaces a record: its drop is journaled too.
  const auto menu = [](int64_t at) { return signed_event(30078, parse(R"([["d","shop:CAFE"]])"), "{}", at); };
  ASSERT_TRUE(relay_accept_shop_post(held(menu(kNow - 5))).accepted);
  ASSERT_TRUE(relay_accept_shop_post(held(menu(kNow))).accepted);
  ASSERT_TRUE(relay_save_once());
  EXPECT_EQ(content("relay-events.json"), whole);
  EXPECT_LT(content("relay-events.journal").size(), 2'000u);
  // A kill inside an append leaves a torn line: passed over, and the next
  // pass writes the file whole.
  put("relay-events.journal", content("relay-events.journal") + "{\"add\":{\"id\":\"to");
  reset_relay_stores_for_tests();
  const auto back = relay_query_posts_for_tests({Json::object()});
  ASSERT_EQ(back.size(), 202u);
  EXPECT_EQ((*back[200])["id"], added["id"]);
  EXPECT_EQ((*back[201])["created_at"], kNow);
  EXPECT_TRUE(relay_save_once());
  EXPECT_FALSE(exists("relay-events.journal"));
  // Once the journal would pass the file's size the file is written whole
  // and the journal goes.
  ASSERT_TRUE(relay_accept_shop_post(held(test::rvn_post("after the rewrite", kNow - 1))).accepted);
  ASSERT_TRUE(relay_save_once());
  EXPECT_TRUE(exists("relay-events.journal"));
  for (int i = 0; i < 300; ++i)
    ASSERT_TRUE(relay_accept_shop_post(held(test::rvn_post("more " + std::to_string(i), kNow - 100))).accepted);
  ASSERT_TRUE(relay_save_once());
  EXPECT_FALSE(exists("relay-events.journal"));
  reset_relay_stores_for_tests();
  EXPECT_EQ(relay_query_posts_for_tests({Json::object()}).size(), 503u);
}

TEST_F(LocalRelayStore, TheLiveFeedWakesOnlyListenersThatWantTheEvent) {
  std::atomic<int> woken{0};
  auto listener = relay_live_listen([&woken] { ++woken; });
  listener->want(std::make_shared<const std::vector<Json>>(std::vector<Json>{parse(R"({"kinds":[42]})")}));
  relay_live_send(held(parse(R"({"id":"a","kind":1})")));
  EXPECT_EQ(woken.load(), 0);
  EXPECT_TRUE(listener->take().empty());
  relay_live_send(held(parse(R"({"id":"b","kind":42})")));
  EXPECT_EQ(woken.load(), 1);
  EXPECT_EQ(listener->take().size(), 1u);
  relay_live_unlisten(listener);
}

TEST_F(LocalRelayStore, TheSaveLoopWritesWhatWasTakenIn) {
  set_relay_save_interval_for_tests(std::chrono::milliseconds(50));
  static std::atomic<bool> started{false};
  if (!started.exchange(true)) rt_spawn([] { relay_save_loop(); });
  RelayPeer peer(port());
  const Json post = test::rvn_post("saved by the loop", now_unix());
  EXPECT_EQ(peer.publish(post), Json::array({"OK", post["id"], true, ""}));
  EXPECT_TRUE(test::eventually([&] { return content("relay-events.json").find(post["id"].get<std::string>()) != std::string::npos; }));
  set_relay_save_interval_for_tests(std::chrono::milliseconds(0));
}

class LocalRelayService : public test::LocalRelayTest {};

TEST_F(LocalRelayService, RequestsAnswerNewestFirstUnderTheirLimit) {
  test::FixedClock clock(kNow);
  for (int i = 0; i < 600; ++i) ASSERT_TRUE(relay_accept_shop_post(held(test::rvn_post(std::to_string(i), kNow - 600 + i))).accepted);
  RelayPeer peer(port());
  struct Case {
    const char* filters;
    size_t events;
  };
  const Case cases[] = {
      {R"([{"kinds":[1],"limit":3}])", 3},
      {R"([{"kinds":[1],"limit":1000}])", 500},
      {R"([{"kinds":[1]}])", 200},
      {R"([{"kinds":[1],"limit":-1}])", 200},
      {R"([{"kinds":[1],"limit":0}])", 0},
      {R"([{"kinds":[1],"limit":2},{"kinds":[1],"limit":4}])", 4},
      {R"([])", 0},
      {R"([{"kinds":[2]}])", 0},
  };
  for (const Case& c : cases) {
    Json req = Json::array({"REQ", "a"});
    for (const Json& f : parse(c.filters)) req.push_back(f);
    peer.send(req);
    const std::vector<Json> frames = peer.until_eose("a");
    ASSERT_EQ(frames.size(), c.events + 1) << c.filters;
    if (c.events > 0) {
      EXPECT_EQ(frames[0][2]["created_at"], kNow - 1) << c.filters;
      EXPECT_EQ(frames[0][0], "EVENT");
      EXPECT_EQ(frames[0][1], "a");
    }
  }
}

TEST_F(LocalRelayService, LiveEventsFollowTheSubscriptions) {
  test::FixedClock clock(kNow);
  RelayPeer reader(port()), writer(port());
  reader.send(parse(R"(["REQ","s",{"kinds":[1]}])"));
  ASSERT_EQ(reader.until_eose("s").size(), 1u);
  reader.send(parse(R"(["REQ","t",{"kinds":[1]}])"));
  ASSERT_EQ(reader.until_eose("t").size(), 1u);

  const Json post = test::rvn_post("live", kNow);
  EXPECT_EQ(writer.publish(post), Json::array({"OK", post["id"], true, ""}));
  std::vector<Json> got = {reader.next(), reader.next()};
  std::set<std::string> subs = {got[0][1], got[1][1]};
  EXPECT_EQ(subs, (std::set<std::string>{"s", "t"}));
  EXPECT_EQ(got[0][2], post);

  // A copy answered "duplicate: 이미 있습니다" goes to no one; CLOSE ends "t".
  EXPECT_EQ(writer.publish(post), Json::array({"OK", post["id"], true, "duplicate: 이미 있습니다"}));
  reader.send(parse(R"(["CLOSE","t"])"));
  // One connection's messages are served in order: once this answers, the
  // CLOSE is done.
  reader.send(parse(R"(["REQ","after-close",{"kinds":[7]}])"));
  ASSERT_EQ(reader.until_eose("after-close").size(), 1u);
  const Json second = test::rvn_post("second", kNow);
  EXPECT_EQ(writer.publish(second)[2], true);
  EXPECT_EQ(reader.next(), Json::array({"EVENT", "s", second}));
  reader.send(parse(R"(["REQ","probe",{"kinds":[7]}])"));
  EXPECT_EQ(reader.next(), parse(R"(["EOSE","probe"])"));

  // Sixteen subscriptions at most ("s", "after-close", "probe" and 13
  // more): a new 17th is refused with CLOSED and "s" keeps being served; a
  // REQ under a held id replaces it.
  for (int i = 0; i < 13; ++i) {
    reader.send(Json::array({"REQ", "n" + std::to_string(i), parse(R"({"kinds":[9]})")}));
    ASSERT_EQ(reader.until_eose("n" + std::to_string(i)).size(), 1u);
  }
  reader.send(parse(R"(["REQ","n13",{"kinds":[9]}])"));
  EXPECT_EQ(reader.next(), parse(R"(["CLOSED","n13","restricted: 구독은 한 연결에 16개까지입니다"])"));
  reader.send(parse(R"(["REQ","n0",{"kinds":[9]}])"));
  EXPECT_EQ(reader.next(), parse(R"(["EOSE","n0"])"));
  const Json third = test::rvn_post("third", kNow);
  EXPECT_EQ(writer.publish(third)[2], true);
  EXPECT_EQ(reader.next(), Json::array({"EVENT", "s", third}));
}

TEST_F(LocalRelayService, OddFramesAndBudgets) {
  test::FixedClock clock(kNow);
  RelayPeer peer(port());
  peer.send(parse(R"(["EVENT",5])"));
  EXPECT_EQ(peer.next(), parse(R"(["OK","",false,"restricted: 이 릴레이는 가게 글만 받습니다"])"));
  for (const char* ignored : {R"(["EVENT"])", "[]", "{}", "not json", R"([5,"x"])", R"(["PING"])", R"(["CLOSE"])"})
    peer.send_text(ignored);
  // A REQ without a text id has nothing to close: it is told in a notice.
  peer.send_text(R"(["REQ",5])");
  EXPECT_EQ(peer.next(), parse(R"(["NOTICE","invalid: 구독 ID는 글자여야 합니다"])"));
  peer.send(parse(R"(["REQ","after",{"kinds":[7]}])"));
  EXPECT_EQ(peer.next(), parse(R"(["EOSE","after"])"));

  // A 300,000-byte message is refused with a notice; the next frame served.
  peer.send_text("[\"EVENT\",\"" + std::string(300'000, 'x') + "\"]");
  EXPECT_EQ(peer.next(), parse(R"(["NOTICE","글이 너무 큽니다"])"));
  peer.send(parse(R"(["REQ","next",{"kinds":[7]}])"));
  EXPECT_EQ(peer.next(), parse(R"(["EOSE","next"])"));

  // 200 other EVENT frames per client (the notice's frame counted as
  // none), then every one refused, also on a new connection.
  for (int i = 1; i < 200; ++i) {
    peer.send(parse(R"(["EVENT",5])"));
    ASSERT_EQ(peer.next()[3], "restricted: 이 릴레이는 가게 글만 받습니다") << i;
  }
  const Json post = test::rvn_post("over budget", kNow);
  EXPECT_EQ(peer.publish(post), Json::array({"OK", post["id"], false, "rate-limited: 한 번에 너무 많습니다"}));
  EXPECT_EQ(stored_posts(), 0u);
  RelayPeer fresh(port());
  EXPECT_EQ(fresh.publish(post), Json::array({"OK", post["id"], false, "rate-limited: 한 번에 너무 많습니다"}));
  // The window slides: ten minutes on, the client is served again.
  auto monotonic = std::make_shared<std::atomic<int64_t>>(0);
  set_relay_monotonic_clock_for_tests(
      [monotonic] { return std::chrono::steady_clock::now() + std::chrono::seconds(monotonic->load()); });
  monotonic->store(601);
  EXPECT_EQ(fresh.publish(post)[2], true);
  set_relay_monotonic_clock_for_tests({});
}

TEST_F(LocalRelayService, AMessageOverTheSocketLimitEndsTheConnection) {
  RelayPeer peer(port());
  peer.send_text(std::string(1024 * 1024 + 1, ' '));
  EXPECT_TRUE(peer.next().is_null());
  EXPECT_NE(peer.last_kind(), RelaySocket::Incoming::Kind::timed_out);
}

// This computer's own connections (from 127.0.0.1, as the program's
// publishing and reads come) hold places of their own beside the 64, past
// one client's share of 8 (RelayNip01.PlacesAreSharedPerClient) but not
// past their 32.
TEST_F(LocalRelayService, ThisComputersOwnConnectionsHaveTheirOwnPlaces) {
  std::vector<std::unique_ptr<RelayPeer>> peers;
  for (size_t i = 0; i < kOwnRelayConnections; ++i) {
    peers.push_back(std::make_unique<RelayPeer>(port()));
    // Each is served: its place is taken by the time it answers.
    peers.back()->send(parse(R"(["REQ","x"])"));
    ASSERT_EQ(peers.back()->next(), parse(R"(["EOSE","x"])")) << i;
  }
  EXPECT_EQ(relay_connection_count_for_tests(), kOwnRelayConnections);
  RelayPeer crowded(port());
  EXPECT_EQ(crowded.next(), parse(R"(["NOTICE","지금 연결이 너무 많습니다. 잠시 뒤에 다시 붙어 주세요."])"));
  EXPECT_TRUE(crowded.next().is_null());
  EXPECT_EQ(relay_connection_count_for_tests(), kOwnRelayConnections);

  peers.back()->close();
  EXPECT_TRUE(test::eventually([] { return relay_connection_count_for_tests() == kOwnRelayConnections - 1; }));
  RelayPeer admitted(port());
  admitted.send(parse(R"(["REQ","y"])"));
  EXPECT_EQ(admitted.next(), parse(R"(["EOSE","y"])"));
}

// While the post store's file or its journal is there but cannot be read,
// everyone who asks the relay is told so, with the file and the reason: a
// REQ it would answer is closed with an "error:" reason, a post (a room's
// message too, whose room it cannot look up) is refused with the store's
// own reason, and the owner's status says it; a REQ for phone-channel
// messages alone is still served. Once the file reads, it all answers again.
TEST_F(LocalRelayService, AStoreThatCannotReadSaysSoToEveryoneWhoAsks) {
  test::FixedClock clock(kNow);
  PhoneChannelHooks hooks;
  hooks.room_allowed = [](std::string_view room) { return room == "room-ok"; };
  set_phone_channel_hooks(hooks);
  const Json room = signed_event(40, Json::array(), R"({"name":"방"})", kNow - 30);
  const Json in_file = test::rvn_post("in the file", kNow - 20);
  const Json in_journal = test::rvn_post("in the journal", kNow - 10);
  const Json message = signed_event(42, Json::array({Json::array({"e", room["id"]})}), "안녕", kNow);
  for (const char* name : {"relay-events.json", "relay-events.journal"})
    for (const test::ReadOutcome outcome : {test::ReadOutcome::folder_in_place, test::ReadOutcome::open_fails}) {
      SCOPED_TRACE(std::string(name) + ", " + std::string(test::read_outcome_name(outcome)));
      reset_relay_stores_for_tests();
      std::filesystem::remove(path("relay-events.json"));
      std::filesystem::remove(path("relay-events.journal"));
      ASSERT_TRUE(relay_accept_shop_post(held(room)).accepted);
      ASSERT_TRUE(relay_accept_shop_post(held(in_file)).accepted);
      ASSERT_TRUE(relay_save_once());
      ASSERT_TRUE(relay_accept_shop_post(held(in_journal)).accepted);
      ASSERT_TRUE(relay_save_once());
      ASSERT_TRUE(exists("relay-events.journal"));
      reset_relay_stores_for_tests();
      const std::string why = std::string("(") + name + ": ";
      {
        test::RecordRead unread(path(name), outcome);
        RelayPeer peer(port());
        peer.send(parse(R"(["REQ","all",{"kinds":[1,40]}])"));
        const Json closed = peer.next();
        ASSERT_EQ(closed.size(), 3u) << closed;
        EXPECT_EQ(closed[0], "CLOSED");
        EXPECT_EQ(closed[1], "all");
        EXPECT_TRUE(closed[2].get<std::string>().starts_with(
            "error: 가게 릴레이가 저장된 글을 읽지 못해 지금은 보여 주지 못합니다 " + why))
            << closed;
        peer.send(parse(R"(["REQ","ch",{"kinds":[42],"#e":["room-ok"]}])"));
        EXPECT_EQ(peer.next(), parse(R"(["EOSE","ch"])"));
        for (const Json& refused : {test::rvn_post("meanwhile", kNow), message}) {
          const Json ok = peer.publish(refused);
          ASSERT_EQ(ok.size(), 4u) << ok;
          EXPECT_EQ(ok[2], false);
          EXPECT_TRUE(ok[3].get<std::string>().starts_with(
              "error: 가게 릴레이가 저장된 글을 읽지 못해 지금은 받지 못합니다 " + why))
              << ok;
        }
        const RelayStatus status = relay_status();
        ASSERT_TRUE(status.unreadable);
        EXPECT_TRUE(status.unreadable->starts_with("가게 릴레이가 저장된 글을 읽지 못합니다 " + why))
            << *status.unreadable;
        EXPECT_EQ(status.events, 0u);
        unread.let_go();
        if (outcome == test::ReadOutcome::folder_in_place) {
          std::filesystem::remove_all(path(name));
          put(name, unread.before());
        }
      }
      RelayPeer peer(port());
      peer.send(parse(R"(["REQ","all",{"kinds":[1,40]}])"));
      const std::vector<Json> answered = peer.until_eose("all");
      EXPECT_EQ(answered,
                (std::vector<Json>{Json::array({"EVENT", "all", in_journal}), Json::array({"EVENT", "all", in_file}),
                                   Json::array({"EVENT", "all", room}), parse(R"(["EOSE","all"])")}));
      EXPECT_EQ(peer.publish(message)[2], true);
      EXPECT_FALSE(relay_status().unreadable);
      EXPECT_EQ(relay_status().events, 4u);
    }
}

// The phone channel through the pairing's interface, filled with doubles.
TEST_F(LocalRelayService, ChannelMessagesGoToTheDeskWithinTheirBudget) {
  test::FixedClock clock(kNow);
  std::atomic<int> handed{0};
  auto monotonic = std::make_shared<std::atomic<int64_t>>(0);
  set_relay_monotonic_clock_for_tests(
      [monotonic] { return std::chrono::steady_clock::time_point(std::chrono::seconds(monotonic->load())); });
  PhoneChannelHooks hooks;
  hooks.room_allowed = [](std::string_view room) { return room == "room-ok"; };
  hooks.channel_event_ok = [](const Json& e) { return e.value("content", "") == "sealed"; };
  hooks.handle_channel_event = [&handed](const Json&, int64_t now) {
    EXPECT_EQ(now, kNow);
    ++handed;
  };
  set_phone_channel_hooks(hooks);
  const auto message = [](int i, const char* room, bool good = true) {
    return Json{{"id", "m" + std::to_string(i)},
                {"kind", 42},
                {"created_at", kNow},
                {"tags", Json::array({Json::array({"e", room})})},
                {"content", good ? "sealed" : "bad"}};
  };
  RelayPeer phone(port()), desk_reader(port());
  desk_reader.send(parse(R"(["REQ","ch",{"kinds":[42]}])"));
  ASSERT_EQ(desk_reader.until_eose("ch").size(), 1u);

  EXPECT_EQ(phone.publish(message(0, "room-ok")), parse(R"(["OK","m0",true,""])"));
  EXPECT_EQ(desk_reader.next(), Json::array({"EVENT", "ch", message(0, "room-ok")}));
  EXPECT_EQ(phone.publish(message(0, "room-ok")), parse(R"(["OK","m0",true,""])"));  // handed on, not stored again
  EXPECT_EQ(phone.publish(message(1, "room-ok", false)), parse(R"(["OK","m1",false,"invalid: 서명이 맞지 않습니다"])"));
  // A room not served is a shop post like any other.
  EXPECT_EQ(phone.publish(message(2, "room-no")), parse(R"(["OK","m2",false,"invalid: 서명이 맞지 않습니다"])"));
  EXPECT_TRUE(test::eventually([&] { return handed.load() == 2; }));
  EXPECT_EQ(relay_query_channel({Json::object()}, 0).size(), 1u);

  // 180 channel messages per 60 seconds (the three above included).
  for (int i = 3; i < 180; ++i) ASSERT_EQ(phone.publish(message(i, "room-ok"))[2], true) << i;
  EXPECT_EQ(phone.publish(message(180, "room-ok")), parse(R"(["OK","m180",false,"rate-limited: 한 번에 너무 많습니다"])"));
  monotonic->store(60);
  EXPECT_EQ(phone.publish(message(181, "room-ok"))[2], true);

  // Channel events older than a day are never sent for a REQ.
  relay_store_event(held(Json{{"id", "old"}, {"kind", 42}, {"created_at", kNow - 86'401}}));
  desk_reader.send(parse(R"(["REQ","old",{"ids":["old","m0"]}])"));
  const auto frames = desk_reader.until_eose("old");
  set_relay_monotonic_clock_for_tests({});
  ASSERT_GE(frames.size(), 1u);
  // (The live copy for "ch" may arrive among them: that one is due.)
  for (const Json& f : frames) {
    if (f.size() > 2 && f[1] == "old") {
      EXPECT_NE(f[2].value("id", ""), "old");
    }
  }
}

TEST_F(LocalRelayService, TheUpgradeAndItsRefusals) {
  struct Case {
    const char* method;
    const char* headers;
    int status;
  };
  const Case cases[] = {
      {"GET", "", 400},
      {"POST", "connection: upgrade\r\nupgrade: websocket\r\nsec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\nsec-websocket-version: 13\r\n", 405},
      {"GET", "connection: keep-alive\r\nupgrade: websocket\r\nsec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\nsec-websocket-version: 13\r\n", 400},
      {"GET", "connection: upgrade\r\nupgrade: h2c\r\nsec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\nsec-websocket-version: 13\r\n", 400},
      {"GET", "connection: upgrade\r\nupgrade: websocket\r\nsec-websocket-version: 13\r\n", 400},
      {"GET", "connection: upgrade\r\nupgrade: websocket\r\nsec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\nsec-websocket-version: 8\r\n", 400},
      {"GET", "connection: keep-alive, Upgrade\r\nupgrade: WebSocket\r\nsec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\nsec-websocket-version: 13\r\nsec-websocket-protocol: nostr\r\n", 101},
  };
  for (const Case& c : cases) {
    test::RawHttpClient client(port());
    ASSERT_TRUE(client.send(test::raw_request(c.method, "/api/relay", "127.0.0.1:" + std::to_string(port()), c.headers)));
    auto a = client.read_answer();
    ASSERT_TRUE(a) << c.headers;
    EXPECT_EQ(a->status, c.status) << c.method << " " << c.headers;
    if (c.status == 101) {
      EXPECT_FALSE(a->header("sec-websocket-protocol"));
      EXPECT_EQ(a->header("sec-websocket-accept"), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    } else if (c.status == 405) {
      // The route table's own refusal of another method.
      EXPECT_EQ(a->header("allow"), "GET, HEAD");
    } else {
      EXPECT_EQ(a->header("content-type"), "text/plain; charset=utf-8") << c.method << " " << c.headers;
      EXPECT_FALSE(a->body.empty());
    }
    if (std::string_view(c.method) != "GET") continue;
    // A HEAD is answered as its GET without the body, and never becomes a
    // socket; its connection goes on.
    test::RawHttpClient head(port());
    const std::string head_request =
        test::raw_request("HEAD", "/api/relay", "127.0.0.1:" + std::to_string(port()), c.headers);
    ASSERT_TRUE(head.send(head_request));
    auto h = head.read_answer(true);
    ASSERT_TRUE(h) << c.headers;
    EXPECT_EQ(h->status, c.status == 101 ? 400 : c.status) << c.headers;
    EXPECT_EQ(h->header("content-type"), "text/plain; charset=utf-8") << c.headers;
    if (c.status != 101) EXPECT_EQ(h->header("content-length"), a->header("content-length")) << c.headers;
    EXPECT_TRUE(h->body.empty()) << c.headers;
    ASSERT_TRUE(head.send(head_request));
    EXPECT_TRUE(head.read_answer(true)) << c.headers;
  }
}

}  // namespace
}  // namespace qs::nostr
