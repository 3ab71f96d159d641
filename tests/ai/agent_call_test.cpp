/*
 * Checks how the agent turns provider failures into fixed sentences, that its instruction text
 * keeps its shape, and that a model call sends that text and returns the reply untouched. The
 * first two tests need no provider; the last runs against a simulated one with queued answers.
 */
#include <gtest/gtest.h>

#include "ai/agent_call.h"
#include "base/json.h"
#include "support/ai_sim.h"

namespace qs::ai {
namespace {

// Some texts fit more than one row, so order matters: "HTTP 401 after timeout" names a refused key
// and a timeout, and the key sentence wins. Unknown and empty texts fall through to
// kAgentNoAnswerText.
TEST(AgentFailures, FirstRowWins) {
  const struct {
    std::string failure;
    std::string_view sentence;
  } cases[] = {
      {"제공자 오류: invalid x-api-key", kAgentKeyText},
      {"제공자 오류: Overloaded", kAgentBusyText},
      {"제공자 오류: HTTP 401 after timeout", kAgentKeyText},
      {"API 키가 저장되어 있지 않습니다.", kAgentKeyText},
      {"제공자 오류: bad key [키 가림]", kAgentKeyText},
      {"연결하지 못했습니다: Couldn't resolve host", kAgentOfflineText},
      {"응답을 읽지 못했습니다: x", kAgentOfflineText},
      {"peer DISCONNECTED", kAgentOfflineText},
      {"제공자 오류: HTTP 503", kAgentBusyText},
      {"알 수 없는 제공자입니다.", kAgentNoAnswerText},
      {"", kAgentNoAnswerText},
  };
  for (const auto& c : cases) EXPECT_EQ(agent_failure_sentence(c.failure), c.sentence) << c.failure;
}

TEST(AgentFailures, InstructionsAreThirteenLines) {
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    const size_t end = kAgentInstructions.find('\n', start);
    // On the last line `end` is npos, so the length is larger than what remains and substr stops
    // at the end of the text. A trailing newline would add an empty fourteenth line.
    lines.push_back(kAgentInstructions.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], "You are Tavik, the Ravencoin agent in Quillstone. Answer briefly in Korean.");
  EXPECT_EQ(lines[1], R"(Return exactly ONE single-line JSON object: {"reply":"final answer"} OR {"tool":"name","args":{}}.)");
  EXPECT_EQ(lines[5], "Do not invent numbers. locked, no_data and consent_required mean you cannot see the value. "
                      "Explain these honestly. Do not ask for secrets.");
  EXPECT_NE(lines[12].find("1살이에요, 8월 20일 새벽에 태어났어요. 한국식 나이예요."), std::string_view::npos);
  EXPECT_NE(lines[10].find("8767"), std::string_view::npos);
  EXPECT_NE(lines[8].find("crypto51"), std::string_view::npos);
}

class AgentCall : public test::AiSimSuite {};

TEST_F(AgentCall, TheRawReplyOrTheOwnersSentence) {
  give_keys({"anthropic"});
  // Two answers are queued and used in order: a reply first, then a 401 for the second call.
  ASSERT_TRUE(sim_->answer("/v1/messages", Json::array({{{"body", {{"content", Json::array({{{"text", " {\"reply\":\"네\"}\n"}}})}}}},
                                                        {{"status", 401}, {"body", {{"error", {{"message", "invalid x-api-key"}}}}}}})));
  auto reply = agent_model_reply("anthropic", "ORIGINAL_USER_REQUEST_JSON:\n\"q\"");
  ASSERT_TRUE(reply) << reply.message();
  // The leading space and the trailing newline survive, so trimming and parsing are left to the
  // caller.
  EXPECT_EQ(*reply, " {\"reply\":\"네\"}\n");
  // The recorded body is itself a JSON string, so it is parsed again before its fields can be
  // checked.
  const Json sent = *json_parse(sim_->requests()[0]["body"].get<std::string>());
  EXPECT_EQ(sent["system"], std::string(kAgentInstructions));
  EXPECT_EQ(sent["max_tokens"], 600);
  EXPECT_EQ(agent_model_reply("anthropic", "q").message(), kAgentKeyText);
  // Two calls made two requests, so the refused key was not retried.
  EXPECT_EQ(sim_->requests().size(), 2u);
}

}  // namespace
}  // namespace qs::ai
