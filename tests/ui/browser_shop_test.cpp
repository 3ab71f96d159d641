// The shop screen's further cards in the browser against the real core:
// what the page did must be what the core holds afterwards.
#include "browser_flows.h"

#include "home/paths.h"
#include "orders/claims.h"
#include "prices/price_services.h"
#include "prices/price_settings.h"
#include "prices/rvn_price.h"
#include "shop/price_source.h"
#include "shop/shop_profile.h"
#include "support/file_text.h"
#include "support/fixture_node_call.h"
#include "support/price_sim.h"

namespace qs::test {
namespace {

class BrowserShopMore : public BrowserFlows {
 protected:
  void SetUp() override {
    BrowserFlows::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(PriceSim::get().ok());
    PriceSim::get().reset();
    prices::set_price_services(PriceSim::get().services(std::chrono::milliseconds(3000)));
    prices::clear_fx_cache_for_tests();
    // The sheet is "opened" by a stand-in that notes what it was given.
    opened_ = dir_ / "opened.txt";
    const fs::path opener = dir_ / "bin" / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened_.string() << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
  }
  void TearDown() override {
    prices::set_price_services(prices::PriceServices{});
    prices::clear_fx_cache_for_tests();
    BrowserFlows::TearDown();
  }
  fs::path opened_;
};

TEST_F(BrowserShopMore, ShopExtrasReachTheCore) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  // An asset of the wallet to put up for sale.
  const std::string asset = "STARLIGHT";
  auto own = node_rpc("getnewaddress", Json::array({""}));
  ASSERT_TRUE(own.ok() && own->is_string()) << (own.ok() ? json_write(*own) : own.message());
  ASSERT_TRUE(
      node_rpc("sim_receive", Json::array({Json{{"address", *own}, {"amount", "1000"}, {"confirmations", 1}}})).ok());
  const auto issued = qs::test::fixture_node_call("issue", Json::array({asset, 100}));
  ASSERT_TRUE(issued.ok()) << issued.message();

  // What the core itself answers, for the page to show word for word.
  const InvokeAnswer too_bright = ask("theme_save", Json{{"accent", "eeeeee"}, {"tint", "ffffff"}});
  ASSERT_TRUE(too_bright.is_error());
  const InvokeAnswer small_sale = ask("counter_confirmations", Json{{"krw", 4500}, {"online", true}});
  ASSERT_FALSE(small_sale.is_error()) << small_sale.error;
  const InvokeAnswer name_free = ask("shop_name_free", Json{{"name", "cafe one"}});
  const auto tokens_before = shop_server::server_state().role_tokens->get();
  ASSERT_FALSE(shop_server::server_state().remote_admin->get());

  const Json seen = run_flow("shop_more.mjs", {"extras", asset});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);

  if (registry_->has("shop_setup")) {
    EXPECT_EQ(seen["steps"], Json({"asset", "shop", "door"}));
    EXPECT_EQ(seen["doorLink"], 0) << "the door has no screen to lead to";
  }
  // The phone server's copy of the profile follows a save.
  const Json published = shop_server::server_state().shop_profile->get();
  EXPECT_EQ(published.value("name", ""), "별빛 분식") << json_write(published);

  EXPECT_TRUE(page_shows(seen["themeRefused"], too_bright.error));
  const Json stored = shop::load_shop_json();
  EXPECT_EQ(stored["theme"], Json({{"accent", "1a3d5c"}, {"tint", "fdf6e3"}})) << json_write(stored);
  EXPECT_EQ(stored.value("name", ""), "별빛 분식") << "the theme's save kept the profile";

  EXPECT_TRUE(shop_server::server_state().remote_admin->get());
  EXPECT_EQ(seen["remoteNote"],
            "이제 바깥 주소로도 계산대·직원 화면이 열립니다. 폰을 잃어버리면 「모든 폰 로그아웃」을 누르세요.");
  // The scanner's key is new; the staff's is not: "all phones out" was declined.
  const auto tokens_after = shop_server::server_state().role_tokens->get();
  EXPECT_NE(tokens_after.at("scanner"), tokens_before.at("scanner"));
  EXPECT_EQ(tokens_after.at("staff"), tokens_before.at("staff"));
  const InvokeAnswer seal = ask("shop_seal_state", Json::object());
  EXPECT_EQ(seal.value["block_plain"], true) << json_write(seal.value);

  // The sheet went to the desktop with every table and was opened.
  std::string opened;
  ASSERT_TRUE(read_file(opened_, kBookMost).ok()) << "nothing was opened";
  opened = file_text(opened_);
  const fs::path sheet = opened;
  EXPECT_EQ(sheet.filename(), "테이블QR.html");
  const std::string page = file_text(sheet);
  const auto card = [](const std::string& table) { return "<div class=\"t\">" + table + "</div>"; };
  for (const char* table : {"1", "2", "3", "창가"}) EXPECT_NE(page.find(card(table)), std::string::npos) << table;
  EXPECT_EQ(page.find(card("4")), std::string::npos);
  // The sheet names the shop from the server's copy: the saved name reached it.
  EXPECT_NE(page.find("별빛 분식"), std::string::npos);
  EXPECT_NE(seen.value("sheetSaid", "").find("테이블 4개"), std::string::npos) << seen["sheetSaid"];

