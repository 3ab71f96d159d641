// The AI answers, 타빅's voice and the companion window's settings in a real
// browser against the real core, with the AI services double and a secret
// store in memory.
#include <set>

#include "ai/ai_keys.h"
#include "ai/answer_commands.h"
#include "ai/questions.h"
#include "browser_flows.h"
#include "companion/companion_prefs.h"
#include "companion/companion_setup.h"
#include "companion/companion_window.h"
#include "home/quit_gate.h"
#include "keystore/credential_backend.h"
#include "support/ai_sim.h"
#include "voice/voice_pack.h"
#include "voice/voice_transcribe.h"
#include "wallet/wallet_commands.h"

namespace qs::test {
namespace {

Json anthropic_says(const std::string& text) {
  return Json{{"body", {{"content", Json::array({{{"type", "text"}, {"text", text}}})}}}};
}
Json openai_says(const std::string& text) {
  return Json{{"body", {{"choices", Json::array({{{"message", {{"role", "assistant"}, {"content", text}}}}})}}}};
}
// A refusal of the provider that no retry turns into an answer.
const Json kRefused = Json{{"status", 400}, {"body", {{"error", {{"message", "bad request"}}}}}};

class BrowserAiAnswers : public WithAiSim<BrowserFlows> {
 protected:
  void key(const char* provider, const std::string& secret) {
    store_->put(keystore::ai_credential_service(), provider, secret);
  }
  ScopedFakeCredentialStore store_;
};

TEST_F(BrowserAiAnswers, OneProviderThenInTurnAndTheDebateSideBySide) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  key("anthropic", "key-anthropic-0123456789abcdef");
  ASSERT_TRUE(sim_->answer("/v1/messages", Json::array({anthropic_says("가게 앞에 두 대 댈 수 있어요.")})));
  const Json one = run_flow("ai_answers.mjs", {"one"});
  ASSERT_TRUE(one.is_object()) << json_write(one);
  // One key: no debate; an empty question never leaves the computer.
  EXPECT_EQ(one["debateRefused"], std::string(ai::kDebateNeedsTwoText));
  EXPECT_EQ(one["emptyRefused"], std::string(ai::kQuestionEmptyText));
  EXPECT_EQ(one["emptyKind"], "Failed");
  EXPECT_EQ(one["answer"], "가게 앞에 두 대 댈 수 있어요.");
  EXPECT_EQ(one["by"], "답한 곳: Anthropic (Claude)");
  ASSERT_EQ(sim_->requests().size(), 1u);
  const std::string asked = sim_->requests()[0]["body"].get<std::string>();
  EXPECT_NE(asked.find("주차할 곳이 있나요?"), std::string::npos) << asked;

