// Publishing the shop map against the relay double: the card and the
// presence note of a publish, the closed shop's one withdrawal, an
// unpublish that a pass cannot undo, and the exit's capped withdrawal.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "map/map_commands.h"
#include "map/map_listing.h"
#include "map/map_publisher.h"
#include "runtime/runtime.h"
#include "support/data_home_test.h"
#include "support/failing_opens.h"
#include "support/nostr_tools.h"
#include "support/relay_sim_list.h"
#include "support/waiting.h"

namespace qs::map {
namespace {

const Json kAccept = Json::parse(R"({"steps":[{"recv":1},{"send":["OK","$id",true,""]}]})");
const Json kRefuse = Json::parse(R"({"steps":[{"recv":1},{"send":["OK","$id",false,"blocked: no maps"]}]})");

class MapPublisher : public test::DataHomeTest {
 protected:
  static void SetUpTestSuite() {
    relays_ = new test::RelaySim();
    ASSERT_TRUE(relays_->start());
  }
  static void TearDownTestSuite() {
    delete relays_;
    relays_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(relays_->reset());
    test::point_relay_list_at(*relays_);
    all_relays(kAccept);
    put("shopkey.json", R"({"sk":")" + std::string(64, '1') + R"("})");
    set_map_publisher_settings({.interval = std::chrono::hours(1),
                                .busy_attempts = 30,
                                .busy_retry = std::chrono::milliseconds(20),
                                .exit_limit = std::chrono::milliseconds(400)});
  }
  void TearDown() override {
    // Let any pass a test started finish before the next one.
    test::wait_until([] { return !map_pass_running_for_tests(); });
    test::restore_relay_list();
    set_map_publisher_settings({});
    update_map_health([](MapHealth& h) { h = {}; });
    reset_map_publisher_for_tests();
  }
  void all_relays(const Json& script) {
    for (const std::string& n : test::relay_sim_names()) ASSERT_TRUE(relays_->script(n, script));
  }
  // Kinds of the events relay "b" received, in order.
  std::vector<int64_t> kinds() {
    std::vector<int64_t> out;
    for (const std::string& f : relays_->frames("b")) {
      auto frame = json_parse(f);
      if (frame && frame->is_array() && frame->size() == 2 && (*frame)[0] == "EVENT")
        out.push_back((*frame)[1]["kind"].get<int64_t>());
    }
    return out;
  }
  Json last_event() {
    auto frames = relays_->frames("b");
    return frames.empty() ? Json() : json_parse(frames.back()).value_or(Json())[1];
  }
  InvokeAnswer run(std::string_view command, Json payload = Json::object()) {
    return shell_.run_json(command, std::move(payload));
  }
  const Json draft_ = {{"name", "골목 카페"}, {"category", "cafe"}, {"area", "wydm9"}};
  test::SubsystemShell shell_{map_subsystem()};
  static inline test::RelaySim* relays_ = nullptr;
};

TEST_F(MapPublisher, PublishSendsTheCardThenThePresenceNote) {
  put("shop.json", R"({"chain_asset":"QS.S.BEAN"})");
  const InvokeAnswer a = run("map_publish", Json{{"draft", draft_}});
  ASSERT_FALSE(a.is_error()) << a.error;
  EXPECT_EQ(json_write(a.value), R"({"ok":true,"issuer":"RYNESodD8EfSPxCF1SGhywaW5ZR2WkEjo9",)"
                                 R"("id":"RYNESodD8EfSPxCF1SGhywaW5ZR2WkEjo9/bean"})");
  // The presence loop's first pass may follow with a note of its own.
  ASSERT_TRUE(test::eventually([&] { return kinds().size() >= 2 && map_health().beat_ok_at > 0; }));
  test::wait_until([] { return !map_pass_running_for_tests(); });
  std::vector<int64_t> sent = kinds();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0], 31402);
  for (size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(sent[i], 31403);
  const Json status = run("map_status").value;
  EXPECT_EQ(status["registered"], true);
  EXPECT_EQ(status["card_pending"], false);
  EXPECT_GT(status["card_ok_at"].get<int64_t>(), 0);
  EXPECT_EQ(status["last_error"], "");
  const MapConfig stored = load_map_json(home_.path());
  EXPECT_EQ(stored.slug, "bean");
  // What the relay got verifies in a second Nostr implementation, under the
  // listing's own identifier.
  std::vector<Json> received;
  for (const std::string& f : relays_->frames("b")) received.push_back(json_parse(f).value_or(Json())[1]);
  const Json verdicts = test::nostr_tools_verify(received);
  ASSERT_EQ(verdicts.size(), received.size());
  for (const Json& v : verdicts) EXPECT_EQ(v["verified"], true) << json_write(v);
  for (const Json& e : received)
    EXPECT_NE(json_write(e["tags"]).find(R"(["d","RYNESodD8EfSPxCF1SGhywaW5ZR2WkEjo9/bean"])"), std::string::npos)
        << json_write(e["tags"]);
  // A second publish within the second raises the card's time by one and
  // sends the new card; everything else that goes out is a presence note.
  ASSERT_FALSE(run("map_publish", Json{{"draft", draft_}}).is_error());
  EXPECT_EQ(load_map_json(home_.path()).created_at, stored.created_at + 1);
  std::vector<int64_t> card_times;
  ASSERT_TRUE(test::eventually([&] {
    card_times.clear();
    for (const std::string& f : relays_->frames("b")) {
      const Json e = json_parse(f).value_or(Json())[1];
      if (e["kind"] == 31402) card_times.push_back(e["created_at"].get<int64_t>());
    }
    return card_times.size() == 2 && !map_pass_running_for_tests();
  }));
  EXPECT_EQ(card_times, (std::vector<int64_t>{stored.created_at, stored.created_at + 1}));
  for (int64_t k : kinds()) EXPECT_TRUE(k == 31402 || k == 31403) << k;

  // A refused draft changes nothing.
  Json bad = draft_;
  bad["category"] = "Food";
  EXPECT_EQ(run("map_publish", Json{{"draft", bad}}).error, kCategoryRuleText);
  EXPECT_EQ(load_map_json(home_.path()).category, "cafe");
}

// A listing that is there but cannot be read (no descriptor free) is never
// written over: publishing and unpublishing are refused and nothing goes
// out; a damaged one is moved aside and the publish goes on.
TEST_F(MapPublisher, AListingThatCannotBeReadIsNeverWrittenOver) {
  put("shop.json", R"({"chain_asset":"QS.S.BEAN"})");
  const std::string kept = R"({"registered":true,"slug":"bean","name":"카페","category":"cafe","area":"wydm9",)"
                           R"("created_at":)" +
                           std::to_string(now_unix_secs() + 1000) + "}";
  put("map.json", kept);
  {
    test::FailingOpens full({"map.json"});
    for (const char* command : {"map_publish", "map_unpublish"}) {
      const InvokeAnswer a =
          run(command, command == std::string_view("map_publish") ? Json{{"draft", draft_}} : Json::object());
      EXPECT_TRUE(a.is_error()) << command;
      EXPECT_NE(a.error.find(kUnreadableNotSaved), std::string::npos) << command << ": " << a.error;
    }
    EXPECT_GT(full.failed(), 0);
  }
  EXPECT_EQ(content("map.json"), kept);
  EXPECT_TRUE(kinds().empty());

  put("map.json", "{not json");
  ASSERT_FALSE(run("map_publish", Json{{"draft", draft_}}).is_error());
  EXPECT_TRUE(load_map_json(home_.path()).registered);
  bool aside = false;
  for (const auto& e : std::filesystem::directory_iterator(home_.path()))
    aside = aside || (e.path().filename().string().starts_with("map.json.bad-") &&
                      content(e.path().filename().string()) == "{not json");
  EXPECT_TRUE(aside);
}

TEST_F(MapPublisher, RefusedCardIsKeptPendingAndTheNoteStillGoes) {
  put("map.json", R"({"registered":true,"slug":"bean","name":"카페","category":"cafe","area":"wydm9",)"
                  R"("created_at":)" + std::to_string(now_unix_secs()) + R"(,"card_pending":true})");
  all_relays(kRefuse);
  map_publish_pass();
  EXPECT_EQ(kinds(), (std::vector<int64_t>{31402, 31403}));
  EXPECT_NE(map_health().last_error.find("blocked: no maps"), std::string::npos);
  EXPECT_TRUE(load_map_json(home_.path()).card_pending);
  all_relays(kAccept);
  map_publish_pass();
  EXPECT_FALSE(load_map_json(home_.path()).card_pending);
  EXPECT_EQ(map_health().last_error, "");
  // A name broken by hand stops the card and the note.
  put("map.json", R"({"registered":true,"slug":"bean","name":")" + std::string(41, 'x') +
                      R"(","category":"cafe","area":"wydm9","created_at":5,"card_pending":true})");
  const size_t before = kinds().size();
  map_publish_pass();
  EXPECT_EQ(kinds().size(), before);
  EXPECT_EQ(map_health().last_error, kNameRuleText);
}

