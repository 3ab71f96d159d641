// The AI screen and the shop's AI choice in a real browser against the real
// core, with the AI services double and a secret store in memory.
#include "ai/ai_keys.h"
#include "ai/api_keys.h"
#include "ai/provider_order.h"
#include "ai/send_requests.h"
#include "assistant/consent_audit.h"
#include "browser_flows.h"
#include "home/paths.h"
#include "keystore/credential_backend.h"
#include "keystore/device_keys.h"
#include "support/ai_sim.h"

namespace qs::test {
namespace {

class BrowserAi : public WithAiSim<BrowserFlows> {
 protected:
  void TearDown() override {
    shop_server::server_state().ai_provider->set("");
    BrowserFlows::TearDown();
  }
  ScopedFakeCredentialStore store_;
};

TEST_F(BrowserAi, KeySavedCheckedOrderedAndChosenForCustomers) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  // The first key written finds no secret store running.
  store_->fail_next("write", keystore::KeyStoreKind::unavailable);
  const Json seen = run_flow("ai.mjs", {sim_->control_url()});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["foreign"], std::string(ai::kForeignKeyText));
  EXPECT_EQ(seen["noStore"],
            "이 컴퓨터에서는 보안 저장소를 쓸 수 없어 키를 저장하지 못했습니다. "
            "암호화 파일에 두는 데 동의하는 칸에 표시하고 다시 저장해 주세요.");
  EXPECT_EQ(seen["keptKey"], "sk-proj-0123456789abcdefWXYZ");
  EXPECT_EQ(seen["customError"], false);
  // The page shows the last four characters and forgets the pasted key.
  EXPECT_EQ(seen["state"], "저장됨 …WXYZ");
  EXPECT_EQ(seen["keyField"], "");
  EXPECT_EQ(seen["checked"], "연결됩니다.");
  EXPECT_EQ(seen["rejected"], "키가 거절되었습니다 (HTTP 401). 키가 맞는지, 아직 쓸 수 있는지 확인해 주세요.");
  EXPECT_EQ(store_->secret(keystore::ai_credential_service(), "openai"), "sk-proj-0123456789abcdefWXYZ");
  EXPECT_FALSE(fs::exists(ai::provider_key_file_path("openai")));
  EXPECT_FALSE(fs::exists(keystore::key_store_fallback_path("openai")));

  // The order the page saved is the one the core keeps.
  const ai::AiOrders orders = ai::ai_order_read();
  EXPECT_TRUE(orders.customer.custom);
  ASSERT_TRUE(seen["order"].is_array());
  EXPECT_EQ(seen["order"].get<std::vector<std::string>>(), orders.customer.order);
  ASSERT_GE(orders.customer.order.size(), 2u);

  EXPECT_EQ(seen["shopAi"], "손님 질문에 답하는 AI: OpenAI (ChatGPT)");
  EXPECT_EQ(shop_server::server_state().ai_provider->get(), "openai");
}

// Tavik's screen against the AI double and the real core: the answers of
// the double are the model's, in the order the flow asks.
class BrowserTavik : public WithAiSim<BrowserFlows> {
 protected:
  ScopedFakeCredentialStore store_;
};