  // Two keys: the chosen provider refuses, the next of the customer order
  // answers; the debate shows the side that answered beside the one that
  // failed.
  key("openai", "sk-proj-0123456789abcdefWXYZ");
  ASSERT_TRUE(sim_->reset());
  ASSERT_TRUE(sim_->answer("/v1/messages", Json::array({kRefused})));
  ASSERT_TRUE(sim_->answer(
      "/openai/v1/chat/completions",
      Json::array({openai_says("네, 가게 앞에 있어요."), openai_says("줄이지 마세요. 다만 손님이 적다면 다릅니다.")})));
  const Json two = run_flow("ai_answers.mjs", {"two"});
  ASSERT_TRUE(two.is_object()) << json_write(two);
  EXPECT_EQ(two["answer"], "네, 가게 앞에 있어요.");
  EXPECT_EQ(two["by"], "답한 곳: OpenAI (ChatGPT) · 물어본 차례: Anthropic (Claude) → OpenAI (ChatGPT)");
  ASSERT_TRUE(two["sides"].is_array() && two["sides"].size() == 2) << json_write(two);
  std::multiset<std::pair<std::string, std::string>> sides;
  for (const Json& s : two["sides"]) sides.emplace(s[0].get<std::string>(), s[1].get<std::string>());
  ASSERT_EQ(sides.size(), 2u);
  EXPECT_EQ(sides.count({"OpenAI (ChatGPT)", "줄이지 마세요. 다만 손님이 적다면 다릅니다."}), 1u)
      << json_write(two["sides"]);
  bool failed_side = false;
  for (const auto& [label, text] : sides)
    failed_side = failed_side || (label == "답하지 못한 곳" && text.starts_with("답을 받지 못했습니다: "));
  EXPECT_TRUE(failed_side) << json_write(two["sides"]);
}

// 타빅's screen: the owner's question with the day's facts, and the voice.
class BrowserTavikVoice : public WithAiSim<BrowserFlows> {
 protected:
  void SetUp() override {
    WithAiSim::SetUp();
    assistant::VoiceServiceSettings s;
    s.openai_host = sim_->base() + "/o";
    assistant::set_voice_service_settings(s);
  }
  void TearDown() override {
    assistant::set_voice_service_settings({});
    WithAiSim::TearDown();
  }
  ScopedFakeCredentialStore store_;
};

TEST_F(BrowserTavikVoice, OwnerQuestionVoiceRefusedHeardStoppedAndTheLicence) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  store_->put(keystore::ai_credential_service(), "anthropic", "key-anthropic-0123456789abcdef");
  store_->put(keystore::ai_credential_service(), "openai", "sk-proj-0123456789abcdefWXYZ");
  ASSERT_TRUE(sim_->answer("/v1/messages", Json::array({anthropic_says("오늘은 조용했어요.")})));
  // The first recording is heard at once; the next one waits.
  ASSERT_TRUE(
      sim_->answer("/o/v1/audio/transcriptions", Json::array({Json{{"body", {{"text", " 오늘 매출 알려줘 "}}}},
                                                              Json{{"delay", 8}, {"body", {{"text", "늦은 말"}}}}})));
  const Json seen = run_flow("tavik_voice.mjs", {sim_->control_url()});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["ownerAnswer"], "오늘은 조용했어요.");
  EXPECT_EQ(seen["ownerBy"], "답한 곳: Anthropic (Claude)");
  // The owner's figures went along as the day's facts, read-only.
  const Json asked = sim_->requests();
  ASSERT_FALSE(asked.empty());
  const std::string owner = asked[0]["body"].get<std::string>();
  EXPECT_NE(owner.find("OWNER DATA"), std::string::npos) << owner;
  EXPECT_NE(owner.find(R"(\"wallet\")"), std::string::npos) << owner;

  EXPECT_EQ(seen["noConsent"],
            "이 회사에 녹음을 보내도 된다는 동의가 없어요. AI 화면의 ‘말로 묻기’에서 허락해 주세요.");
  EXPECT_EQ(seen["noConsentKind"], "Conflict");
  EXPECT_EQ(seen["heard"], "오늘 매출 알려줘");
  EXPECT_EQ(seen["heardSaid"], "질문 칸에 옮겼어요. 읽어 보고 물어 주세요.");
  EXPECT_EQ(seen["cancelled"], "멈췄어요.");
  // The opener knows only the other system's page: nothing was opened here.
  EXPECT_EQ(
      seen["micSettings"],
      "이 컴퓨터에서는 마이크 설정을 열어 드릴 수 없어요. 시스템 설정의 개인 정보 보호에서 퀼스톤이 마이크를 쓰도록 "
      "허락해 주세요.");
  EXPECT_EQ(seen["micAsked"], true);
  EXPECT_TRUE(shell_.opened_urls().empty());
  EXPECT_EQ(seen["speechFiles"], "목소리 파일 8개가 아직 없어 타빅이 소리 내어 말하지 못합니다.");
  EXPECT_EQ(seen["noLicence"], "목소리 라이선스 파일이 아직 없습니다. 목소리를 내려받으면 볼 수 있습니다.");
  // Two recordings reached the service; the refused one never did.
  int heard = 0;
  for (const Json& r : sim_->requests()) heard += r["path"] == "/o/v1/audio/transcriptions";
  EXPECT_EQ(heard, 2);

  // With the licence in the voice folder it is read through the raw answer.
  const fs::path folder = assistant::tavik_voice_home_dirs().front();
  fs::create_directories(folder);
  std::string licence = "MIT License\n";
  licence.resize(assistant::kVoiceLicenseSize, ' ');
  std::ofstream(folder / "LICENSE", std::ios::binary) << licence;
  const Json read = run_flow("voice_licence.mjs");
  ASSERT_TRUE(read.is_object()) << json_write(read);
  EXPECT_EQ(read["licence"], licence);
}

