/*
 * Drives the owner's question route against simulated AI providers, both through a sealed call
 * over a socket and through in-process calls. The fixture starts a shop door with three tokens,
 * hands the server state the suite's usage counter, and picks openai as the requested provider.
 * Tests then read the answer, the remaining allowance and what the simulator received, and compare
 * the counter with the calls that should have been charged. The provider setting lives in the
 * door's state, so a test that changes it affects its later requests.
 */
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/json.h"
#include "shop_owner/owner_routes.h"
#include "support/ai_sim.h"
#include "support/sealed_shop_door.h"

namespace qs::shop_owner {
namespace {

const std::string kAskOwner(64, '1'), kAskStaff(64, '2'), kAskScanner(64, '3');

class OwnerAskRoute : public qs::test::AiSimSuite {
 protected:
  // This static function hides the base one, so it has to call it itself before adding the routes.
  static void SetUpTestSuite() {
    AiSimSuite::SetUpTestSuite();
    register_owner_routes();
  }
  void SetUp() override {
    AiSimSuite::SetUp();
    door_.start(kAskOwner, {{"staff", kAskStaff}, {"scanner", kAskScanner}}, now_unix() + 86'400,
                [this](shop_server::ServerState& s) {
                  // The state holds a pointer to the fixture's counter, which lets tests read the
                  // charges directly.
                  s.ai_usage = &usage_;
                  s.shop_profile->set(Json{{"name", "빵집"}});
                  s.ai_provider->set("openai");
                });
    give_keys({"openai", "anthropic", "xai"});
  }
  void TearDown() override { door_.stop(); }

  // Returns the status with the parsed body; a body that isn't JSON comes back as a JSON string,
  // so failure messages can still show it.
  std::pair<int, Json> ask(const std::string& token, const std::string& question, bool forwarded = false) {
    ServerResponse out = door_.in_process("/api/owner-ask", token, json_write(Json{{"question", question}}), forwarded);
    auto parsed = json_parse(out.body);
    return {http_status_code(out.status), parsed ? *parsed : Json(out.body)};
  }

  qs::test::SealedShopDoor door_;
};

TEST_F(OwnerAskRoute, OwnerAndStaffAskAsOneOthersAreRefused) {
  const std::string refused = "사장이나 직원 화면에서만 물을 수 있어요.";
  // The owner's phone, sealed, over the socket.
  const auto sealed = door_.call(kAskOwner, "POST", "/api/owner-ask", Json{{"question", "  오늘 매출은?  "}}, now_unix());
  EXPECT_EQ(sealed.status, 200);
  ASSERT_TRUE(sealed.body);
  EXPECT_EQ((*sealed.body)["answer"], "openai says hi");
  // One use is charged, leaving 199. The staff question below takes the same allowance to 198, so
  // the two roles share one count.
  EXPECT_EQ((*sealed.body)["left"], 199);
  auto [staff_status, staff_body] = ask(kAskStaff, "재고는?");
  EXPECT_EQ(staff_status, 200);
  EXPECT_EQ(staff_body["left"], 198);
  // The provider gets the question untrimmed, with the owner's prompt.
  const Json sent = *json_parse(sim_->requests()[0]["body"].get<std::string>());
  EXPECT_EQ(sent["messages"][1]["content"], "  오늘 매출은?  ");
  const std::string system = sent["messages"][0]["content"];
  EXPECT_TRUE(system.starts_with("You are the assistant inside Quillstone Desktop"));
  EXPECT_NE(system.find("\"shop\": {\n    \"name\": \"빵집\"\n  }"), std::string::npos);
  EXPECT_TRUE(system.ends_with("「화면 채우기」."));

  // An empty error means only the status is compared.
  struct Case {
    std::string token, provider, question;
    bool through_tunnel;
    int status;
    std::string error;
  } cases[] = {
      {kAskScanner, "openai", "q", false, 401, refused},
      {"", "", "q", false, 401, refused},  // the gate comes first
      {std::string(64, '9'), "openai", "q", false, 401, refused},
      {kAskOwner, "openai", "q", true, 401, ""},  // outside the shop network
      {kAskOwner, "", "q", false, 503,
       "타빅이 아직 자고 있어요. 가게 컴퓨터의 Quillstone Desktop → AI 화면의 「AI 키」에서 한 번만 넣어 주세요."},
      {kAskOwner, "openai", std::string(501, 'q'), false, 400, "질문이 너무 깁니다."},
      {kAskOwner, "openai", "   ", false, 502, "질문이 비어 있습니다."},
  };
  for (const auto& c : cases) {
    // Set for every row, because the value left by the previous row would otherwise decide the
    // outcome.
    door_.state().ai_provider->set(c.provider);
    auto [status, body] = ask(c.token, c.question, c.through_tunnel);
    EXPECT_EQ(status, c.status) << c.token.substr(0, 1) << c.question.substr(0, 3);
    if (status == c.status && !c.error.empty()) {
      EXPECT_EQ(body.value("error", ""), c.error);
    }
  }
  EXPECT_EQ(usage_.state.usage.owner, 2u);  // refusals and the blank question counted nothing
  // Refused requests must not leave a slot taken.
  EXPECT_EQ(usage_.state.owner_in_flight, 0u);
}

// Uses are charged per provider tried, not per question: two failures and one success take 200
// down to 197.
TEST_F(OwnerAskRoute, FailingProvidersEachCountOneUse) {
  // After the requested openai: anthropic, then xai.
  ASSERT_TRUE(sim_->answer("/openai/v1/chat/completions",
                           Json::array({{{"status", 401}, {"body", {{"error", {{"message", "bad"}}}}}}})));
  ASSERT_TRUE(sim_->answer("/v1/messages", Json::array({{{"status", 529}, {"raw", "overloaded"}}})));
  auto [status, body] = ask(kAskOwner, "질문");
  EXPECT_EQ(status, 200) << json_write(body);
  EXPECT_EQ(body["answer"], "openai says hi");  // xai answered
  EXPECT_EQ(body["left"], 197);
  // A 200 reply still counts as a failure when its body carries an error member, and a null error
  // gives the "unknown" reason expected below.
  ASSERT_TRUE(sim_->answer("/xai/v1/chat/completions", Json::array({{{"status", 200}, {"body", {{"error", nullptr}}}}})));
  auto [failed, why] = ask(kAskOwner, "질문");
  EXPECT_EQ(failed, 502);
  EXPECT_EQ(why["error"], "3곳 모두 실패했습니다. 마지막 이유: 제공자 오류: 알 수 없음");
}

}  // namespace
}  // namespace qs::shop_owner
