/*
 * Runs one-shot chat calls against a simulated service and checks both the request that goes out
 * and the text that comes back. One simulator serves the whole suite and is reset before each
 * test, while the fake credential store is new for each fixture object. A test queues answers with
 * answer(), calls outcome(), then reads what was recorded through requests() or last_request().
 * The service settings outlive a test, so SetUp points them at the simulator again before keys are
 * stored and calls are made.
 */
#include <gtest/gtest.h>

#include "ai/ai_services.h"
#include "ai/chat.h"
#include "base/json.h"
#include "keystore/credential_backend.h"
#include "support/ai_sim.h"
#include "support/data_home_test.h"
#include "support/fake_credential_store.h"

namespace qs::ai {
namespace {

// The first eight and the last eight characters matter: one row of the redaction table expects a
// shortened form built from just those two ends to be masked as two pieces.
constexpr std::string_view kKey = "sk-proj-SECRETKEY0123456789abcdefTAILTAIL";

class AiChat : public test::DataHomeTest {
 protected:
  static void SetUpTestSuite() {
    // The pointer is set before start() is checked, so TearDownTestSuite still frees the simulator
    // when starting fails.
    sim_ = new test::AiSim();
    ASSERT_TRUE(sim_->start());
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
    set_ai_service_settings({});
  }
  void SetUp() override {
    ASSERT_TRUE(sim_->reset());
    sim_->point_settings();
    // Only these three get a key; the tests for groq and custom rely on theirs being absent.
    for (auto id : {"anthropic", "openai", "google"})
      store_->put(keystore::ai_credential_service(), id, std::string(kKey));
  }
  // Success and failure share one string, and the prefix keeps an empty reply, "ok:", apart from a
  // failure.
  std::string outcome(std::string_view provider, bool limit = false) {
    auto r = ai_chat_once(provider, "sys", "질문", limit);
    return r ? "ok:" + *r : "fail:" + r.message();
  }
  Json last_request() {
    Json all = sim_->requests();
    return all.empty() ? Json() : all.back();
  }

