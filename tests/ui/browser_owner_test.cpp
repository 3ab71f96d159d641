// A new owner's first day in the main window against the real core: the
// send question, the node settings card around the boot step, the shop
// screen in shop mode, and the window with its node out of reach.
#include <future>

#include "browser_shop_flows.h"
#include "ledger/pending_quotes.h"
#include "members/ticket_book.h"
#include "node/node_conf.h"
#include "node/service_health.h"
#include "shop/order_line.h"
#include "shop_server/server_start.h"
#include "support/answer_json.h"
#include "support/file_text.h"
#include "support/order_views.h"

namespace qs::test {
namespace {

constexpr const char* kPass = "correct horse";
constexpr const char* kCommaRefused = "쉼표(,)는 천 단위를 나눌 때만 씁니다. 소수점은 점(.)으로 적어 주세요. 예: 0.5";

using OwnerFirstDay = BrowserShopFlows;

// One suite a flow, so that each stays short on a loaded machine.
class OwnerSendFlows : public OwnerFirstDay {};
class OwnerNodeCardFlows : public OwnerFirstDay {};
class OwnerShopScreenFlows : public OwnerFirstDay {};
class OwnerOfflineFlows : public OwnerFirstDay {};

TEST_F(OwnerSendFlows, EverySendIsAskedWithItsPreviewAndACommaIsNeverAGuess) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_NO_FATAL_FAILURE(encrypt_and_fund(kPass, "100"));
  const std::string pay_to = base58check_encode(kMainP2pkhVersion, Bytes(20, 21));

  const Json seen = run_flow("owner_first_day.mjs", {"send", json_write(Json{{"payTo", pay_to}, {"passphrase", kPass}})});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["commaRefused"], kCommaRefused);
  // Asked twice (declined, then agreed), each time naming who, what and the fee.
  ASSERT_EQ(seen["dialogs"].size(), 2u) << json_write(seen["dialogs"]);
  for (const Json& d : seen["dialogs"]) {
    const std::string q = d.get<std::string>();
    EXPECT_NE(q.find("받는 주소: " + pay_to), std::string::npos) << q;
    EXPECT_NE(q.find("보낼 것: 0.5 RVN"), std::string::npos) << q;
    EXPECT_NE(q.find("수수료: 약 "), std::string::npos) << q;
  }
  // One send left, of half an RVN.
  auto tx = node_rpc("gettransaction", Json::array({seen.value("sent", "")}));
  ASSERT_TRUE(tx.ok()) << tx.message();
  EXPECT_DOUBLE_EQ((*tx)["amount"].get<double>(), -0.5) << json_write(*tx);
  auto sends = node_rpc("listtransactions", Json::array({"*", 100}));
  ASSERT_TRUE(sends.ok());
  int to_pay_to = 0;
  for (const Json& t : *sends) to_pay_to += t.value("category", "") == "send" && t.value("address", "") == pay_to;
  EXPECT_EQ(to_pay_to, 1);
}

TEST_F(OwnerNodeCardFlows, TheNodeSettingsCardFollowsTheBootStepAndASaveAsShownChangesNoSetting) {
  ASSERT_TRUE(set_app_mode("wallet").ok());
  const fs::path drawn = dir_ / "drawn";
  auto flow = std::async(std::launch::async, [&] {
    return run_flow("owner_first_day.mjs", {"conf", json_write(Json{{"drawn", drawn.string()}})});
  });
  // The boot step runs once the card has drawn the file without it.
  ASSERT_TRUE(eventually([&] { return fs::exists(drawn); }, std::chrono::seconds(90)));
  start_boot();
  ASSERT_EQ(boot_.wait_for(60s), std::future_status::ready);
  const Json after_boot = test::answer_json(node::conf_read())["values"];
  const Json seen = flow.get();
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["serverBefore"], false);
  // The options' own marks are drawn, not shown as characters.
  EXPECT_EQ(seen["rawMarks"], false);
  EXPECT_GE(seen.value("redDots", 0), 1);
  // The wallet mode is promised none of the shop's features.
  EXPECT_EQ(seen["phoneOrdersNotes"], 0) << json_write(seen);
  ASSERT_TRUE(seen["stillWorks"].is_array()) << json_write(seen);
  for (const Json& line : seen["stillWorks"])
    EXPECT_EQ(line.get<std::string>().find("손님 폰 주문"), std::string::npos);
  EXPECT_EQ(after_boot.value("server", 0), 1) << json_write(after_boot);
  // The save as shown wrote every setting as the boot step left it.
  EXPECT_EQ(test::answer_json(node::conf_read())["values"], after_boot);
  const std::optional<std::string> conf = file_bytes(node() / "dorod.conf");
  ASSERT_TRUE(conf.has_value());
  EXPECT_NE(conf->find("rpcuser=ui"), std::string::npos) << (*conf);
}

