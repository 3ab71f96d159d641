// The wallet's address book in the browser against the real core: what the
// page said must be what the node wallet holds afterwards.
#include "browser_flows.h"

namespace qs::test {
namespace {

using BrowserAddressBook = BrowserFlows;

TEST_F(BrowserAddressBook, LabelMakeAndWatchAddressesFromTheWalletScreen) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const std::string own = funded_own_address("3", "가게 입금");
  ASSERT_FALSE(own.empty());
  const std::string outside = base58check_encode(kMainP2pkhVersion, Bytes(20, 17));

  const Json seen = run_flow("address_book.mjs", {own, outside});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  ASSERT_EQ(seen["row"].size(), 4u);
  EXPECT_EQ(seen["row"][0], own);
  EXPECT_EQ(seen["row"][1], "3 RVN");
  EXPECT_EQ(seen["row"][2], "3 RVN");
  EXPECT_EQ(seen["labelled"], own + " 에 「카운터」 이름표를 달았습니다.");
  EXPECT_EQ(seen["refused"], "올바른 레이븐 주소가 아닙니다.");
  EXPECT_EQ(seen["watched"], outside + " 를 지켜볼 주소로 넣었습니다.");

  // The node wallet holds what the page said.
  const auto labelled = node_rpc("validateaddress", Json::array({own}));
  ASSERT_TRUE(labelled.ok()) << labelled.message();
  EXPECT_EQ((*labelled)["account"], "카운터");
  const std::string made = seen["made"];
  const std::string prefix = "새 받을 주소 ";
  ASSERT_EQ(made.rfind(prefix, 0), 0u) << made;
  const std::string address = made.substr(prefix.size(), made.find(' ', prefix.size()) - prefix.size());
  const auto mine = node_rpc("validateaddress", Json::array({address}));
  ASSERT_TRUE(mine.ok()) << mine.message();
  EXPECT_EQ((*mine)["ismine"], true);
  const auto watched = node_rpc("validateaddress", Json::array({outside}));
  ASSERT_TRUE(watched.ok()) << watched.message();
  EXPECT_EQ((*watched)["iswatchonly"], true);
}

}  // namespace
}  // namespace qs::test
