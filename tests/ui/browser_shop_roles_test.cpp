// The roles of the shop server's phones on the shop screen, in the browser
// against the real core: every role the core describes, as it describes it.
#include "browser_flows.h"

namespace qs::test {
namespace {

std::string joined(const Json& texts) {
  std::string out;
  for (const Json& t : texts) out += (out.empty() ? "" : ", ") + t.get<std::string>();
  return out;
}

using BrowserShopRoles = BrowserFlows;

TEST_F(BrowserShopRoles, EachRoleSaysWhereItIsUsedAndWhatItMayDo) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const InvokeAnswer catalogue = ask("role_catalogue", Json::object());
  ASSERT_FALSE(catalogue.is_error()) << catalogue.error;

  const Json seen = run_flow("shop_roles.mjs");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  ASSERT_EQ(seen["roles"].size(), catalogue.value.size()) << json_write(seen);
  for (std::size_t i = 0; i < catalogue.value.size(); ++i) {
    const Json& want = catalogue.value[i];
    const Json& row = seen["roles"][i];
    EXPECT_EQ(row["id"], want["id"]);
    EXPECT_EQ(row["text"], want["name"].get<std::string>() + " · " + want["where"].get<std::string>());
    EXPECT_EQ(row["can"], "할 수 있는 일: " + joined(want["can"]));
    // The owner's role has nothing it cannot do: no such line.
    if (want["cannot"].empty())
      EXPECT_TRUE(row["cannot"].is_null()) << json_write(row);
    else
      EXPECT_EQ(row["cannot"], "할 수 없는 일: " + joined(want["cannot"]));
    EXPECT_EQ(row["marked"], want["danger"]) << json_write(row);
  }
  EXPECT_EQ(seen["roles"][0]["id"], "owner");
  EXPECT_EQ(seen["roles"][0]["marked"], true);
  // The staff refund from their phones within the limits, as 주문 says.
  const Json& staff = seen["roles"][1];
  ASSERT_EQ(staff["id"], "staff");
  EXPECT_NE(staff["can"].get<std::string>().find("한도 안의 환불 (최근 14일의 확인된 결제를 보낸 주소로만)"),
            std::string::npos)
      << staff["can"];
  EXPECT_NE(staff["cannot"].get<std::string>().find("한도를 넘는 환불"), std::string::npos) << staff["cannot"];
}

}  // namespace
}  // namespace qs::test
