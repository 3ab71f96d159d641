// The wallet screen's further flows against the real core: a stuck
// transaction given up, an asset and its owner token sent, and the
// address, message, fee, channel and receiving tools.
#include "browser_flows.h"
#include "chain/outside_services.h"
#include "payout/payout_journal.h"
#include "payout/payout_settle.h"
#include "support/file_text.h"
#include "support/fixture_node_call.h"

namespace qs::test {
namespace {

constexpr const char* kWalletPass = "correct horse";
constexpr const char* kWalletAsset = "UIBEAN";

// A wallet address holding `amount` RVN, confirmed once.
std::string wallet_funded_address(const std::string& amount) {
  auto own = node_rpc("getnewaddress", Json::array({""}));
  if (!own.ok() || !own->is_string()) return {};
  if (!node_rpc("sim_receive", Json::array({Json{{"address", *own}, {"amount", amount}, {"confirmations", 1}}})).ok())
    return {};
  return *own;
}

// The public explorer pointed at a closed loopback port for one test, so
// that a lookup the node cannot answer never leaves the machine.
struct WalletExplorerNowhere {
  ClosedLoopbackPort closed;
  WalletExplorerNowhere() { chain::set_public_explorer_base("http://127.0.0.1:" + std::to_string(closed.port())); }
  ~WalletExplorerNowhere() { chain::set_public_explorer_base(std::string(chain::kDefaultPublicExplorerBase)); }
};

// The code a phone would hand over for a spend of 1 RVN received by this
// wallet, 0.9 of it paid to `pay_to`; signed by the node's wallet.
std::string phone_code_paying(const std::string& pay_to, const char* passphrase) {
  auto own = node_rpc("getnewaddress", Json::array({""}));
  if (!own.ok()) return {};
  auto paid = node_rpc("sim_receive", Json::array({Json{{"address", *own}, {"amount", "1"}, {"confirmations", 1}}}));
  if (!paid.ok() || !paid->is_string()) return {};
  auto coins = node_rpc("listunspent", Json::array({1, 9999999, Json::array({*own})}));
  if (!coins.ok() || coins->size() != 1) return {};
  auto raw = node_rpc("createrawtransaction",
                      Json::array({Json::array({Json{{"txid", *paid}, {"vout", (*coins)[0]["vout"]}}}), Json{{pay_to, 0.9}}}));
  if (!raw.ok() || !node_rpc("walletpassphrase", Json::array({passphrase, 60})).ok()) return {};
  auto signed_tx = node_rpc("signrawtransaction", Json::array({*raw}));
  if (!node_rpc("walletlock", Json::array()).ok() || !signed_tx.ok()) return {};
  return "quillstone://transaction?v=1&hex=" + (*signed_tx)["hex"].get<std::string>();
}

bool wallet_knows_tx(const std::string& txid) { return node_rpc("gettransaction", Json::array({txid})).ok(); }

using BrowserWalletSends = BrowserFlows;
TEST_F(BrowserWalletSends, WalletGivesUpAStuckSendAndSendsAnAssetAndItsOwnerToken) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_NO_FATAL_FAILURE(encrypt_and_fund(kWalletPass, "2000"));
  const std::string own = wallet_funded_address("5");
  ASSERT_FALSE(own.empty());
  const std::string pay_to = base58check_encode(kMainP2pkhVersion, Bytes(20, 11));

  // An asset with its owner token, and a send the network never took.
  ASSERT_TRUE(node_rpc("walletpassphrase", Json::array({kWalletPass, 60})).ok());
  auto issued = qs::test::fixture_node_call("issue", Json::array({kWalletAsset, 1000}));
  ASSERT_TRUE(issued.ok()) << issued.message();
  // A send the node made whose answer never came back (made first: the
  // stuck one given up below may spend its change, never the other way
  // round): its journal marker still waits, so the page's next send is
  // refused until it is found by the payout id it carries as its comment.
  const std::string lost_to = base58check_encode(kMainP2pkhVersion, Bytes(20, 13));
  auto lost = qs::test::fixture_node_call("sendtoaddress", Json::array({lost_to, 2.0, "lost-1"}));
  ASSERT_TRUE(lost.ok() && lost->is_string()) << lost.message();
  // The wallet keeps a given-up send listed: it goes elsewhere, so the
  // asset's payee is still paid for the first time.
  const std::string stuck_to = base58check_encode(kMainP2pkhVersion, Bytes(20, 14));
  auto stuck = qs::test::fixture_node_call("sendtoaddress", Json::array({stuck_to, 3}));
  ASSERT_TRUE(stuck.ok() && stuck->is_string()) << stuck.message();
  ASSERT_TRUE(node_rpc("sim_evict", Json::array({*stuck})).ok());
  ASSERT_TRUE(node_rpc("walletlock", Json::array()).ok());
  std::filesystem::create_directories(payout::payout_folder());
  std::ofstream(payout::payout_folder() / "send.pending") << "lost-1\n" << json_write(Json::array({"rvn", lost_to, 2.0, nullptr}));

