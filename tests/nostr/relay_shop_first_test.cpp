// The owner's posts answered by the shop's own relay: the public relays are
// sent the event beside the caller and their answers kept by its id; a shop
// relay that does not take it, or too many events still going out, has the
// post wait for every relay as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/json.h"
#include "nostr/relay_publish.h"
#include "relay_fixture.h"
#include "signed_events.h"
#include "support/json_text.h"
#include "support/waiting.h"

namespace qs::nostr::shop_first {
namespace {

using test::parse;

Json answer_with(Json ok_frame) { return Json{{"steps", Json::array({Json{{"recv", 1}}, Json{{"send", ok_frame}}})}}; }
const Json kAccept = answer_with(parse(R"(["OK","$id",true,""])"));
Json refuse(const std::string& why) { return answer_with(Json::array({"OK", "$id", false, why})); }

class ShopFirst : public test::RelayClientTest {
 protected:
  void SetUp() override {
    RelayClientTest::SetUp();
    for (size_t i = 0; i < 4; ++i) scripts_.push_back(kAccept);
  }
  void script() {
    for (size_t i = 0; i < 4; ++i) ASSERT_TRUE(sim().script(names()[i], scripts_[i]));
  }
  // The public relays' answers once all are in.
  OutsideSent outside_of(const std::string& id) {
    OutsideSent last;
    EXPECT_TRUE(test::eventually([&] {
      auto sent = outside_sent(id);
      if (sent) last = *sent;
      return sent && sent->done;
    }));
    return last;
  }
  std::vector<Json> scripts_;
  test::FixedClock clock_{1'700'000'000};
};

TEST_F(ShopFirst, TheShopsRelayAnswersAndThePublicOnesAreToldAfter) {
  scripts_[2] = refuse("blocked: no");
  scripts_[3] = parse(R"({"upgrade":"stall"})");
  script();
  const Json event = test::rvn_post("at the shop", 1'700'000'000);
  auto r = publish_event_shop_first(event);
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(r->sent.ok, std::vector<std::string>{urls()[0]});
  EXPECT_TRUE(r->sent.failed.empty());
  EXPECT_EQ(r->outside, 3u);
  const OutsideSent o = outside_of(event["id"].get<std::string>());
  EXPECT_EQ(o.relays, 3u);
  EXPECT_EQ(o.took, 1u);
  EXPECT_EQ(o.refused, 2u);
  std::vector<std::string> why = o.why;
  std::sort(why.begin(), why.end());
  EXPECT_EQ(why, (std::vector<std::string>{"blocked: no", "연결이 오래 걸립니다"}));
  const std::string frame = "[\"EVENT\"," + json_write(event) + "]";
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(sim().frames(names()[i]), std::vector<std::string>{frame}) << names()[i];
  EXPECT_FALSE(outside_sent(std::string(64, 'f')));
}

// Not taken by the shop's relay: the answer is every relay's, as
// publish_event gives it, and nothing is left going.
TEST_F(ShopFirst, AShopRelayThatDoesNotTakeItWaitsForEveryRelay) {
  scripts_[0] = refuse("local says no");
  scripts_[2] = refuse("blocked: no");
  script();
  const Json event = test::rvn_post("not here", 1'700'000'000);
  auto r = publish_event_shop_first(event);
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(r->outside, 0u);
  EXPECT_EQ(r->sent.ok, (std::vector<std::string>{urls()[1], urls()[3]}));
  ASSERT_EQ(r->sent.failed.size(), 2u);
  EXPECT_EQ(r->sent.failed[0].relay, urls()[0]);
  EXPECT_EQ(r->sent.failed[0].why, "local says no");
  EXPECT_EQ(r->sent.failed[1].relay, urls()[2]);

  for (auto& s : scripts_) s = refuse("no one");
  script();
  auto none = publish_event_shop_first(test::rvn_post("nowhere", 1'700'000'000));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.message(), "3곳 모두 받지 않았습니다. 인터넷이 되는지 확인해 주세요. 마지막 이유: no one");
}

// The public relays hold every event without answering: a few events go
// out beside their posts, then a post waits for every relay.
TEST_F(ShopFirst, OnlyAFewEventsGoOutBesideTheirPosts) {
  RelayClientSettings s = relay_client_settings();
  s.publish_answer = std::chrono::milliseconds(6000);
  set_relay_client_settings_for_tests(s);
  for (size_t i = 1; i < 4; ++i) scripts_[i] = parse(R"({"steps":[{"recv":1}]})");
  script();
  std::vector<uint32_t> outside;
  for (int i = 0; i < 9; ++i) {
    auto r = publish_event_shop_first(test::rvn_post("post " + std::to_string(i), 1'700'000'000));
    ASSERT_TRUE(r) << r.message();
    outside.push_back(r->outside);
  }
  EXPECT_EQ(outside, (std::vector<uint32_t>{3, 3, 3, 3, 3, 3, 3, 3, 0}));
}

}  // namespace
}  // namespace qs::nostr::shop_first