TEST_F(OwnerShopScreenFlows, TheShopScreenReadsTheRunningServerAndTheHoursAsShownKeepTheShopOpen) {
  ASSERT_NO_FATAL_FAILURE(boot_in_shop_mode());
  // An order as the phone intake files it: its quote in the book, its
  // state in the till.
  const std::string order = base58check_encode(kMainP2pkhVersion, Bytes(20, 31));
  const Json items = Json::array({Json{{"name", "원두 한 봉"}, {"price", 2.5}, {"qty", 2}}});
  ASSERT_TRUE(ledger::record_pending_quote(order, items, Json{{"rvn", 5}, {"currency", "RVN"}}, 1'700'000'000, "3").ok());
  test::edit_till(shop_server::server_state(), [&](std::map<std::string, orders::OrderProgress>& t) {
    t[order] = orders::OrderProgress{"waiting", 1'700'000'000, 0};
  });

  const Json seen = run_flow("owner_first_day.mjs", {"shop", json_write(Json{{"order", order}})});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  // The board shows what was ordered, never the payment address.
  EXPECT_EQ(seen["orderLine"], Json::array({"원두 한 봉 ×2", "3"}));
  EXPECT_EQ(seen["scrollAfterSwitch"], 0);
  // In the shop mode the node screen says what the phones' orders need.
  EXPECT_NE(seen.value("phoneOrders", "").find("RVN으로 적은 메뉴"), std::string::npos) << json_write(seen);
  EXPECT_NE(seen.value("phoneOrders", "").find("인터넷"), std::string::npos) << json_write(seen);
  // Stopping the node there asks first and says what stops; said no, nothing stopped.
  EXPECT_EQ(seen["stopAsked"],
            Json::array({"노드와 IPFS 파일창고를 끕니다. 꺼져 있는 동안 손님 주문의 입금이 보이지 않아 주문이 "
                         "결제되지 않은 채 기다리고, 지갑의 보내기와 잔액도 멈춥니다. IPFS에 둔 가게 사진과 "
                         "파일도 나오지 않습니다. 끌까요?"}))
      << json_write(seen);
  EXPECT_EQ(seen["nodeAfterNo"], "켜짐");
  EXPECT_NE(seen.value("customerUrl", "").find(":" + std::to_string(shop_port_) + "/"), std::string::npos)
      << json_write(seen);
  // A QR naming this computer itself is warned about beside it.
  const bool loopback = seen.value("customerUrl", "").rfind("http://127.", 0) == 0;
  EXPECT_EQ(seen["loopbackNotes"], loopback ? 1 : 0) << json_write(seen);
  EXPECT_EQ(seen["staffBefore"], 0);
  EXPECT_NE(seen.value("staffShown", "").find("staff"), std::string::npos) << json_write(seen);
  EXPECT_EQ(seen["staffAfter"], 0);

  // The week as the form showed it is open all day for the phones too, and
  // the card says what the phones are told.
  const Json profile = shop::load_shop_json();
  EXPECT_EQ(profile["hours"]["3"], Json({{"open", "00:00"}, {"close", "00:00"}})) << json_write(profile);
  const InvokeAnswer open = ask("shop_open_now", Json{{"nowUnix", 1'700'000'000}, {"tzOffsetMin", 540}});
  ASSERT_FALSE(open.is_error()) << open.error;
  EXPECT_EQ(open.value["open"], true) << json_write(open.value);
  EXPECT_EQ(seen.value("openNow", "").rfind("지금 주문을 받습니다.", 0), 0u) << json_write(seen);
  // The RVN price is kept as the item's own.
  ASSERT_TRUE(profile["menu"].is_array() && profile["menu"].size() == 2) << json_write(profile);
  EXPECT_EQ(profile["menu"][0], Json({{"name", "원두 한 봉"}, {"price", 2.5}, {"currency", "RVN"}}));
  EXPECT_EQ(profile["menu"][1],
            Json({{"name", "한 달 이용권"}, {"price", 30}, {"currency", "RVN"}, {"pass_months", 1}, {"pass_days", 7}}));
  // A paid order of the pass issues its ticket.
  auto tickets = members::issue_tickets_for_order("Rpaidpassorder", {shop::OrderLine{.name = "한 달 이용권", .qty = 1}},
                                                  profile["menu"], 1'700'000'000);
  ASSERT_TRUE(tickets.ok()) << tickets.message();
  ASSERT_EQ(tickets->size(), 1u);
  EXPECT_EQ((*tickets)[0]["months"], 1);
  EXPECT_EQ((*tickets)[0]["days"], 7);
  // The server takes orders with no chain name: the shop is open.
  ASSERT_TRUE(seen["openStep"].is_array()) << json_write(seen);
  EXPECT_NE(seen["openStep"][0].get<std::string>().find("done"), std::string::npos) << json_write(seen["openStep"]);
  EXPECT_EQ(seen["openStep"][1].get<std::string>().find("「가게 이름 만들기」를 마치면"), std::string::npos)
      << json_write(seen["openStep"]);
}

TEST_F(OwnerOfflineFlows, ANodeOutOfReachIsToldOnceAndARefusedNameIsStoppedBeforeTheQuestion) {
  // No credentials and no node: the core's English text about them, which
  // only the log reads. The node program is there and was not started.
  std::ofstream(node() / "dorod.conf", std::ios::trunc) << "rpcport=" << free_loopback_port() << "\n";
  ASSERT_TRUE(set_app_mode("wallet").ok());
  node::boot_report_store(node::BootReport{});
  set_node_away_words(node::node_away_case);

  const Json seen = run_flow("owner_first_day.mjs", {"away"});
  set_node_away_words({});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["notice"], node::kNodeNotStartedText);
  EXPECT_EQ(seen["noticesShown"], 1);
  EXPECT_EQ(seen["englishOnScreen"], 0) << json_write(seen);
  EXPECT_EQ(seen["nodeWordsInWindow"], false);
  EXPECT_EQ(seen["tabsCovered"], Json::array());
  EXPECT_EQ(seen["noticeInSight"], true);
  const std::string refused = seen.value("nameRefused", "");
  EXPECT_EQ(refused.rfind("MY..SHOP: 이름 규칙에 맞지 않습니다", 0), 0u) << refused;
  EXPECT_NE(refused.find("점(.)과 밑줄(_)"), std::string::npos) << refused;
  EXPECT_EQ(seen["dialogs"], Json::array());
}

}  // namespace
}  // namespace qs::test