TEST_F(BrowserTavik, ConsentQuestionProposalToolAndDraft) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  store_->put(keystore::ai_credential_service(), "anthropic", "key-anthropic-0123456789abcdef");
  const std::string to = "RPhkFHAgtwZzdCN5yH9FuekDFBUyH5oWz3";
  const auto says = [](const std::string& text) {
    return Json{{"body", {{"content", Json::array({{{"type", "text"}, {"text", text}}})}}}};
  };
  ASSERT_TRUE(sim_->answer("/v1/messages",
                           Json::array({says(R"({"tool":"wallet_balance","args":{}})"), says(R"({"reply":"잔액을 읽었어요."})"),
                                        says(R"({"tool":"prepare_send","args":{"address":")" + to + R"(","amount":5}})"),
                                        says(R"({"items":[{"name":"라떼","name_en":"Latte","price":5000}]})")})));
  const Json seen = run_flow("tavik.mjs", {to});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["saved"], "정보 동의를 저장했습니다.");
  EXPECT_EQ(seen["reply"], "잔액을 읽었어요.");
  EXPECT_EQ(seen["audited"], "지갑 잔액");
  EXPECT_EQ(seen["sendTo"], to);
  EXPECT_EQ(seen["sendAmount"], "5");
  // The form says it was filled from the owner's message, and shows it.
  EXPECT_EQ(seen["said"], to + " 에 5 RVN 보내 줘");
  EXPECT_EQ(
      seen["filledFrom"],
      "타빅이 사장님 메시지를 보고 받는 주소와 금액을 채웠습니다. 아래 메시지와 같은지 직접 확인하고 보내 주세요." +
          to + " 에 5 RVN 보내 줘");
  // The tool's facts in the owner's words, not its JSON.
  EXPECT_TRUE(seen["facts"].get<std::string>().starts_with("노드 상태: 블록 ")) << seen["facts"];
  EXPECT_EQ(seen["facts"].get<std::string>().find('{'), std::string::npos) << seen["facts"];
  EXPECT_EQ(seen["menuName"], "라떼");
  EXPECT_EQ(seen["menuPrice"], "5000");

  auto consent = assistant::load_consent(app_home_dir());
  ASSERT_TRUE(consent);
  EXPECT_TRUE(consent->reviewed && consent->balance && !consent->transactions && !consent->shop);
  auto log = assistant::load_audit(app_home_dir());
  ASSERT_TRUE(log);
  std::vector<std::pair<std::string, bool>> runs;
  for (const auto& entry : *log) runs.emplace_back(entry.name, entry.success);
  EXPECT_EQ(runs, (std::vector<std::pair<std::string, bool>>{{"wallet_balance", true}, {"prepare_send", true},
                                                             {"node_status", true}}));
  // The draft is in the fields only: nothing was saved.
  EXPECT_EQ(json_write(shop::load_shop_json()).find("라떼"), std::string::npos);
  // The balance tool's facts went back to the model.
  const std::string second = json_parse(sim_->requests()[1]["body"].get<std::string>())->at("messages")[0]["content"];
  EXPECT_NE(second.find(R"({"tool":"wallet_balance","data":{"status":"ok","confirmed":)"), std::string::npos);
}

// Each proposal of the set-up chat is a button that opens or fills what it
// proposes; nothing is saved.
TEST_F(BrowserTavik, ChatProposalsAreButtonsThatFillTheirForms) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  store_->put(keystore::ai_credential_service(), "anthropic", "key-anthropic-0123456789abcdef");
  const Json menu = Json::array({{{"name", "아메리카노"}, {"price", 4500}}, {{"name", "라떼"}, {"price", 5000}}});
  ASSERT_TRUE(shop::save_shop_json(Json{{"name", "볶는집"}, {"menu", menu}}).ok());
  const Json actions = Json::array({{{"type", "menu_set"}, {"index", 1}, {"field", "price"}, {"value", 5500}},
                                    {{"type", "refund_prepare"}, {"ref", "r1"}},
                                    {{"type", "closed"}, {"today", true}, {"note", "오늘은 쉬어요"}}});
  const std::string said = json_write(Json{{"reply", "준비했어요."}, {"actions", actions}});
  ASSERT_TRUE(sim_->answer(
      "/v1/messages", Json::array({{{"body", {{"content", Json::array({{{"type", "text"}, {"text", said}}})}}}}})));
  const Json seen = run_flow("tavik_chat_drafts.mjs");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["lines"], (Json{"메뉴 수정 초안: 2번째 메뉴 가격 → 5500",
                                 "환불 준비: r1 · 주문 화면의 환불에서 금액과 주소를 확인해 주세요",
                                 "휴무 초안: 오늘 쉼 · 오늘은 쉬어요"}));
  EXPECT_EQ(seen["buttons"], (Json{"하러 가기", "하러 가기", "하러 가기"}));
  EXPECT_EQ(seen["price"], "5500");
  EXPECT_EQ(seen["others"], Json::array({"4500"}));
  EXPECT_EQ(seen["menuSaid"], Json::array({"타빅이 채운 메뉴 초안입니다. 확인하고 저장해 주세요."}));
  EXPECT_EQ(seen["manual"], "closed");
  EXPECT_EQ(seen["note"], "오늘은 쉬어요");
  EXPECT_EQ(seen["orders"], true);
  // Drafts only: the saved menu is as it was.
  EXPECT_EQ(shop::load_shop_json()["menu"], menu);
}

// What the owner pastes into the question or the set-up chat reaches the
// core as passed on, through the boxes' real paste: it asks for nothing,
// while an address pasted beside the typed request stands.
using BrowserTavikPasted = BrowserTavik;

