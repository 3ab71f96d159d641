// The look at what the recovery words bring back, in the browser against
// the real core: the page lists every part the core names, as it names it.
#include <fstream>

#include "browser_flows.h"

namespace qs::test {
namespace {

class BrowserRecoveryCheck : public BrowserFlows {
 protected:
  void SetUp() override {
    BrowserFlows::SetUp();
    if (IsSkipped()) return;
    std::ofstream(node() / "dorod.conf", std::ios::app)
        << "mnemonic=legal winner thank year wave sausage worth useful legal winner thank yellow\n";
  }
};

TEST_F(BrowserRecoveryCheck, EveryPartTheWordsBringBackIsListed) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const Json seen = run_flow("recovery_check.mjs");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  const InvokeAnswer core = ask("recovery_status", Json::object());
  ASSERT_FALSE(core.is_error()) << core.error;
  EXPECT_EQ(core.value["seed"], true);
  EXPECT_EQ(seen["seed"], "복구 단어가 있습니다.");
  ASSERT_EQ(seen["parts"].size(), core.value["parts"].size());
  for (size_t i = 0; i < seen["parts"].size(); ++i) {
    const Json& part = core.value["parts"][i];
    std::string want =
        std::string(part["ok"] == true ? "되살아남" : "되살아나지 않음") + " · " + part["what"].get<std::string>();
    if (!part["why"].get<std::string>().empty()) want += " — " + part["why"].get<std::string>();
    EXPECT_EQ(seen["parts"][i], want);
  }
}

}  // namespace
}  // namespace qs::test
