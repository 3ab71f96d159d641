// The talk screen's extras in the browser against the real core: the
// wallet's assets offered for a room, a post translated by the service
// (and its refusal), a photo the core refuses, an asset's notice channel
// joined, and a message sent at once over IPFS once its publish-subscribe
// is on.
#include <fstream>

#include "browser_relay_flows.h"
#include "ipfs/daemon_client.h"
#include "nostr/events.h"
#include "support/fixture_node_call.h"
#include "support/loopback_server.h"
#include "talk/talk_extras.h"

namespace qs::test {
namespace {

using qs::testing::Connection;
using qs::testing::http_answer;
using qs::testing::LoopbackServer;

class BrowserTalkExtras : public BrowserRelayFlows {
 protected:
  void TearDown() override {
    talk::set_translate_service_base("");
    BrowserRelayFlows::TearDown();
  }
};

TEST_F(BrowserTalkExtras, TheWalletsAssetsATranslationAChannelAndAMessageOverIpfs) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_NO_FATAL_FAILURE(start_ipfs());
  ASSERT_FALSE(funded_own_address("2000").empty());
  for (const char* name : {"CANDLE", "BEESWAX"}) {
    ASSERT_TRUE(fixture_node_call("issue", Json::array({name, 10})).ok()) << name;
    ASSERT_TRUE(node_rpc("sim_generate", Json::array({1})).ok());
  }

  // Every relay answers a read with one post of another shop, and takes
  // the owner's events.
  std::array<uint8_t, 32> other{};
  other.fill(7);
  auto post = nostr::sign_nostr_event(FixedView<32>(other), 1, Json::array({Json::array({"t", "ravencoin"})}),
                                      "Open today", 1767000000);
  ASSERT_TRUE(post);
  const Json serve =
      Json{{"steps",
            Json::array({Json{{"recv", 1}},
                         Json{{"serve", Json{{"events", Json::array({*post})}, {"eose", true}, {"match_kinds", true}}}},
                         Json{{"send", Json::array({"OK", "$id", true, ""})}}})}};
  for (const std::string& name : relay_sim_names()) ASSERT_TRUE(relays_.script(name, serve));

  // The translation service refuses once, then translates.
  std::mutex mu;
  std::vector<std::string> asked;
  LoopbackServer service([&](Connection& conn) {
    if (auto req = conn.read_request()) {
      std::lock_guard lock(mu);
      asked.push_back(req->body);
      conn.write(asked.size() == 1 ? http_answer(200, R"({"error":"오늘 옮길 양을 다 썼습니다."})")
                                   : http_answer(200, R"({"translation":"오늘 엽니다"})"));
    }
  });

  const int ipfs_port = std::stoi(::getenv("IPFS_SIM_API_PORT"));
  ASSERT_EQ(http_request(ipfs_port, "POST", "/sim/peers", R"({"peers":0})").status, 200);
  const std::string ipfs_api = "http://127.0.0.1:" + std::to_string(ipfs_port);
  // The service's address is set only once the screen has shown its posts
  // without one.
  talk::set_translate_service_base("");
  const fs::path handoff = dir_ / "posts-shown";
  auto flow = std::async(std::launch::async, [&] { return run_flow("talk_extras.mjs", {ipfs_api, handoff.string()}); });
  ASSERT_TRUE(eventually([&] { return fs::exists(handoff); }, 120s));
  talk::set_translate_service_base(service.url("/"));
  std::ofstream(handoff.string() + ".set") << "set";
  const Json seen = flow.get();
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["translateOffered"], 0);

  EXPECT_EQ(seen["held"], Json::array({"BEESWAX", "BEESWAX!", "CANDLE", "CANDLE!"}));
  struct Case {
    const char* step;
    std::string want;
  } cases[] = {
      {"translateRefused", "오늘 옮길 양을 다 썼습니다."},
      {"translated", "오늘 엽니다"},
      {"noPhoto", "올릴 사진을 골라 주세요."},
      {"notPhoto", "사진 파일이 아닙니다. 이름은 사진인데 안은 다른 파일이라 보내지 않았습니다."},
      {"photoSaid",
       "사진을 올렸습니다. 다만 지금 이 컴퓨터가 IPFS 파일창고 그물에 아무와도 이어져 있지 않아, 밖에 계신 분은 "
       "이 사진을 못 받습니다. 잠시 뒤 다시 확인해 주세요."},
      {"joined", "CANDLE! 채널의 알림을 받습니다."},
      {"pubsubOff", std::string(talk::kPubsubOffText)},
      {"pubsubOn", "IPFS 파일창고로 바로 보낼 수 있습니다."},
      {"empty", "내용이 비어 있습니다."},
      {"sent", "보냈습니다."},
  };
  for (const Case& c : cases) EXPECT_EQ(seen[c.step], c.want) << c.step;
  EXPECT_EQ(seen["sendDisabled"], true);
  {
    std::lock_guard lock(mu);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], R"({"text":"Open today","to":"ko"})");
  }

  // The node joined the owner channel; one message went out, trimmed.
  const auto listed = node_rpc("viewallmessagechannels", Json::array());
  ASSERT_TRUE(listed.ok()) << listed.message();
  EXPECT_NE(json_write(*listed).find("CANDLE!"), std::string::npos) << json_write(*listed);
  const auto log = json_parse(http_request(ipfs_port, "POST", "/sim/requests", "{}").body);
  ASSERT_TRUE(log && log->is_array());
  std::vector<std::string> published;
  for (const Json& r : *log)
    if (r.value("path", "") == "/api/v0/pubsub/pub" && r.contains("data"))
      published.push_back(r.value("query", "") + " " + r.value("data", ""));
  EXPECT_EQ(published, std::vector<std::string>{R"(arg=candle-shop {"from":"촛불가게","text":"오늘 문 엽니다"})"});
}

}  // namespace
}  // namespace qs::test
