// The AI screen and the shop's AI choice in a real browser against the real
// core, with the AI services double and a secret store in memory.
#include "ai/ai_keys.h"
#include "ai/api_keys.h"
#include "ai/provider_order.h"
#include "browser_flows.h"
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
  const Json seen = run_flow("ai.mjs", {sim_->control_url()});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["foreign"], std::string(ai::kForeignKeyText));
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

}  // namespace
}  // namespace qs::test