  // The core's own words for the refusals the page must show.
  const InvokeAnswer wrong = ask("send_asset", Json{{"asset", kWalletAsset}, {"qty", 10}, {"toAddress", pay_to},
                                                    {"passphrase", "not the passphrase"}, {"requestId", "probe-asset"}});
  ASSERT_TRUE(wrong.is_error());
  const InvokeAnswer own_refused = ask("transfer_ownership", Json{{"asset", std::string(kWalletAsset) + "!"},
                                                                  {"toAddress", own},
                                                                  {"typed", std::string(kWalletAsset) + "!"}});
  ASSERT_TRUE(own_refused.is_error());

  const Json facts{{"passphrase", kWalletPass}, {"stuck", *stuck}, {"payTo", pay_to}, {"own", own}, {"asset", kWalletAsset},
                   {"lost", *lost}};
  const Json seen = run_flow("wallet_more.mjs", {"money", json_write(facts)});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  // The refused send showed what the wallet held of the lost one.
  EXPECT_EQ(seen["settled"], std::string(payout::kPendingFoundText) + lost->get<std::string>());
  EXPECT_FALSE(std::filesystem::exists(payout::payout_folder() / "send.pending"));
  EXPECT_TRUE(page_shows(seen["assetWrong"], wrong.error));
  EXPECT_TRUE(page_shows(seen["ownRefused"], own_refused.error));

  // The stuck send is given up: the wallet keeps it, abandoned, out of the mempool.
  auto given_up = node_rpc("gettransaction", Json::array({*stuck}));
  ASSERT_TRUE(given_up.ok()) << given_up.message();
  EXPECT_EQ((*given_up)["confirmations"], 0);
  EXPECT_EQ((*given_up)["details"][0]["abandoned"], true) << json_write(*given_up);
  EXPECT_FALSE(node_rpc("getmempoolentry", Json::array({*stuck})).ok());
  // Ten of the asset left; the owner token went to the other wallet, after
  // one move inside this one.
  auto held = node_rpc("listmyassets", Json::array({"*"}));
  ASSERT_TRUE(held.ok()) << held.message();
  EXPECT_DOUBLE_EQ(held->value(kWalletAsset, 0.0), 990.0) << json_write(*held);
  EXPECT_FALSE(held->contains(std::string(kWalletAsset) + "!")) << json_write(*held);
  EXPECT_NE(seen["moved"], seen["handedOn"]);
  for (const char* key : {"moved", "handedOn"}) EXPECT_TRUE(wallet_knows_tx(seen.value(key, ""))) << key;
  // The give-up, the three asset sends (the wrong passphrase, the one the
  // lost send held back, the one that left) and each token move asked
  // first, naming what leaves; a hand-over says it cannot be undone.
  ASSERT_EQ(seen["dialogs"].size(), 7u) << json_write(seen["dialogs"]);
  const auto dialog = [&](std::size_t i) { return seen["dialogs"][i].get<std::string>(); };
  EXPECT_NE(dialog(0).find("포기할까요?"), std::string::npos);
  for (std::size_t i : {1u, 2u, 3u}) {
    EXPECT_NE(dialog(i).find("받는 주소: " + pay_to), std::string::npos) << dialog(i);
    EXPECT_NE(dialog(i).find(std::string("보낼 것: 10 ") + kWalletAsset), std::string::npos) << dialog(i);
  }
  EXPECT_NE(dialog(4).find(std::string("보낼 것: 1 ") + kWalletAsset + "!"), std::string::npos) << dialog(4);
  EXPECT_NE(dialog(5).find("옮길까요?"), std::string::npos);
  EXPECT_NE(dialog(6).find("받는 주소: " + pay_to), std::string::npos) << dialog(6);
  EXPECT_NE(dialog(6).find("되돌릴 수 없습니다"), std::string::npos);
  // The page opened the wallet only for its calls.
  const InvokeAnswer lock = ask("wallet_lock_state", Json::object());
  ASSERT_FALSE(lock.is_error());
  EXPECT_EQ(lock.value["unlocked"], false) << json_write(lock.value);
}

using BrowserWalletTools = BrowserFlows;
TEST_F(BrowserWalletTools, WalletAddressMessageFeeChannelAndReceiveToolsReachTheCore) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const WalletExplorerNowhere nowhere;
  ASSERT_NO_FATAL_FAILURE(encrypt_and_fund(kWalletPass, "100"));
  const std::string own = wallet_funded_address("5");
  ASSERT_FALSE(own.empty());
  const std::string pay_to = base58check_encode(kMainP2pkhVersion, Bytes(20, 12));
  const std::string channel = "UIBEAN~NOTICE";
  ASSERT_TRUE(node_rpc("subscribetochannel", Json::array({channel})).ok());
  const fs::path qr = dir_ / "user" / "받는주소";
  const std::string message = "골목 카페 주인입니다";

