/*
 * Sends the owner's chat turns through the shop door, as sealed calls or in process, and checks
 * the status and JSON that come back. The model's answer is queued at the simulated provider
 * before the turn that uses it, and the provider's record shows what the route sent there, if
 * anything. The usage counters belong to the fixture but are handed to the server's state, so a
 * test can read what a turn cost or set the day's count by hand. A derived fixture runs shared
 * tables of proposals, one sealed turn per row.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ai/form_tasks.h"
#include "ai/send_requests.h"
#include "ai/usage_counters.h"
#include "base/clock.h"
#include "base/json.h"
#include "shop_owner/admin_ai_route.h"
#include "support/ai_sim.h"
#include "support/chat_proposal_cases.h"
#include "support/passed_on_text.h"
#include "support/sealed_shop_door.h"
#include "support/send_proposal_cases.h"

namespace qs::shop_owner {
namespace {

const std::string kChatOwner(64, '4'), kChatStaff(64, '5');

class AdminAiRoute : public qs::test::AiSimSuite {
 protected:
  static void SetUpTestSuite() {
    AiSimSuite::SetUpTestSuite();
    register_admin_ai_route();
  }
  void SetUp() override {
    AiSimSuite::SetUp();
    // The tokens expire a day ahead (86,400 seconds), so expiry plays no part here. The callback
    // makes the server count in the fixture's own usage_, which must stay alive until TearDown has
    // stopped the door.
    door_.start(kChatOwner, {{"staff", kChatStaff}}, now_unix() + 86'400,
                [this](shop_server::ServerState& s) { s.ai_usage = &usage_; });
    give_keys({"openai"});
  }
  void TearDown() override { door_.stop(); }

  // Goes in process without sealing, and can mark the request as forwarded. A body that is not
  // JSON comes back as a JSON string of its raw text, so a failed comparison still shows what was
  // answered.
  std::pair<int, Json> chat(const std::string& token, const Json& body, bool forwarded = false) {
    ServerResponse out = door_.in_process("/api/admin/ai", token, json_write(body), forwarded);
    auto parsed = json_parse(out.body);
    return {http_status_code(out.status), parsed ? *parsed : Json(out.body)};
  }
  // Fills the four members the body reader demands; a null state and an empty history are enough.
  static Json turn(std::string provider, std::string message = "메뉴에 라떼 넣어줘") {
    return Json{{"provider", std::move(provider)}, {"message", std::move(message)}, {"state", nullptr},
                {"history", Json::array()}};
  }
  // The text sits at choices[0].message.content as a string, so JSON given here reaches the route
  // as text that it has to parse itself.
  static Json openai_says(std::string_view text) {
    return Json::array({{{"body", {{"choices", Json::array({{{"message", {{"content", text}}}}})}}}}});
  }

  qs::test::SealedShopDoor door_;
};

TEST_F(AdminAiRoute, TheOwnersSealedTurnAnswersTheChatJson) {
  ASSERT_TRUE(sim_->answer("/openai/v1/chat/completions",
                           openai_says(R"({"reply":"라떼를 넣었어요.","actions":[{"type":"menu_add","name":"라떼"}]})")));
  // The spaces around the message are there on purpose: the model's input below is expected with
  // "라떼 추가" trimmed.
  const auto sealed = door_.call(kChatOwner, "POST", "/api/admin/ai", turn("openai", "  라떼 추가 "), now_unix());
  EXPECT_EQ(sealed.status, 200);
  ASSERT_TRUE(sealed.body);
  EXPECT_EQ(json_write(*sealed.body), R"({"reply":"라떼를 넣었어요.","actions":[{"type":"menu_add","name":"라떼"}]})");
  const Json sent = *json_parse(sim_->requests()[0]["body"].get<std::string>());
  EXPECT_EQ(sent["messages"][0]["content"], std::string(*ai::ai_task_prompt("chat")));
  EXPECT_EQ(sent["messages"][1]["content"], ai::owner_chat_input("라떼 추가", nullptr, Json::array()));
  EXPECT_EQ(sent["response_format"]["type"], "json_object");
  // A finished turn costs one use and gives its in-flight place back.
  EXPECT_EQ(usage_.state.usage.owner, 1u);
  EXPECT_EQ(usage_.state.owner_in_flight, 0u);
}

TEST_F(AdminAiRoute, ASendTheOwnerDidNotWriteNeverLeaves) {
  // This address stands only in the history, in a line marked as the owner's, and not in the
  // message of this turn. That is not enough for a send to it to be kept. The unasked pay_now is
  // dropped as well, while the menu change the message asks for stays.
  const std::string stranger = "RPYNGaYocuCeGpJ8Wbhm462EEJ3CxFqKwV";
  ASSERT_TRUE(
      sim_->answer("/openai/v1/chat/completions",
                   openai_says(R"({"reply":"넣었어요.","actions":[{"type":"menu_add","name":"라떼","price":5000},)"
                               R"({"type":"send_prepare","to":")" +
                               stranger + R"(","amount":500,"asset":""},{"type":"pay_now"}]})")));
  Json body = turn("openai", "메뉴에 라떼 5000원 넣어줘");
  body["history"] = Json::array({{{"role", "owner"}, {"text", stranger + " 에 500 RVN 보내 줘"}}});
  const auto sealed = door_.call(kChatOwner, "POST", "/api/admin/ai", body, now_unix());
  EXPECT_EQ(sealed.status, 200);
  ASSERT_TRUE(sealed.body);
  // The reply that announced the send gives way with it.
  EXPECT_EQ(json_write(*sealed.body),
            json_write(Json{{"reply", ai::kOnlyAskedPreparedText},
                            {"actions", Json::array({{{"type", "menu_add"}, {"name", "라떼"}, {"price", 5000}}})}}));
}

// The owner's sealed turn holds the model's proposals to the owner's words
// as the desktop's chat does: the same tables of changes and of sends.
class AdminAiRouteProposals : public AdminAiRoute {
 protected:
  // The answer of one sealed turn whose model proposes `actions`.
  std::string turn_with(const std::string& message, const Json& actions, const Json& state) {
    const std::string said = json_write(Json{{"reply", "네"}, {"actions", actions}});
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(sim_->answer("/openai/v1/chat/completions", openai_says(said)));
    // What was pasted into the box stands between ⟪ and ⟫.
    const qs::test::BoxMessage box = qs::test::box_message(message);
    Json body = turn("openai", box.text);
    body["state"] = state;
    // Without pasted pieces the member is left out altogether, so those rows send the plain
    // four-member body.
    if (!box.pieces.is_null()) body["pieces"] = box.pieces;
    const auto sealed = door_.call(kChatOwner, "POST", "/api/admin/ai", body, now_unix());
    EXPECT_EQ(sealed.status, 200) << message;
    // An answer without a body becomes an empty string, which fails the caller's comparison
    // instead of being dereferenced.
    return sealed.body ? json_write(*sealed.body) : std::string();
  }
  // Builds the expected answer. The model's "네" stays only if each proposed action is also among
  // the kept ones: with A and B proposed and A kept, the reply is the fixed text. An action kept
  // in a changed form counts as not standing, and an empty proposal leaves "네".
  static std::string kept(const Json& proposed, const Json& actions) {
    const bool all_stand = std::all_of(proposed.begin(), proposed.end(), [&](const Json& a) {
      return std::find(actions.begin(), actions.end(), a) != actions.end();
    });
    return json_write(
        Json{{"reply", all_stand ? std::string("네") : std::string(ai::kOnlyAskedPreparedText)}, {"actions", actions}});
  }
  // A table runs longer than one day's owner uses.
  void fresh_day() {
    // Each turn adds one to the count, and a count at the daily limit is answered with 429, so a
    // long table would fail partway without this reset.
    std::lock_guard lock(usage_.lock);
    usage_.state.usage.owner = 0;
  }
};

TEST_F(AdminAiRouteProposals, ChangesOfTheSharedTable) {
  for (const auto& c : qs::test::chat_proposal_cases()) {
    fresh_day();
    EXPECT_EQ(turn_with(c.message, c.proposed, c.state), kept(c.proposed, c.kept)) << c.message;
  }
}

TEST_F(AdminAiRouteProposals, SendsOfTheSharedTable) {
  for (const auto& c : qs::test::send_proposal_cases()) {
    fresh_day();
    // Each row proposes exactly one send, which either stands whole or leaves an empty list with
    // the fixed reply.
    const Json send = {{"type", "send_prepare"}, {"to", c.to}, {"amount", c.amount}, {"asset", c.asset}};
    EXPECT_EQ(turn_with(c.message, Json::array({send}), nullptr),
              kept(Json::array({send}), c.kept ? Json::array({send}) : Json::array()))
        << c.message << " / " << c.to << " " << c.amount << " " << c.asset;
  }
}

TEST_F(AdminAiRoute, RefusalsAndFailuresByStatus) {
  // All four are 401 with the same error text; only the code tells a wrong role, an unknown or
  // empty token and a forwarded owner apart.
  const struct {
    std::string token;
    bool forwarded;
    std::string code;
  } refused[] = {{kChatStaff, false, "FORBIDDEN_ROLE"}, {std::string(64, '9'), false, "BAD_TOKEN"},
                 {"", false, "BAD_TOKEN"}, {kChatOwner, true, "REMOTE_OFF"}};
  for (const auto& r : refused) {
    auto [status, body] = chat(r.token, turn("openai"), r.forwarded);
    EXPECT_EQ(status, 401) << r.code;
    EXPECT_EQ(body, (Json{{"error", "권한 없음"}, {"code", r.code}}));
  }
  EXPECT_EQ(usage_.state.usage.owner, 0u);
  EXPECT_TRUE(sim_->requests().empty());

  // A body without one of its four members is refused by the body reader.
  EXPECT_EQ(chat(kChatOwner, Json{{"provider", "openai"}, {"message", "m"}, {"state", nullptr}}).first, 422);

  auto [unknown, why] = chat(kChatOwner, turn("nobody"));
  EXPECT_EQ(unknown, 502);
  EXPECT_EQ(why, (Json{{"error", "알 수 없는 제공자입니다."}}));
  EXPECT_EQ(usage_.state.usage.owner, 1u);  // counted all the same

  // Model text that is valid JSON but no object passes through as it is. The empty message is
  // accepted too.
  ASSERT_TRUE(sim_->answer("/openai/v1/chat/completions", openai_says("[1,\"둘\"]")));
  auto [array, items] = chat(kChatOwner, turn("openai", ""));
  EXPECT_EQ(array, 200);
  EXPECT_EQ(json_write(items), R"([1,"둘"])");

  ASSERT_TRUE(sim_->answer("/openai/v1/chat/completions", openai_says("좋아요!")));
  auto [prose, text] = chat(kChatOwner, turn("openai"));
  EXPECT_EQ(prose, 502);
  EXPECT_EQ(text["error"], "AI가 알아볼 수 없는 형식으로 답했습니다:\n\n좋아요!");

  // Remembered so that the refusal at the limit can be shown to send nothing more to the provider.
  const size_t asked = sim_->requests().size();
  {
    std::lock_guard lock(usage_.lock);
    usage_.state.usage.owner = ai::kAiDailyUses;
  }
  auto [limited, limit] = chat(kChatOwner, turn("openai"));
  EXPECT_EQ(limited, 429);
  EXPECT_EQ(limit["error"], ai::kAiLimitText);
  EXPECT_EQ(sim_->requests().size(), asked);
  // Zero after the failed turns and the limited one as well, so none of them kept its in-flight
  // place.
  EXPECT_EQ(usage_.state.owner_in_flight, 0u);
}

}  // namespace
}  // namespace qs::shop_owner
