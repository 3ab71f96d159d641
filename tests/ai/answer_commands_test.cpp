#include <gtest/gtest.h>

#include "ai/ai_commands.h"
#include "ai/answer_commands.h"
#include "base/json.h"
#include "support/ai_sim.h"
#include "support/data_home_test.h"

namespace qs::ai {
namespace {

class AnswerCommands : public test::AiSimSuite {
 protected:
  test::SubsystemShell shell_{ai_subsystem()};
  std::string outcome(std::string_view command, const Json& payload) {
    auto a = shell_.run_json(command, payload);
    return a.is_error() ? "fail:" + a.error : json_write(a.value);
  }
  Json sent(size_t i) { return *json_parse(sim_->requests()[i]["body"].get<std::string>()); }
};

TEST_F(AnswerCommands, CustomerAnswersWithTheShopTheInterfaceGives) {
  const std::string fails = "곳 모두 실패했습니다. 마지막 이유: ";
  EXPECT_EQ(outcome("ai_answer_any", {{"provider", ""}, {"question", "q"}, {"shopContext", nullptr}}),
            "fail:API 키가 하나도 없습니다. AI 화면의 「AI 키」에서 넣어 주세요.");
  give_keys({"openai", "groq"});
  EXPECT_EQ(outcome("ai_answer", {{"provider", "openai"}, {"question", " \n"}, {"shopContext", nullptr}}),
            "fail:질문이 비어 있습니다.");
  EXPECT_EQ(outcome("ai_answer_any", {{"provider", "openai"}, {"question", " "}, {"shopContext", nullptr}}),
            "fail:2" + fails + "질문이 비어 있습니다.");
  EXPECT_TRUE(sim_->requests().empty());
  EXPECT_TRUE(outcome("ai_answer", {{"provider", "openai"}, {"question", "q"}}).starts_with("fail:"));

  ASSERT_TRUE(sim_->answer("/openai/v1/chat/completions", Json::array({{{"status", 500}, {"raw", "x"}}})));
  EXPECT_EQ(outcome("ai_answer_any", {{"provider", "openai"}, {"question", " 몇 시까지? "}, {"shopContext", nullptr}}),
            R"({"text":"openai says hi","provider":"groq","tried":["openai","groq"]})");
  EXPECT_EQ(sent(1)["messages"][1]["content"], "SHOP INFORMATION:\nnull\n\nCUSTOMER QUESTION:\n몇 시까지?");
  EXPECT_EQ(outcome("ai_answer", {{"provider", "groq"}, {"question", "q"}, {"shopContext", {{"name", "빵집"}}}}),
            R"("openai says hi")");
  EXPECT_EQ(sent(2)["messages"][1]["content"],
            "SHOP INFORMATION:\n{\n  \"name\": \"빵집\"\n}\n\nCUSTOMER QUESTION:\nq");
  EXPECT_EQ(outcome("ai_answer", {{"provider", "xai"}, {"question", "q"}, {"shopContext", nullptr}}),
            "fail:API 키가 저장되어 있지 않습니다. AI 화면의 「AI 키」에서 넣어 주세요.");
}

TEST_F(AnswerCommands, OwnerQuestionWithFigures) {
  EXPECT_EQ(outcome("ai_ask_owner", {{"provider", ""}, {"question", "  "}}), "fail:질문이 비어 있습니다.");
  EXPECT_EQ(outcome("ai_ask_owner", {{"provider", ""}, {"question", "q"}}),
            "fail:API 키가 하나도 없습니다. AI 화면의 「AI 키」에서 넣어 주세요.");
  give_keys({"google", "anthropic"});
  EXPECT_EQ(outcome("ai_ask_owner", {{"provider", "google"}, {"question", " 오늘? "}, {"owner", {{"sales", 3}}}}),
            R"({"provider":"google","text":"gemini says hi"})");
  const Json body = sent(0);
  EXPECT_EQ(body["contents"][0]["parts"][0]["text"], " 오늘? ");
  const std::string system = body["systemInstruction"]["parts"][0]["text"];
  EXPECT_NE(system.find("read-only; answer questions about their own shop ONLY from it):\n{\n  \"sales\": 3\n}\nRules: "),
            std::string::npos);
  EXPECT_EQ(outcome("ai_ask_owner", {{"provider", ""}, {"question", "q"}, {"owner", Json::array()}}),
            R"({"provider":"anthropic","text":"anthropic says hi"})");
  EXPECT_NE(sent(1)["system"].get<std::string>().find("\n(none available)\nRules: "), std::string::npos);
}

TEST_F(AnswerCommands, DebateAsksTheFirstTwoAtOnce) {
  give_keys({"google"});
  EXPECT_EQ(outcome("ai_debate", {{"question", "q"}}),
            "fail:두 곳 이상의 API 키가 있어야 합니다. 설정에서 하나 더 넣어 주세요.");
  give_keys({"anthropic", "openai"});
  ASSERT_TRUE(sim_->answer("/v1/messages", Json::array({{{"delay", 1}}})));
  ASSERT_TRUE(sim_->answer("/openai/v1/chat/completions",
                           Json::array({{{"status", 429}, {"body", {{"error", {{"message", "rate"}}}}}}})));
  EXPECT_EQ(outcome("ai_debate", {{"question", " 카드 단말기 대신? "}}),
            R"({"a":{"provider":"anthropic","text":"anthropic says hi"},"b":{"provider":"","error":"제공자 오류: rate"}})");
  const Json all = sim_->requests();
  ASSERT_EQ(all.size(), 2u);  // google, third in the order, is not asked
  const Json& messages = all[0]["path"] == "/v1/messages" ? all[0] : all[1];
  ASSERT_EQ(messages["path"], "/v1/messages");
  const Json anthropic = *json_parse(messages["body"].get<std::string>());
  EXPECT_TRUE(anthropic["system"].get<std::string>().starts_with(std::string(kDebateRules) + "\nRAVENCOIN (RVN)\n"));
  EXPECT_EQ(anthropic["messages"][0]["content"], " 카드 단말기 대신? ");
}

}  // namespace
}  // namespace qs::ai
