// The owner's speech-to-text allowances and the cancel counter, through the
// command entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "support/data_home_test.h"
#include "support/failing_opens.h"
#include "voice/voice_commands.h"
#include "voice/voice_consent.h"

namespace qs::assistant {
namespace {

class VoiceConsent : public test::DataHomeTest {
 protected:
  Json given(const std::string& provider) {
    return shell_.run_json("voice_consent", Json{{"provider", provider}}).value;
  }
  InvokeAnswer set(const std::string& provider, bool allowed) {
    return shell_.run_json("voice_set_consent", Json{{"provider", provider}, {"allowed", allowed}});
  }
  test::SubsystemShell shell_{voice_subsystem()};
};

TEST_F(VoiceConsent, GrantsWithdrawalsAndTheFile) {
  for (const char* p : {"openai", "groq", "google"}) EXPECT_EQ(given(p), false);
  EXPECT_FALSE(set("groq", true).is_error());
  EXPECT_EQ(content("voice-consent.json"), R"(["groq"])");
  EXPECT_FALSE(set("google", true).is_error());
  EXPECT_FALSE(set("openai", true).is_error());
  EXPECT_FALSE(set("google", true).is_error());
  EXPECT_EQ(content("voice-consent.json"), R"(["groq","google","openai"])");
  for (const char* p : {"Google", " google", "whisper"}) EXPECT_EQ(given(p), false) << p;
  EXPECT_EQ(given("google"), true);
  EXPECT_EQ(set("whisper", true).error, "unsupported_provider");
  EXPECT_EQ(content("voice-consent.json"), R"(["groq","google","openai"])");

  // A withdrawal names one provider and withdraws them all, raising the
  // counter that ends a transcription under way.
  const uint64_t before = voice_cancel_generation();
  EXPECT_FALSE(set("anything", false).is_error());
  EXPECT_EQ(content("voice-consent.json"), "[]");
  EXPECT_EQ(voice_cancel_generation(), before + 1);
  EXPECT_EQ(shell_.run_json("voice_cancel", Json::object()).value, nullptr);
  EXPECT_EQ(voice_cancel_generation(), before + 2);
  EXPECT_TRUE(shell_.run_json("voice_set_consent", Json{{"provider", "groq"}}).is_error());
}

TEST_F(VoiceConsent, DamagedFilesCountAsEmpty) {
  const std::vector<std::string> damaged = {R"({"groq":true})", "5", R"(["groq",1])", "not json",
                                            R"(["groq",")" + std::string(250, 'x') + R"("])"};
  for (const std::string& text : damaged) {
    put("voice-consent.json", text);
    EXPECT_EQ(given("groq"), false) << text;
  }
  EXPECT_FALSE(set("google", true).is_error());
  EXPECT_EQ(content("voice-consent.json"), R"(["google"])");
  // A file that cannot be replaced: the grant fails, a withdrawal still
  // raises the counter.
  std::filesystem::remove(path("voice-consent.json"));
  std::filesystem::create_directories(path("voice-consent.json"));
  EXPECT_EQ(set("groq", true).error, "storage");
  const uint64_t before = voice_cancel_generation();
  EXPECT_EQ(set("groq", false).error, "storage");
  EXPECT_EQ(voice_cancel_generation(), before + 1);
}

// Consents that cannot be read are no empty list: a grant is refused
// rather than written over the others.
TEST_F(VoiceConsent, ConsentsThatCannotBeOpenedAreNotWrittenOver) {
  ASSERT_FALSE(set("groq", true).is_error());
  {
    test::FailingOpens full({"voice-consent.json"});
    EXPECT_EQ(set("google", true).error, "storage");
  }
  EXPECT_EQ(content("voice-consent.json"), R"(["groq"])");
  ASSERT_FALSE(set("google", true).is_error());
  EXPECT_EQ(content("voice-consent.json"), R"(["groq","google"])");
}

}  // namespace
}  // namespace qs::assistant
