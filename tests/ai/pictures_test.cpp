#include <gtest/gtest.h>

#include <fstream>

#include "ai/ai_commands.h"
#include "ai/pictures.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "support/ai_sim.h"
#include "support/data_home_test.h"
#include "support/file_text.h"

namespace qs::ai {
namespace {

const std::string kPngBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR-rest-of-it";
const std::string kJpegBytes = std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF-and-more-bytes";

TEST(PictureKinds, TheFirstSixteenCharactersTell) {
  const struct {
    std::string b64;
    std::optional<std::string> kind;
  } cases[] = {
      {base64_encode(kPngBytes), "image/png"},
      {base64_encode(kJpegBytes), "image/jpeg"},
      {base64_encode(std::string("RIFF\x10\0\0\0WEBPVP8 more", 20)), "image/webp"},
      {base64_encode(std::string("RIFF\x10\0\0\0WAVEfmt more", 20)), std::nullopt},
      {base64_encode(kPngBytes).substr(0, 15), std::nullopt},
      {base64_encode(kPngBytes).substr(0, 16) + "!!not base64 after", "image/png"},
      {"data:image/png;base64," + base64_encode(kPngBytes), std::nullopt},
      {base64_encode("GIF89a-some-picture"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff_image_b64(c.b64), c.kind) << c.b64;
}

TEST(PictureKinds, RepliesOfTheTwoInterfaces) {
  const auto gemini = [](std::string_view reply) {
    auto p = gemini_image_from_reply(*json_parse(reply));
    return p ? p->mime + ":" + p->b64 : "none";
  };
  EXPECT_EQ(gemini(R"({"candidates":[{"content":{"parts":[{"text":"a"}]}},)"
                   R"({"content":{"parts":[{"thought":true,"text":"t"},{"inline_data":{"mime_type":"image/jpeg","data":"QQ"}}]}}]})"),
            "image/jpeg:QQ");
  EXPECT_EQ(gemini(R"({"candidates":[{"content":{"parts":[{"inlineData":{"data":"QQ","mime_type":"image/webp"}}]}}]})"),
            "image/webp:QQ");
  EXPECT_EQ(gemini(R"({"candidates":[{"content":{"parts":[{"inlineData":{"data":"QQ","mimeType":7,"mime_type":"image/webp"}}]}}]})"),
            "image/png:QQ");
  EXPECT_EQ(gemini(R"({"candidates":[{"content":{"parts":[{"inlineData":{"data":1}},{"inlineData":{"data":"B"}}]}}]})"),
            "image/png:B");
  EXPECT_EQ(gemini(R"({"candidates":[{"finishReason":"SAFETY"},{"content":{"parts":[{"inlineData":{"data":"QQ"}}]}}]})"),
            "none");
  EXPECT_EQ(gemini(R"({"candidates":{}})"), "none");
  const auto openai = [](std::string_view reply) {
    auto p = openai_image_from_reply(*json_parse(reply));
    return p ? p->mime + ":" + p->b64 : "none";
  };
  EXPECT_EQ(openai(R"({"data":[{"b64_json":"QQ"},{"b64_json":"B"}]})"), "image/png:QQ");
  EXPECT_EQ(openai(R"({"data":[{"url":"https://x"},{"b64_json":"B"}]})"), "none");
  EXPECT_EQ(openai(R"({"data":[]})"), "none");
}

class Pictures : public test::AiSimSuite {
 protected:
  test::SubsystemShell shell_{ai_subsystem()};
  std::string outcome(std::string_view command, const Json& payload) {
    auto a = shell_.run_json(command, payload);
    return a.is_error() ? "fail:" + a.error : json_write(a.value);
  }
  std::string provider_of(const Json& payload) {
    auto a = shell_.run_json("ai_image", payload);
    return a.is_error() ? "fail:" + a.error : a.value["provider"].get<std::string>();
  }
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const Json& r : sim_->requests()) out.push_back(r["path"]);
    return out;
  }
  static constexpr std::string_view kGeminiPath = "/v1beta/models/gemini-3.1-flash-image:generateContent";
  static constexpr std::string_view kOpenAiPath = "/openai/v1/images/generations";
};

TEST_F(Pictures, ImageModelsTakeOnlySoundRefreshedIds) {
  const struct {
    Json refreshed;
    std::string google, openai;
  } cases[] = {
      {Json::object(), "gemini-3.1-flash-image", "gpt-image-2.5-flare"},
      {{{"google_image", "models/gemini-4:image-pro_2.1"}, {"openai_image", "gpt..image"}},
       "models/gemini-4:image-pro_2.1", "gpt-image-2.5-flare"},
      {{{"google_image", std::string(81, 'g')}, {"openai_image", std::string(80, 'o')}}, "gemini-3.1-flash-image",
       std::string(80, 'o')},
      {{{"google_image", "gemini image"}, {"openai_image", 5}}, "gemini-3.1-flash-image", "gpt-image-2.5-flare"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(write_file_atomic(home_.path() / "models-auto.json", json_write(c.refreshed)));
    EXPECT_EQ(image_model("google"), c.google);
    EXPECT_EQ(image_model("openai"), c.openai);
    EXPECT_EQ(image_model("xai"), "gpt-image-2.5-flare");  // reads its own member
  }
}

TEST_F(Pictures, ProvidersInOrderWithFallback) {
  EXPECT_EQ(outcome("ai_image", {{"prompt", "포스터"}}), "fail:" + std::string(kNoPictureKeyText));
  EXPECT_EQ(outcome("ai_image", {{"prompt", " \n "}}), "fail:어떤 그림인지 적어 주세요.");
  give_keys({"openai"});
  std::string long_prompt;
  for (int i = 0; i < 1000; ++i) long_prompt += "가";
  EXPECT_EQ(outcome("ai_image", {{"prompt", long_prompt + "가"}}), "fail:설명이 너무 깁니다. 1000자 안으로 줄여 주세요.");
  EXPECT_TRUE(sim_->requests().empty());
  EXPECT_EQ(provider_of({{"prompt", " " + long_prompt + " "}}), "openai");  // google has no key: skipped
  const Json openai_body = *json_parse(sim_->requests()[0]["body"].get<std::string>());
  EXPECT_EQ(json_write(openai_body),
            json_write(Json{{"model", "gpt-image-2.5-flare"}, {"prompt", long_prompt}, {"size", "1024x1024"}, {"n", 1}}));
  EXPECT_EQ(sim_->requests()[0]["headers"]["authorization"], "Bearer key-openai-0123456789abcdef");

  give_keys({"google"});
  ASSERT_TRUE(sim_->reset());
  EXPECT_EQ(provider_of({{"prompt", "p"}}), "google");
  EXPECT_EQ(provider_of({{"prompt", "p"}, {"prefer", nullptr}}), "google");
  EXPECT_EQ(provider_of({{"prompt", "p"}, {"prefer", "OpenAI"}}), "google");
  EXPECT_EQ(provider_of({{"prompt", "p"}, {"prefer", "openai"}}), "openai");
  EXPECT_EQ(paths(), (std::vector<std::string>{std::string(kGeminiPath), std::string(kGeminiPath),
                                                std::string(kGeminiPath), std::string(kOpenAiPath)}));
  const Json gemini_body = *json_parse(sim_->requests()[0]["body"].get<std::string>());
  EXPECT_EQ(json_write(gemini_body),
            R"({"contents":[{"parts":[{"text":"p"}]}],"generationConfig":{"responseModalities":["TEXT","IMAGE"]}})");
  EXPECT_EQ(sim_->requests()[0]["headers"]["x-goog-api-key"], "key-google-0123456789abcdef");

  // The data tells the kind, whatever the provider declared.
  const std::string jpeg = base64_encode(kJpegBytes);
  ASSERT_TRUE(sim_->answer(std::string(kGeminiPath),
                           Json::array({{{"body", {{"candidates", Json::array({{{"content", {{"parts", Json::array(
                               {{{"inlineData", {{"mimeType", "image/png"}, {"data", jpeg}}}}})}}}}})}}}}})));
  EXPECT_EQ(outcome("ai_image", {{"prompt", "p"}}),
            R"({"provider":"google","model":"gemini-3.1-flash-image","mime":"image/jpeg","b64":")" + jpeg + R"("})");
}

TEST_F(Pictures, OnlyTheLastFailureIsTold) {
  give_keys({"google", "openai"});
  const std::string key = "key-google-0123456789abcdef";
  const Json refused = Json::array({{{"status", 400}, {"body", {{"error", {{"message", "bad " + key}}}}}}});
  const struct {
    Json gemini, openai;
    std::string outcome;
  } cases[] = {
      {refused, Json::array({{{"status", 200}}}), "openai"},
      {Json::array({{{"body", {{"candidates", Json::array()}}}}}),
       Json::array({{{"body", {{"error", "x"}}}}}), "fail:openai: 알 수 없는 오류"},
      {refused, Json::array({{{"raw", "<html>"}}}), "fail:openai: 응답을 읽지 못했습니다: "},
      {refused, Json::array({{{"body", {{"data", Json::array({{{"b64_json", "iVBORw0KGgo"}}})}}}}}),
       "fail:openai: 받은 것이 그림 파일이 아니어서 버렸습니다."},
      {refused, Json::array({{{"body", {{"data", Json::array({{{"url", "u"}}})}}}}}),
       "fail:openai: 그림이 오지 않았습니다(요청이 거절됐을 수 있어요)."},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(sim_->answer(std::string(kGeminiPath), c.gemini));
    ASSERT_TRUE(sim_->answer(std::string(kOpenAiPath), c.openai));
    const std::string got = provider_of({{"prompt", "p"}});
    EXPECT_EQ(got.substr(0, c.outcome.size()), c.outcome);
  }
  store_->put(keystore::ai_credential_service(), "openai", "");
  ASSERT_TRUE(sim_->answer(std::string(kGeminiPath), refused));
  EXPECT_EQ(provider_of({{"prompt", "p"}}), "fail:google: bad [키 가림]");
  // Unreachable: the double's address with nothing listening behind it.
  give_keys({"openai"});
  auto settings = ai_service_settings();
  settings.openai_bases["openai"] = "https://127.0.0.1:1/v1";
  set_ai_service_settings(settings);
  EXPECT_TRUE(provider_of({{"prompt", "p"}}).starts_with("fail:openai: 연결하지 못했습니다: "));
}

TEST_F(Pictures, SavingAddsTheKindsExtension) {
  const fs::path dir = home_.path() / "saved";
  fs::create_directories(dir);
  const std::string png = base64_encode(kPngBytes);
  const struct {
    std::string path, b64, written;
  } cases[] = {
      {(dir / "poster").string(), png, (dir / "poster.png").string()},
      {"  " + (dir / "photo.JPG").string() + "\n", png, (dir / "photo.JPG").string()},
      {(dir / "old.gif").string(), base64_encode(kJpegBytes), (dir / "old.gif.jpg").string()},
      {(dir / "w.webp").string(), png, (dir / "w.webp").string()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome("image_save", {{"path", c.path}, {"b64", c.b64}}), json_write(Json{{"path", c.written}}));
    EXPECT_EQ(file_text(c.written), *base64_decode(c.b64));
  }
  const struct {
    std::string b64, failure;
  } refused[] = {
      {"data:image/png;base64," + png, "그림 파일이 아니어서 저장하지 않았습니다."},
      {png.substr(0, 16) + "\n" + png.substr(16), "그림을 읽지 못했습니다."},
      {base64_encode(kPngBytes + std::string(kPictureSaveMax + 1 - kPngBytes.size(), 'x')), "그림이 너무 큽니다."},
  };
  for (const auto& r : refused)
    EXPECT_EQ(outcome("image_save", {{"path", (dir / "no").string()}, {"b64", r.b64}}), "fail:" + r.failure);
  EXPECT_FALSE(fs::exists(dir / "no.png"));
  EXPECT_TRUE(outcome("image_save", {{"path", (dir / "missing" / "x.png").string()}, {"b64", png}})
                  .starts_with("fail:저장하지 못했습니다: "));
}

}  // namespace
}  // namespace qs::ai