  const InvokeAnswer sign_wrong =
      ask("sign_message", Json{{"address", own}, {"message", message}, {"passphrase", "not the passphrase"}});
  ASSERT_TRUE(sign_wrong.is_error());
  const InvokeAnswer fee_refused = ask("fee_rate_set", Json{{"perKb", 2}});
  ASSERT_TRUE(fee_refused.is_error());

  const std::string phone_code = phone_code_paying(pay_to, kWalletPass);
  ASSERT_FALSE(phone_code.empty());

  const Json facts{{"passphrase", kWalletPass}, {"own", own},        {"payTo", pay_to},
                   {"channel", channel},        {"message", message}, {"qrPath", qr.string()},
                   {"phoneCode", phone_code}};
  const Json seen = run_flow("wallet_more.mjs", {"tools", json_write(facts)});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_TRUE(page_shows(seen["signWrong"], sign_wrong.error));
  EXPECT_TRUE(page_shows(seen["feeRefused"], fee_refused.error));

  // The signature the page showed is the node's for this address.
  auto verified = node_rpc("verifymessage", Json::array({own, seen.value("signature", ""), message}));
  ASSERT_TRUE(verified.ok()) << verified.message();
  EXPECT_EQ(*verified, true);
  // The fee rate reached the wallet; the channel is left.
  const InvokeAnswer rate = ask("fee_rate_get", Json::object());
  ASSERT_FALSE(rate.is_error());
  EXPECT_DOUBLE_EQ(rate.value.value("paytxfee", 0.0), 0.02) << json_write(rate.value);
  auto channels = node_rpc("viewallmessagechannels", Json::array());
  ASSERT_TRUE(channels.ok());
  EXPECT_EQ(*channels, Json::array());

  // The request carried the amount and the label; the saved picture is a
  // QR of the shown address, with the picture's ending added.
  const std::string shown = seen.value("shown", "");
  EXPECT_EQ(seen["uri"], "raven:" + shown + "?amount=2.5&label=3%EB%B2%88%20%ED%85%8C%EC%9D%B4%EB%B8%94");
  EXPECT_EQ(seen["saved"], qr.string() + ".svg");
  const std::optional<std::string> saved = file_bytes(qr.string() + ".svg");
  ASSERT_TRUE(saved.has_value());
  EXPECT_NE(saved->find("<svg"), std::string::npos);
  auto named = node_rpc("validateaddress", Json::array({seen["named"]}));
  ASSERT_TRUE(named.ok());
  EXPECT_EQ((*named)["ismine"], true);
  EXPECT_NE(seen["named"], shown);

  // The phone's transaction: its fee shown, sent once, then known.
  EXPECT_EQ(seen["phoneFee"], "수수료: 0.10000000 RVN");
  EXPECT_EQ(seen["phoneOutputs"], Json::array({"0번 출력 · " + pay_to + " · 0.90000000 RVN"}));
  auto phone_tx = node_rpc("getrawtransaction", Json::array({seen.value("phoneSent", "")}));
  EXPECT_TRUE(phone_tx.ok()) << phone_tx.message();
  EXPECT_EQ(seen["phoneAgain"], "이미 네트워크에 알려진 거래입니다. 거래 ID로 확인하세요.");

  // Every transaction of the wallet, not the last few only.
  auto since = node_rpc("listsinceblock", Json::array());
  ASSERT_TRUE(since.ok());
  EXPECT_EQ(seen["allRows"], (*since)["transactions"].size());
  EXPECT_EQ(seen["layout"], Json::array()) << json_write(seen["layout"]);
}

}  // namespace
}  // namespace qs::test
