// The creation wizard's steps through the real core and the simulated node.
#include <future>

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
    EXPECT_EQ(q.rfind("공개 장부에 브랜드 하나를 등록합니다: DALBIT. 500 RVN이 태워지며", 0), 0u) << q;
  }
  const std::string works = seen["dialogs"][2].get<std::string>();
  EXPECT_EQ(works.rfind("1개를 만듭니다: DALBIT#A1. 5 RVN이 태워지며", 0), 0u) << works;
  EXPECT_EQ(seen["issuesAfterDecline"], 0);
  EXPECT_EQ(seen["statusAfterDecline"], "시작함");
  EXPECT_EQ(seen["statusAfterBrand"], "브랜드 등록됨");
  EXPECT_EQ(seen["statusAfterWorks"], "끝남");
  // The brand the wallet holds: straight to the work, whose burn alone is asked.
  EXPECT_EQ(seen["statusOfHeld"], "브랜드 등록됨");
  EXPECT_EQ(seen["buttonOfHeld"], "만들어 보내기");
  const std::string held_works = seen["dialogs"][3].get<std::string>();
  EXPECT_EQ(held_works.rfind("1개를 만듭니다: DALBIT#A1B.", 0), 0u) << held_works;
  EXPECT_EQ(seen["statusOfHeldAfter"], "끝남");

  auto held = node_rpc("listmyassets", Json::array({"DALBIT*"}));
  ASSERT_TRUE(held.ok()) << held.message();
  EXPECT_EQ(held->value("DALBIT#A1", 0.0), 1.0) << json_write(*held);
}

// 16.5 RVN in the wallet: the brand's 500 are not asked for. Then paid
// enough, with the node refusing the issue all the same: its refusal in
// Korean, without its English.
using BrowserCreateMoney = BrowserFlows;
TEST_F(BrowserCreateMoney, AStepTheWalletCannotPaySaysWhyBeforeAnyQuestion) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_FALSE(funded_own_address("16.5").empty());
  const fs::path short_seen = dir_ / "short-seen";
  const fs::path funded = dir_ / "funded";
  std::future<Json> flow = std::async(std::launch::async, [&] {
    return run_flow("create_money.mjs", {"DALBIT", short_seen.string(), funded.string()});
  });
  const bool was_short = eventually([&] { return fs::exists(short_seen); }, 120s);
  if (was_short) {
    EXPECT_FALSE(funded_own_address("1000").empty());
    const Json refusal{{"kind", "error"}, {"method", "issue"}, {"seconds", 0},
                       {"count", 1},      {"code", -6},        {"message", "Insufficient funds"}};
    EXPECT_TRUE(node_rpc("sim_fault", Json::array({refusal})).ok());
    EXPECT_TRUE(write_file_atomic(funded, "funded"));
  }
  const Json seen = flow.get();
  ASSERT_TRUE(was_short);
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["short"],
            "브랜드 등록에는 500 RVN과 보내는 수수료가 듭니다. 지갑에는 16.5 RVN만 있어 보내지 않았습니다. RVN을 더 "
            "받은 뒤에 "
            "다시 해 주세요.");
  EXPECT_EQ(seen["dialogsWhenShort"], 0);
  EXPECT_EQ(seen["issuesWhenShort"], 0);
  ASSERT_EQ(seen["dialogs"].size(), 1u) << json_write(seen);
  EXPECT_EQ(seen["refused"], "잔액이 모자랍니다.");
  auto held = node_rpc("listmyassets", Json::array({"DALBIT*"}));
  ASSERT_TRUE(held.ok()) << held.message();
  EXPECT_FALSE(held->contains("DALBIT!")) << json_write(*held);
}

}  // namespace
}  // namespace qs::test