TEST_F(MapPublisher, ClosedShopIsWithdrawnOncePerClosedPeriod) {
  put("map.json", R"({"registered":true,"slug":"bean","name":"카페","category":"cafe","area":"wydm9",)"
                  R"("created_at":5,"card_pending":false})");
  put("shop.json", R"({"closed_now":true})");
  map_publish_pass();
  map_publish_pass();
  EXPECT_EQ(kinds(), (std::vector<int64_t>{5}));
  EXPECT_EQ(last_event()["tags"].size(), 2u);
  put("shop.json", R"({"closed_now":false})");
  map_publish_pass();
  put("shop.json", R"({"closed_now":true})");
  map_publish_pass();
  EXPECT_EQ(kinds(), (std::vector<int64_t>{5, 31403, 5}));
}

TEST_F(MapPublisher, UnpublishWinsOverARunningPass) {
  put("map.json", R"({"registered":true,"slug":"bean","name":"카페","category":"cafe","area":"wydm9",)"
                  R"("created_at":)" + std::to_string(now_unix_secs()) + R"(,"card_pending":true})");
  // The card's relays answer late, so the unpublish lands inside the pass.
  all_relays(Json::parse(R"({"steps":[{"recv":1},{"sleep":300},{"send":["OK","$id",true,""]}]})"));
  std::future<void> pass = std::async(std::launch::async, [] { map_publish_pass(); });
  ASSERT_TRUE(test::eventually([&] { return !kinds().empty(); }));
  const InvokeAnswer a = run("map_unpublish");
  ASSERT_FALSE(a.is_error()) << a.error;
  EXPECT_EQ(json_write(a.value), R"({"ok":true})");
  pass.get();
  const MapConfig stored = load_map_json(home_.path());
  EXPECT_FALSE(stored.registered);
  EXPECT_FALSE(stored.card_pending);
  EXPECT_EQ(stored.name, "카페");
  ASSERT_TRUE(test::eventually([&] {
    const Json e = last_event();
    return e.is_object() && e["kind"] == 5;
  }));
  EXPECT_EQ(last_event()["tags"].size(), 4u);
  // Not on the map: nothing is sent.
  const size_t before = kinds().size();
  EXPECT_EQ(run("map_unpublish").value, Json({{"ok", true}}));
  EXPECT_EQ(run("map_presence_now").value, nullptr);
  map_publish_pass();
  EXPECT_EQ(kinds().size(), before);
}

TEST_F(MapPublisher, ExitWithdrawalIsCappedAgainstASilentRelay) {
  put("map.json", R"({"registered":true,"slug":"bean","area":"wydm9"})");
  all_relays(Json::parse(R"({"upgrade":"stall"})"));
  const auto start = std::chrono::steady_clock::now();
  map_exit_withdrawal();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  // The withdrawal left behind ends before the test does.
  EXPECT_TRUE(rt_wait_idle_for_tests(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace qs::map
