// Flows of the main window about this computer, its data folder and the
// sales money moved on to another wallet.
#include <algorithm>

#include "browser_flows.h"
#include "support/file_text.h"
#include "sweep/sweep_pass.h"

namespace qs::test {
namespace {

using BrowserComputer = BrowserFlows;
TEST_F(BrowserComputer, ComputerFolderAndSalesMoveReachTheCore) {
  const std::string passphrase = "correct horse";
  // A node program too old to follow the chain to its end.
  env("RAVEND_SIM_VERSION", "4.6.1");
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_NO_FATAL_FAILURE(encrypt_and_fund(passphrase, "100"));
  auto own = node_rpc("getnewaddress", Json::array({""}));
  ASSERT_TRUE(own.ok() && own->is_string());
  const std::string other = base58check_encode(kMainP2pkhVersion, Bytes(20, 9));
  fs::create_directories(dir_ / "empty");

  const Json seen = run_flow("node_more.mjs", {own->get<std::string>(), other, passphrase, node().string(),
                                               (dir_ / "empty").string(), (dir_ / "nowhere").string()});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);

  // The page offered where a newer node program comes from, and the shell was asked to open it.
  const auto opened = shell_.opened_urls();
  EXPECT_NE(std::find(opened.begin(), opened.end(), "https://ravencoin.org/wallet/"), opened.end());

  // The preparation registered the program to start with the computer.
  bool start_step_done = false;
  for (const Json& s : seen["steps"])
    if (s["text"].get<std::string>().find("컴퓨터 켤 때 같이 켜기") != std::string::npos) start_step_done = s["done"] == true;
  EXPECT_TRUE(start_step_done) << json_write(seen["steps"]);
  EXPECT_TRUE(fs::is_regular_file(dir_ / "user" / ".config" / "autostart" / "quillstone.desktop"));

  // Folders refused in the core's words; the chosen one remembered, the node back.
  EXPECT_EQ(seen["refused"], Json::array({"그런 폴더가 없습니다.",
                                          "이 폴더에 wallet.dat 이 없습니다. 레이븐 코어의 데이터 폴더를 골라 주세요."}));
  const std::optional<std::string> saved = file_bytes(home() / "dorod-datadir.txt");
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ((*saved), node().string());
  EXPECT_TRUE(eventually(node_answers));
  EXPECT_EQ(seen["hide"], "트레이를 사용할 수 없어요.");

  // The move: refused for the wallet's own address, the node's own words
  // for a wrong passphrase, then one send of all above what stays.
  EXPECT_EQ(seen["own"], std::string(sweep::kOwnTargetText));
  EXPECT_NE(seen["wrong"].get<std::string>().find("incorrect"), std::string::npos) << seen["wrong"];
  const Json stored = sweep::load_sweep_config();
  EXPECT_EQ(stored["to"], other);
  EXPECT_EQ(stored["above"], 50.0);
  EXPECT_EQ(stored["keep"], 10.0);
  EXPECT_EQ(stored["enabled"], true);
  int sent = 0;
  auto listed = node_rpc("listtransactions", Json::array({"*", 100, 0, true}));
  ASSERT_TRUE(listed.ok()) << listed.message();
  for (const Json& e : *listed)
    if (e.value("category", "") == "send" && e.value("address", "") == other) {
      ++sent;
      EXPECT_DOUBLE_EQ(e.value("amount", 0.0), -90.0);
    }
  EXPECT_EQ(sent, 1);
  EXPECT_NE(seen["moved"].get<std::string>().find("90 RVN을 옮겼습니다"), std::string::npos) << seen["moved"];

  EXPECT_EQ(seen["csv"].get<std::string>().rfind("날짜,시각,구분", 0), 0u) << seen["csv"];

  // The sales screen's vending, balance and completion cards reached the core.
  EXPECT_EQ(seen["sellable"], Json::array({"팔 수 있는 자산이 없습니다"}));
  EXPECT_EQ(seen["offerRefused"], "팔 자산을 골라 주세요.");
  EXPECT_EQ(seen["sales"], "걸어 둔 주소로 받은 결제가 없습니다.");
  // The address given twice is asked once; the move is not yet confirmed.
  EXPECT_EQ(seen["balance"], "확인된 잔액 0 RVN · 주소 1개");
  EXPECT_EQ(seen["completions"], "보고할 주문이 없습니다.");
}

}  // namespace
}  // namespace qs::test