  // The wallet holds no shop name, so the page offered to check one.
  ASSERT_TRUE(seen.contains("nameVerdict")) << json_write(seen);
  if (name_free.is_error())
    EXPECT_TRUE(page_shows(seen["nameVerdict"], name_free.error));
  else
    EXPECT_EQ(seen.value("nameVerdict", "").starts_with("아무도 쓰지 않는"), name_free.value == true) << seen["nameVerdict"];
  EXPECT_EQ(seen["counterWhy"], small_sale.value["why"]);

  // The offer the page put up is what the buy page reads, priced by the core.
  ASSERT_EQ(seen["offerShown"], "starlight");
  const std::optional<Json> offer = orders::published_offer(shop_server::server_state(), "starlight");
  ASSERT_TRUE(offer);
  EXPECT_EQ((*offer)["asset"], asset);
  EXPECT_EQ((*offer)["qty"], 1);
  EXPECT_EQ((*offer)["price"], 10000);
  EXPECT_EQ((*offer)["daily_cap"], 5);
  EXPECT_EQ((*offer)["shop"], "별빛 분식");
  const InvokeAnswer quote = ask("quote_price", Json{{"amount", 10000}, {"currency", "KRW"}, {"nowUnix", 1}});
  ASSERT_FALSE(quote.is_error()) << quote.error;
  EXPECT_EQ((*offer)["rvn"], quote.value["rvn"]);
}

using BrowserShopName = BrowserShopMore;
TEST_F(BrowserShopName, ShopNameTiedAndANoticeSentFromALockedWallet) {
  const std::string passphrase = "lantern by the door";
  const std::string shop_asset = "QS.S.STARLIGHT";
  const std::string ipfs = "QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG";
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_NO_FATAL_FAILURE(encrypt_and_fund(passphrase, "1000"));
  ASSERT_TRUE(node_rpc("walletpassphrase", Json::array({passphrase, 60})).ok());
  const auto issued = qs::test::fixture_node_call("issue", Json::array({shop_asset, 1}));
  ASSERT_TRUE(issued.ok()) << issued.message();
  ASSERT_TRUE(node_rpc("walletlock", Json::array()).ok());

  // What the node answers a wrong passphrase, for the page to show as it is.
  const InvokeAnswer wrong = ask("unlock_for", Json{{"passphrase", "not the passphrase"}, {"seconds", 60}});
  ASSERT_TRUE(wrong.is_error());

  const Json seen = run_flow("shop_more.mjs", {"notice", shop_asset, passphrase, ipfs});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_NE(seen.value("mine", "").find(shop_asset), std::string::npos) << seen["mine"];
  EXPECT_EQ(shop::load_shop_json().value("chain_asset", ""), shop_asset);
  EXPECT_TRUE(page_shows(seen["noticeWrong"], wrong.error));

  // The node holds the one notice, on the shop's owner channel, and the
  // wallet is locked again.
  const auto sent = node_rpc("gettransaction", Json::array({seen.value("noticeSent", "")}));
  ASSERT_TRUE(sent.ok()) << sent.message() << " " << json_write(seen);
  const InvokeAnswer lock = ask("encryption_state", Json::object());
  EXPECT_EQ(lock.value["unlocked"], false) << json_write(lock.value);
}

using BrowserPriceServices = BrowserFlows;
TEST_F(BrowserPriceServices, AnAddressSavedOnTheCardIsTheFileAndTheOneAsked) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const prices::PriceServices before = prices::price_services();
  const Json seen = run_flow("price_services.mjs", {"http://127.0.0.1:9001"});
  const prices::PriceServices after = prices::price_services();
  prices::set_price_services(before);
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["shown"], Json({"upbit", "bithumb", "binance", "okx", "frankfurter", "exchangerate_api"}));
  EXPECT_EQ(seen["oneALine"], true);
  EXPECT_EQ(seen.value("note", "").rfind("이 주소로 묻습니다", 0), 0u) << json_write(seen);
  EXPECT_EQ(seen["saved"], "저장했습니다. 다음 시세부터 이 주소로 묻습니다.");
  EXPECT_EQ(seen["afterEdit"], false);
  EXPECT_EQ(seen["afterReopen"], false);
  EXPECT_EQ(after.upbit, "http://127.0.0.1:9001");
  const std::optional<std::string> file = file_bytes(app_home_dir() / prices::kPriceServicesFile);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(json_parse(*file).value_or(Json()), Json({{"upbit", "http://127.0.0.1:9001"}}));
}

// A note of the shop screen goes when the screen's state moves on: the
// menu's save once its form is edited or the screen opened again, the
// assistant's draft once the profile is read back.
using BrowserShopNotes = BrowserFlows;
TEST_F(BrowserShopNotes, ANoteGoesWhenItsStepIsOver) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const Json seen = run_flow("shop_notes.mjs");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["saved"], "메뉴를 저장했습니다.");
  EXPECT_EQ(seen["afterEdit"], false);
  EXPECT_EQ(seen["savedAgain"], "메뉴를 저장했습니다.");
  EXPECT_EQ(seen["afterReopen"], false);
  EXPECT_EQ(seen["draft"], "타빅이 채운 초안입니다. 확인하고 저장해 주세요.");
  EXPECT_EQ(seen["draftName"], "타빅 카페");
  EXPECT_EQ(seen["draftAfter"], false);
  EXPECT_EQ(seen["nameAfter"], "");
  EXPECT_EQ(shop::load_shop_json()["menu"][0]["name"], "아메리카노 큰 잔");
}

}  // namespace
}  // namespace qs::test
