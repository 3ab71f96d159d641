// The creation wizard's steps through the real core and the simulated node.
#include "browser_flows.h"

namespace qs::test {
namespace {

using BrowserCreateWizard = BrowserFlows;
TEST_F(BrowserCreateWizard, EachStepAsksWithItsBurnBeforeItSpendsAndAHeldBrandIsUsedAsItIs) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  auto own = node_rpc("getnewaddress", Json::array({""}));
  ASSERT_TRUE(own.ok() && own->is_string());
  ASSERT_TRUE(
      node_rpc("sim_receive", Json::array({Json{{"address", *own}, {"amount", "1000"}, {"confirmations", 1}}})).ok());

  const Json seen = run_flow("create_wizard.mjs", {"DALBIT", "a1"});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  ASSERT_EQ(seen["dialogs"].size(), 4u) << json_write(seen);
  // The brand's question, declined, then asked again; then the work's.
  for (int i : {0, 1}) {
    const std::string q = seen["dialogs"][i].get<std::string>();
    EXPECT_EQ(q.rfind("브랜드 DALBIT을(를) 공개 장부에 등록합니다. 500 RVN이 태워지며", 0), 0u) << q;
  }
  const std::string works = seen["dialogs"][2].get<std::string>();
  EXPECT_EQ(works.rfind("DALBIT#A1 (1개)을(를) 만듭니다. 5 RVN이 태워지며", 0), 0u) << works;
  EXPECT_EQ(seen["issuesAfterDecline"], 0);
  EXPECT_EQ(seen["statusAfterDecline"], "시작함");
  EXPECT_EQ(seen["statusAfterBrand"], "브랜드 등록됨");
  EXPECT_EQ(seen["statusAfterWorks"], "끝남");
  // The brand the wallet holds: straight to the work, whose burn alone is asked.
  EXPECT_EQ(seen["statusOfHeld"], "브랜드 등록됨");
  EXPECT_EQ(seen["buttonOfHeld"], "만들어 보내기");
  const std::string held_works = seen["dialogs"][3].get<std::string>();
  EXPECT_EQ(held_works.rfind("DALBIT#A1B (1개)을(를) 만듭니다.", 0), 0u) << held_works;
  EXPECT_EQ(seen["statusOfHeldAfter"], "끝남");

  auto held = node_rpc("listmyassets", Json::array({"DALBIT*"}));
  ASSERT_TRUE(held.ok()) << held.message();
  EXPECT_EQ(held->value("DALBIT#A1", 0.0), 1.0) << json_write(*held);
}

}  // namespace
}  // namespace qs::test
