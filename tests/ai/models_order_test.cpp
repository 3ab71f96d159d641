#include <gtest/gtest.h>

#include "ai/ai_commands.h"
#include "ai/models.h"
#include "ai/provider_order.h"
#include "ai/redaction.h"
#include "base/json.h"
#include "keystore/credential_backend.h"
#include "support/data_home_test.h"
#include "support/fake_credential_store.h"

namespace qs::ai {
namespace {

TEST(KeyRedaction, MasksTheKeyAndItsEndsAsTable) {
  const std::string long_key = "sk-ABCDEFGH" + std::string(21, 'm') + "ZYXWVUTS";  // 40 characters
  struct Case {
    std::string text, key, out;
  } cases[] = {
      {"a 1234567 b", "1234567", "a [키 가림] b"},
      {"a 123456 b", "1234567", "a 123456 b"},
      {"x12345678y", "12345678", "x[키 가림]y"},
      {"echo ZYXWVUTS here", long_key, "echo [키 가림] here"},
      {"sk-ABCDE...", long_key, "[키 가림]..."},
      {long_key + long_key, long_key, "[키 가림][키 가림]"},
      {"anything", "", "anything"},
      {"키가나다라마바사아자", "가나다라마바사아", "키[키 가림]자"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_api_key(c.text, c.key), c.out) << c.text;
  Json value = test::parse(R"({"sk-secret-key-1":"sk-secret-key-1 leaked","n":[1,"sk-secret-key-1",true]})");
  redact_json_strings(value, "sk-secret-key-1");
  EXPECT_EQ(json_write(value), R"({"sk-secret-key-1":"[키 가림] leaked","n":[1,"[키 가림]",true]})");
}

TEST(ModelVersions, ParseAndPickAsTables) {
  struct Parse {
    std::string id, prefix;
    std::optional<std::string> out;  // "major.minor|rest"
  } parses[] = {
      {"claude-sonnet-4-5", "claude-sonnet-", "4.5|"},
      {"claude-sonnet-4-5-20250929", "claude-sonnet-", "4.5|-20250929"},
      {"gpt-4.1", "gpt-", "4.1|"},
      {"gpt-4o", "gpt-", "4.0|o"},
      {"models/gemini-2.5-flash", "gemini-", "2.5|-flash"},
      {"grok-4", "grok-", "4.0|"},
      {"grok-4-0709", "grok-", "4.0|-0709"},
      {"gpt-12345678", "gpt-", std::nullopt},
      {"gpt-", "gpt-", std::nullopt},
      {"o3", "gpt-", std::nullopt},
  };
  for (const auto& p : parses) {
    auto v = parse_model_version(p.id, p.prefix);
    EXPECT_EQ(v ? std::optional(std::to_string(v->major) + "." + std::to_string(v->minor) + "|" + v->rest)
                : std::nullopt,
              p.out)
        << p.id;
  }
  struct Pick {
    std::string provider;
    std::vector<std::string> ids;
    std::optional<std::string> chat;
  } picks[] = {
      {"openai", {"gpt-4o", "gpt-4.1", "gpt-4.1-mini", "gpt-5"}, "gpt-5"},
      {"openai", {"gpt-4o"}, std::nullopt},
      {"anthropic", {"claude-sonnet-4-5-20250929", "claude-sonnet-4-5"}, "claude-sonnet-4-5"},
      {"anthropic", {"claude-sonnet-4-5", "claude-sonnet-4-5-20250929"}, "claude-sonnet-4-5"},
      {"anthropic", {"claude-sonnet-4-20250514"}, "claude-sonnet-4-20250514"},
      {"google", {"models/gemini-2.5-flash", "models/gemini-2.5-flash-lite", "models/gemini-2.5-pro"}, "gemini-2.5-flash"},
      {"groq", {"gpt-5"}, std::nullopt},
      {"custom", {"gpt-5"}, std::nullopt},
  };
  for (const auto& p : picks) EXPECT_EQ(pick_chat_model(p.provider, p.ids), p.chat) << p.provider << p.ids[0];
  EXPECT_EQ(pick_image_model("openai", {"gpt-image-1", "gpt-image-1-mini"}), "gpt-image-1-mini");
  EXPECT_EQ(pick_image_model("openai", {"gpt-image-1", "gpt-image-1-mini", "gpt-image-1.5"}), "gpt-image-1.5");
  EXPECT_EQ(pick_image_model("google", {"models/gemini-2.5-flash-image", "models/gemini-2.5-flash"}),
            "gemini-2.5-flash-image");
}

class ModelsAndOrderTest : public test::DataHomeTest {
 protected:
  test::ScopedFakeCredentialStore store_;
  test::SubsystemShell shell_{ai_subsystem()};
  Json run_value(std::string_view command, std::string_view payload) {
    auto a = shell_.run(command, payload);
    EXPECT_FALSE(a.is_error()) << a.error;
    return a.value;
  }
  void key_for(const std::string& provider) {
    store_->put(keystore::ai_credential_service(), provider, provider + "-key-0123456789abcdef");
  }
};

TEST_F(ModelsAndOrderTest, ProviderModelFallsBackChoiceAutoDefault) {
  EXPECT_EQ(provider_model("openai"), "gpt-4o");
  put("models-auto.json", R"({"openai":" gpt-5 "})");
  EXPECT_EQ(provider_model("openai"), "gpt-5");
  EXPECT_TRUE(run_value("save_model", R"({"provider":"openai","model":" gpt-4.1 "})").is_null());
  EXPECT_EQ(content("models.json"), "{\n  \"openai\": \"gpt-4.1\"\n}");
  EXPECT_EQ(provider_model("openai"), "gpt-4.1");
  for (std::string bad : std::vector<std::string>{"gpt 4", std::string(81, 'a'), "a..b", " gpt-4.1"}) {
    put("models.json", json_write(Json{{"openai", bad}}));
    EXPECT_EQ(provider_model("openai"), "gpt-4o") << bad;
  }
  put("models.json", R"({"openai":"gpt-4.1","other":1})");
  run_value("save_model", R"({"provider":"openai","model":"  "})");
  EXPECT_EQ(content("models.json"), "{\n  \"other\": 1\n}");
  EXPECT_EQ(provider_model("openai"), "gpt-5");
  EXPECT_EQ(shell_.run("save_model", R"({"provider":"OpenAI","model":"x"})").error, "알 수 없는 제공자입니다.");
  // A file that is there but not understood is left alone.
  put("models.json", "{broken");
  EXPECT_EQ(shell_.run("save_model", R"({"provider":"openai","model":"x"})").error, "파일을 읽지 못해 저장하지 않았습니다.");
  EXPECT_EQ(content("models.json"), "{broken");
  const Json settings = run_value("model_settings", "{}");
  EXPECT_EQ(settings.size(), 6u);
  EXPECT_FALSE(settings.contains("custom"));
  EXPECT_EQ(json_write(settings["google"]), R"({"model":"gemini-3.8-flash","default":"gemini-3.8-flash"})");
}

TEST_F(ModelsAndOrderTest, ProviderOrderAsTable) {
  EXPECT_TRUE(provider_order("", false).empty());
  EXPECT_TRUE(provider_order("openai", true).empty());
  key_for("google");
  key_for("openai");
  using V = std::vector<std::string>;
  EXPECT_EQ(provider_order("", false), (V{"openai", "google"}));
  EXPECT_EQ(provider_order("google", false), (V{"google", "openai"}));
  EXPECT_EQ(provider_order("", true), (V{"google", "openai"}));
  for (auto id : {"anthropic", "groq", "xai", "meta"}) key_for(id);
  put("ai-order.json", R"({"owner":["meta","meta","google","Groq"]})");
  EXPECT_EQ(provider_order("", false), (V{"meta", "google", "anthropic", "openai", "xai", "groq"}));
  put("custom.json", R"({"label":"l","base_url":"http://127.0.0.1:8080/v1","model":"m"})");
  EXPECT_EQ(provider_order("custom", false), (V{"custom"}));
  put("ai-order.json", R"({"owner":["custom","groq"]})");
  EXPECT_EQ(provider_order("", false)[0], "custom");
  put("custom.json", R"({"label":"l","base_url":"https://ai.example/v1","model":"m"})");
  EXPECT_TRUE(provider_order("custom", false).empty());
  EXPECT_EQ(provider_order("", false)[0], "groq");
}

TEST_F(ModelsAndOrderTest, OrderSaveAndReadThroughTheCommands) {
  EXPECT_EQ(json_write(run_value("ai_order_read", "{}")),
            R"({"customer":{"order":["groq","google","xai","openai","anthropic","meta"],"custom":false},)"
            R"("owner":{"order":["anthropic","openai","xai","google","groq","meta"],"custom":false}})");
  const Json saved = run_value("ai_order_save", R"({"customer":true,"order":["meta","custom"]})");
  EXPECT_EQ(json_write(saved["customer"]),
            R"({"order":["meta","custom","groq","google","xai","openai","anthropic"],"custom":true})");
  EXPECT_EQ(content("ai-order.json"), "{\n  \"customer\": [\n    \"meta\",\n    \"custom\"\n  ]\n}");
  EXPECT_EQ(shell_.run("ai_order_save", R"({"customer":true,"order":["groq","Groq"]})").error,
            "알 수 없는 제공자입니다: Groq");
  EXPECT_EQ(content("ai-order.json"), "{\n  \"customer\": [\n    \"meta\",\n    \"custom\"\n  ]\n}");
  const Json cleared = run_value("ai_order_save", R"({"customer":true,"order":[]})");
  EXPECT_EQ(cleared["customer"]["custom"], false);
  EXPECT_EQ(content("ai-order.json"), "{}");
}

}  // namespace
}  // namespace qs::ai