  static inline test::AiSim* sim_ = nullptr;
  test::ScopedFakeCredentialStore store_;
};

// Bodies are compared as exact text, so member order counts. Without the limit, google and openai
// send no token cap at all, whereas the anthropic body carries max_tokens 600 even then.
TEST_F(AiChat, BodiesAndHeadersOfTheThreeInterfaces) {
  struct Case {
    std::string provider;
    bool limit;
    std::string reply, path, body;
  } cases[] = {
      {"anthropic", false, "ok:anthropic says hi", "/v1/messages",
       R"({"model":"claude-sonnet-5","max_tokens":600,"system":"sys","messages":[{"role":"user","content":"질문"}]})"},
      {"google", false, "ok:gemini says hi", "/v1beta/models/gemini-3.8-flash:generateContent",
       R"({"systemInstruction":{"parts":[{"text":"sys"}]},"contents":[{"role":"user","parts":[{"text":"질문"}]}]})"},
      {"google", true, "ok:gemini says hi", "/v1beta/models/gemini-3.8-flash:generateContent",
       R"({"systemInstruction":{"parts":[{"text":"sys"}]},"contents":[{"role":"user","parts":[{"text":"질문"}]}],)"
       R"("generationConfig":{"maxOutputTokens":600}})"},
      {"openai", true, "ok:openai says hi", "/openai/v1/chat/completions",
       R"({"model":"gpt-4o","messages":[{"role":"system","content":"sys"},{"role":"user","content":"질문"}],"max_tokens":600})"},
      {"openai", false, "ok:openai says hi", "/openai/v1/chat/completions",
       R"({"model":"gpt-4o","messages":[{"role":"system","content":"sys"},{"role":"user","content":"질문"}]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.provider, c.limit), c.reply) << c.provider;
    const Json req = last_request();
    EXPECT_EQ(req["method"], "POST");
    EXPECT_EQ(req["path"], c.path);
    EXPECT_EQ(req["body"], c.body) << c.provider;
    EXPECT_EQ(req["headers"]["content-type"], "application/json");
  }
  // Each case made one request, so the index here is the row number: 0 is anthropic, 1 google and
  // 3 openai.
  const Json all = sim_->requests();
  EXPECT_EQ(all[0]["headers"]["x-api-key"], kKey);
  EXPECT_EQ(all[0]["headers"]["anthropic-version"], "2023-06-01");
  EXPECT_EQ(all[1]["headers"]["x-goog-api-key"], kKey);
  EXPECT_FALSE(all[1]["headers"].contains("x-api-key"));
  EXPECT_EQ(all[3]["headers"]["authorization"], "Bearer " + std::string(kKey));
}

TEST_F(AiChat, CustomServerWithoutKeySendsNoAuthorization) {
  // A local server on plain HTTP is refused the key but may go without one;
  // the double's HTTPS address stands in for it here.
  put("custom.json", json_write(Json{{"label", "l"}, {"base_url", sim_->base() + "/mine/v1/"}, {"model", "llama3"}}));
  // The base address ends in a slash, yet the expected path has a single one before
  // chat/completions.
  EXPECT_EQ(outcome("custom", true), "ok:openai says hi");
  const Json req = last_request();
  EXPECT_EQ(req["path"], "/mine/v1/chat/completions");
  EXPECT_FALSE(req["headers"].contains("authorization"));
  EXPECT_EQ(req["body"],
            R"({"model":"llama3","messages":[{"role":"system","content":"sys"},{"role":"user","content":"질문"}],"max_tokens":600})");
}

// An error member makes a failure even with status 200, and one that is null or a plain string
// gives the unknown text. Without an error member a bad status is reported by number. Successful
// replies are masked too.
TEST_F(AiChat, FailureTextsAndRedactionAsTable) {
  const std::string key(kKey);
  struct Case {
    Json answer;
    std::string out;
  } cases[] = {
      {{{"status", 200}, {"body", {{"error", {{"message", "bad model"}}}}}}, "fail:제공자 오류: bad model"},
      {{{"status", 401}, {"body", {{"error", {{"message", "Incorrect API key provided: " + key}}}}}},
       "fail:제공자 오류: Incorrect API key provided: [키 가림]"},
      {{{"status", 400}, {"body", {{"error", {{"message", "key sk-proj-...TAILTAIL"}}}}}},
       "fail:제공자 오류: key [키 가림]...[키 가림]"},
      {{{"status", 200}, {"body", {{"error", nullptr}}}}, "fail:제공자 오류: 알 수 없음"},
      {{{"status", 429}, {"body", {{"error", "slow down"}}}}, "fail:제공자 오류: 알 수 없음"},
      {{{"status", 500}, {"body", {{"detail", "oops"}}}}, "fail:제공자 오류: HTTP 500"},
      {{{"status", 502}, {"raw", "<html>bad gateway</html>"}}, "fail:제공자 오류: HTTP 502"},
      {{{"status", 200}, {"body", {{"choices", Json::array()}}}}, "ok:"},
      {{{"status", 200}, {"body", {{"choices", {{{"message", {{"content", "echo " + key}}}}}}}}}, "ok:echo [키 가림]"},
      {{{"redirect", true}}, "fail:제공자 오류: HTTP 302"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(sim_->answer("/openai/v1/chat/completions", Json::array({c.answer})));
    EXPECT_EQ(outcome("openai"), c.out) << json_write(c.answer);
  }
  EXPECT_TRUE(sim_->followed().empty());  // the redirect was not followed
  ASSERT_TRUE(sim_->answer("/openai/v1/chat/completions", Json::array({{{"status", 200}, {"raw", "not json"}}})));
  // The streamed text is evaluated only when the check fails, and it then sends another request.
  EXPECT_TRUE(outcome("openai").starts_with("fail:응답을 읽지 못했습니다: ")) << outcome("openai");
  // An Anthropic reply whose first block holds no text answers nothing.
  ASSERT_TRUE(sim_->answer("/v1/messages",
                           Json::array({{{"body", {{"content", {{{"type", "tool_use"}}, {{"type", "text"}, {"text", "later"}}}}}}}})));
  EXPECT_EQ(outcome("anthropic"), "ok:");
}

// Ids are case-sensitive: "Anthropic" is unknown, while groq is known and merely lacks a key.
TEST_F(AiChat, NoRequestWithoutAKnownProviderOrKey) {
  EXPECT_EQ(outcome("Anthropic"), "fail:알 수 없는 제공자입니다.");
  EXPECT_EQ(outcome("groq"), "fail:API 키가 저장되어 있지 않습니다. AI 화면의 「AI 키」에서 넣어 주세요.");
  EXPECT_EQ(outcome("custom"), "fail:커스텀 제공자가 설정되지 않았습니다.");
  EXPECT_TRUE(sim_->requests().empty());
}

TEST_F(AiChat, SlowOrClosedServiceCannotBeReached) {
  // The wait is cut to 1,000 ms so that the delayed answer comes too late.
  sim_->point_settings(std::chrono::milliseconds(1'000));
  ASSERT_TRUE(sim_->answer("/v1/messages", Json::array({{{"delay", 3}}})));
  EXPECT_TRUE(outcome("anthropic").starts_with("fail:연결하지 못했습니다: ")) << outcome("anthropic");
  AiServiceSettings closed = ai_service_settings();
  closed.gemini_base = "https://127.0.0.1:" + std::to_string(test::free_loopback_port());
  set_ai_service_settings(closed);
  EXPECT_TRUE(outcome("google").starts_with("fail:연결하지 못했습니다: ")) << outcome("google");
}

}  // namespace
}  // namespace qs::ai