// The settings screen's companion card, with no companion window and then
// with the companion started as the program starts it (its timers
// recorded, not run); the quit asks the wallet as the program does.
class BrowserCompanionSettings : public BrowserFlows {
 protected:
  void SetUp() override {
    BrowserFlows::SetUp();
    assistant::set_companion_timer_for_tests([](std::uint64_t) {});
    shell_.set_monitors_for_tests({MonitorInfo{"m0", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true}});
    shell_.state().manage(std::make_shared<app_config::AppDescription>(
        app_config::create_app_description(app_config::embedded_assets())));
    wallet::wallet_subsystem().install();
  }
  void TearDown() override {
    set_wallet_lock_ops({});
    assistant::set_companion_timer_for_tests(nullptr);
    assistant::clear_companion_app_handle_for_tests();
    BrowserFlows::TearDown();
  }
};

TEST_F(BrowserCompanionSettings, RefusedWithoutTheWindowThenSavedShownPlacedAndMoved) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const Json away = run_flow("companion_settings.mjs", {"away"});
  ASSERT_TRUE(away.is_object()) << json_write(away);
  EXPECT_EQ(away["showRefused"], std::string(assistant::kCompanionFailed));
  EXPECT_EQ(away["saveRefused"], std::string(assistant::kCompanionFailed));
  // The quit question says what the quit does to this wallet; answered no,
  // nothing was prepared.
  const InvokeAnswer status = ask("tavik_lifecycle_status", Json::object());
  ASSERT_FALSE(status.is_error());
  EXPECT_EQ(status.value["lock"], "unencrypted");
  EXPECT_EQ(away["quit"], "퀼스톤을 끝낼까요?\n지갑에 암호가 없습니다.");

  const Status started = assistant::companion_setup(shell_);
  ASSERT_TRUE(started.ok()) << started.message();
  shell_.clear_events();
  const Json here = run_flow("companion_settings.mjs", {"here"});
  ASSERT_TRUE(here.is_object()) << json_write(here);
  EXPECT_EQ(here["saved"], "타빅 설정을 저장했습니다.");
  EXPECT_EQ(here["shown"], "타빅을 불렀습니다.");
  // Where it stands in words, no figures; its figures folded away.
  const std::string place = here["place"];
  EXPECT_TRUE(place.starts_with("타빅") && place.find_first_of("0123456789(") == std::string::npos) << place;
  EXPECT_EQ(here["figuresShown"], false);
  EXPECT_TRUE(here["figures"].get<std::string>().starts_with("창의 왼쪽 위 (")) << here["figures"];
  EXPECT_EQ(here["mood"], "타빅은 이 창이 앞에 있지 않을 때 이 표정으로 나옵니다.");
  EXPECT_EQ(here["moodPicture"], (Json{{"shown", true},
                                       {"mood", true},
                                       {"label", "타빅 표정: 기쁨"},
                                       {"background", "rgb(79, 154, 90)"},
                                       {"round", "50%"}}))
      << json_write(here["moodPicture"]);
  const assistant::Settings kept = assistant::companion_settings_load();
  EXPECT_EQ(kept.size, 200);
  EXPECT_EQ(kept.locale, "en");
  EXPECT_EQ(kept.quiet_start, 23);
  EXPECT_EQ(kept.quiet_end, 7);
  EXPECT_EQ(kept.daily_limit, 3);
  EXPECT_TRUE(kept.sound);
  bool joy = false;
  for (const RecordedEvent& e : shell_.events(kCompanionWindow))
    joy = joy || (e.event == "companion-state" && e.payload == "joy");
  EXPECT_TRUE(joy);
}

}  // namespace
}  // namespace qs::test
