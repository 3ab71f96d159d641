#include <gtest/gtest.h>

#include <fstream>

#include "ai/ai_commands.h"
#include "base/json.h"
#include "base/log.h"
#include "support/ai_sim.h"
#include "support/data_home_test.h"

namespace qs::ai {
namespace {

class ModelLists : public test::AiSimSuite {
 protected:
  test::SubsystemShell shell_{ai_subsystem()};
  Json run(std::string_view command, const Json& payload) {
    auto a = shell_.run_json(command, payload);
    EXPECT_FALSE(a.is_error()) << a.error;
    return a.value;
  }
  std::string check(const std::string& provider) { return json_write(run("ai_check_connection", {{"provider", provider}})); }
  std::filesystem::path auto_file() const { return home_.path() / "models-auto.json"; }
  void put_custom() {
    std::ofstream(home_.path() / "custom.json")
        << json_write(Json{{"label", "l"}, {"base_url", sim_->base() + "/mine/v1"}, {"model", "m"}});
  }
};

TEST_F(ModelLists, ConnectionCheckKindsAsTable) {
  EXPECT_EQ(check("openai"), R"({"kind":"storage"})");
  EXPECT_EQ(check("OpenAI"), R"({"kind":"storage"})");
  EXPECT_EQ(check("custom"), R"({"kind":"setup"})");
  store_->put(keystore::ai_credential_service(), "openai", "sk-ant-api03-0123456789abcdef");
  EXPECT_EQ(check("openai"), R"({"kind":"format"})");
  EXPECT_TRUE(sim_->requests().empty());
  give_keys({"openai", "anthropic", "google"});
  struct Case {
    int status;
    std::string out;
  } cases[] = {{401, R"({"kind":"rejected","status":401})"}, {403, R"({"kind":"rejected","status":403})"},
               {429, R"({"kind":"quota","status":429})"},    {503, R"({"kind":"server","status":503})"},
               {404, R"({"kind":"http","status":404})"},     {204, "null"},
               {200, "null"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(sim_->answer("/openai/v1/models", Json::array({{{"status", c.status}, {"raw", ""}}})));
    EXPECT_EQ(check("openai"), c.out) << c.status;
  }
  EXPECT_EQ(check("anthropic"), "null");
  EXPECT_EQ(check("google"), "null");
  const Json all = sim_->requests();
  EXPECT_EQ(all[all.size() - 2]["path"], "/v1/models");
  EXPECT_EQ(all[all.size() - 2]["headers"]["anthropic-version"], "2023-06-01");
  EXPECT_EQ(all.back()["path"], "/v1beta/models");
  EXPECT_TRUE(all.back()["headers"].contains("x-goog-api-key"));
  // A keyless custom server is asked without Authorization.
  put_custom();
  EXPECT_EQ(check("custom"), "null");
  EXPECT_EQ(sim_->requests().back()["path"], "/mine/v1/models");
  EXPECT_FALSE(sim_->requests().back()["headers"].contains("authorization"));
  // A slow or closed service.
  sim_->point_settings(std::chrono::milliseconds(500));
  ASSERT_TRUE(sim_->answer("/openai/v1/models", Json::array({{{"delay", 2}}})));
  EXPECT_EQ(check("openai"), R"({"kind":"timeout"})");
  AiServiceSettings closed = ai_service_settings();
  closed.gemini_base = "https://127.0.0.1:" + std::to_string(test::free_loopback_port());
  set_ai_service_settings(closed);
  EXPECT_EQ(check("google"), R"({"kind":"network"})");
}

TEST_F(ModelLists, RefreshKeepsTheNewestOfEachFamily) {
  std::ofstream(auto_file()) << R"({"groq":"hand-picked","openai":"gpt-4o"})";
  give_keys({"google", "anthropic", "openai"});
  ASSERT_TRUE(sim_->answer("/v1beta/models", Json::array({{{"body", {{"models", {{{"name", "models/gemini-2.5-flash"}},
                                                                                  {{"name", "models/gemini-3.8-flash"}},
                                                                                  {{"name", "models/gemini-3.8-flash-image"}}}}}}}})));
  ASSERT_TRUE(sim_->answer("/v1/models", Json::array({{{"body", {{"data", {{{"id", "claude-sonnet-4-20250514"}},
                                                                             {{"id", "claude-sonnet-4-5"}}}}}}}})));
  ASSERT_TRUE(sim_->answer("/openai/v1/models",
                           Json::array({{{"status", 401}, {"body", {{"error", {{"message", "bad key"}}}}}}})));
  const Json answer = run("ai_models_refresh", Json::object());
  EXPECT_EQ(json_write(answer),
            R"({"groq":"hand-picked","openai":"gpt-4o","google":"gemini-3.8-flash","google_image":"gemini-3.8-flash-image",)"
            R"("anthropic":"claude-sonnet-4-5"})");
  std::ifstream in(auto_file());
  EXPECT_EQ(json_parse(std::string(std::istreambuf_iterator<char>(in), {})).value_or(Json()), answer);
  const Json all = sim_->requests();
  EXPECT_EQ(all[0]["path"], "/v1beta/models?pageSize=200");
  EXPECT_EQ(all[1]["path"], "/v1/models?limit=100");
  EXPECT_EQ(all.size(), 3u);  // xai has no key
}

TEST_F(ModelLists, AFailedWriteIsLoggedAndTheAnswerStays) {
  std::ofstream(auto_file()) << "{broken";
  give_keys({"openai"});
  ASSERT_TRUE(sim_->answer("/openai/v1/models", Json::array({{{"body", {{"data", {{{"id", "gpt-5"}}}}}}}})));
  std::string log;
  set_log_capture([](const std::string& line, void* ctx) { *static_cast<std::string*>(ctx) += line + "\n"; }, &log);
  const Json answer = run("ai_models_refresh", Json::object());
  set_log_capture(nullptr, nullptr);
  EXPECT_EQ(json_write(answer), R"({"openai":"gpt-5"})");
  EXPECT_NE(log.find("[ai] 모델 목록 저장 실패: "), std::string::npos) << log;
  std::ifstream in(auto_file());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{broken");
}

}  // namespace
}  // namespace qs::ai