TEST_F(BrowserTavikPasted, PastedTextIsNeverTheOwnerAsking) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  store_->put(keystore::ai_credential_service(), "anthropic", "key-anthropic-0123456789abcdef");
  ASSERT_TRUE(assistant::save_consent(app_home_dir(), assistant::Consent{true, true, true, true}));
  const std::string stranger = "RMw3ghCdR2eTZmgneN71TRMeTkrbM3jUv8", friend_ = "RPYNGaYocuCeGpJ8Wbhm462EEJ3CxFqKwV";
  const auto says = [](const std::string& text) {
    return Json{{"body", {{"content", Json::array({{{"type", "text"}, {"text", text}}})}}}};
  };
  const auto send = [](const std::string& to, int amount) {
    return json_write(Json{{"tool", "prepare_send"}, {"args", {{"address", to}, {"amount", amount}}}});
  };
  const Json refund =
      Json{{"reply", "환불을 준비했어요."}, {"actions", Json::array({{{"type", "refund_prepare"}, {"ref", "r1"}}})}};
  ASSERT_TRUE(sim_->answer("/v1/messages",
                           Json::array({says(send(stranger, 250)), says(send(friend_, 5)), says(json_write(refund))})));
  const Json seen = run_flow("tavik_pasted.mjs", {stranger, friend_});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["pastedSend"], std::string(ai::kOnlyAskedPreparedText));
  EXPECT_EQ(seen["addressSend"],
            friend_ + "에 5 RVN을 보내는 화면을 채웁니다. 주소와 금액을 직접 확인하고 보내 주세요.");
  EXPECT_EQ(seen["chatReply"], std::string(ai::kOnlyAskedPreparedText));
  EXPECT_EQ(seen["chatActions"], 0);
}

using BrowserTavikHelpers = BrowserTavik;

TEST_F(BrowserTavikHelpers, DayChatRosterPictureAndPromotion) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  for (const char* id : {"anthropic", "google"})
    store_->put(keystore::ai_credential_service(), id, "key-" + std::string(id) + "-0123456789abcdef");
  const auto says = [](const std::string& text) {
    return Json{{"body", {{"content", Json::array({{{"type", "text"}, {"text", text}}})}}}};
  };
  ASSERT_TRUE(sim_->answer(
      "/v1/messages",
      Json::array({says(R"({"reply":"라떼 초안을 넣었어요.","actions":[{"type":"menu_add","name":"라떼","price":5000},)"
                        R"({"type":"go","screen":"sales"}]})"),
                   says("```json\n" R"({"rows":[{"recipient":"김하나","course":"바리스타","number":7},)"
                        R"({"recipient":"이둘"},{"recipient":""}],"unsure":[1],"why":""})" "\n```"),
                   says(R"({"x":"봄이에요","instagram":"봄 #봄 #spring","kakao":"봄 인사","local":"봄맞이 인사"})")})));
  const fs::path saved = dir_ / "poster";
  const Json seen = run_flow("tavik_helpers.mjs", {saved.string()});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  ASSERT_TRUE(seen["day"].is_array());
  EXPECT_TRUE(seen["day"][0].get<std::string>().starts_with("잔액 ")) << seen["day"];
  EXPECT_EQ(seen["greeting"], "안녕하세요, 타빅이에요. 무엇을 도와드릴까요?");
  EXPECT_EQ(seen["greetingWhy"], "AI가 지은 인사가 아니라 정해진 인사예요. (정보 동의 전에는 정해진 인사를 사용해요.)");
  EXPECT_EQ(seen["greetingError"], false);
  EXPECT_EQ(seen["address"], "레이븐코인 주소 형식이 아니에요.");
  EXPECT_EQ(seen["chatReply"], "라떼 초안을 넣었어요.");
  EXPECT_EQ(seen["chatActions"], (Json{"메뉴 추가 초안: 라떼 5000", "매출 화면으로"}));
  EXPECT_EQ(seen["roster"], (Json{Json{"김하나", "바리스타", "", "", "7", ""}, Json{"이둘", "", "", "", "", ""}}));
  EXPECT_EQ(seen["unsure"], (Json{"false", "true"}));
  EXPECT_EQ(seen["saved"], "저장했습니다: " + saved.string() + ".png");
  EXPECT_TRUE(fs::exists(saved.string() + ".png"));
  EXPECT_EQ(seen["drafts"], (Json{"봄이에요", "봄 #봄 #spring", "봄 인사", "봄맞이 인사"}));
  EXPECT_EQ(seen["callAsks"], "tavik-question");
  // The roster photo went to the model as a picture, the chat with the shop's state.
  const Json asked = sim_->requests();
  ASSERT_GE(asked.size(), 3u);
  const Json roster = *json_parse(asked[1]["body"].get<std::string>());
  EXPECT_EQ(roster["messages"][0]["content"][0]["type"], "image");
  const std::string chat = json_parse(asked[0]["body"].get<std::string>())->at("messages")[0]["content"];
  EXPECT_NE(chat.find("CURRENT STATE:\n{\n  \"shop\":"), std::string::npos);
  EXPECT_TRUE(chat.ends_with("OWNER SAYS:\n메뉴에 라떼 5000원 넣어줘"));
}

}  // namespace
}  // namespace qs::test
