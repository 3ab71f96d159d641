// The address book: the listing's rules on node answers, and the labels, new
// and watch-only addresses against the simulated node.
#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "commands/registry.h"
#include "platform/headless_shell.h"
#include "support/answer_json.h"
#include "support/unvouched_addresses.h"
#include "support/wallet_test_support.h"
#include "wallet/address_book.h"
#include "wallet/wallet_commands.h"

namespace qs::wallet {
namespace {

Json parsed(std::string_view text) { return *json_parse(text); }

TEST(AddressBookListing, RowsFollowTheRules) {
  const Json received = parsed(R"([
    {"address": "R1", "label": "", "amount": 0},
    {"address": "R2", "label": "friend", "amount": 0},
    {"address": "R3", "label": "shop", "amount": 2},
    {"address": "R4", "label": "sell:9", "amount": 1},
    {"address": "R5", "account": "old name", "amount": 0},
    {"address": "R6", "label": "", "account": "ignored", "amount": 3},
    {"address": "R7", "label": 5, "amount": 0.5},
    {"address": "", "label": "x", "amount": 1},
    {"label": "x", "amount": 1},
    {"address": "R8", "label": "", "amount": 0.5}])");
  const Json unspent = parsed(R"([
    {"address": "R4", "amount": 4, "assetName": "RVN"},
    {"address": "R6", "amount": 1},
    {"address": "R6", "amount": 9, "assetName": "TOKEN"},
    {"address": "R9", "amount": 2},
    {"address": "R10", "amount": 0.25},
    {"address": "R11", "amount": "3"},
    {"amount": 3}])");
  const Json book = qs::test::answer_json(address_book_of(received, unspent));
  std::string order;
  for (const Json& r : book["rows"]) order += r["address"].get<std::string>() + (r.contains("change") ? "* " : " ");
  EXPECT_EQ(order, "R4 R2 R5 R9* R6 R10* R7 R8 ");
  EXPECT_EQ(json_write(book["rows"][1]),
            R"({"address":"R2","label":"friend","received":0.0,"balance":0.0,"used":false})");
  EXPECT_EQ(json_write(book["rows"][3]),
            R"({"address":"R9","label":"","received":0.0,"balance":2.0,"used":false,"change":true})");
  EXPECT_EQ(book["rows"][2]["label"], "old name");
  EXPECT_EQ(book["rows"][4]["balance"], 1.0) << "asset outputs do not count";
  EXPECT_DOUBLE_EQ(book["total"].get<double>(), 7.25);
  EXPECT_EQ(book["count"], 8);
  // Balances add up in whole satoshi.
  const Json tenths = qs::test::answer_json(
      address_book_of(Json::array(), parsed(R"([{"address":"Ra","amount":0.1},{"address":"Ra","amount":0.2}])")));
  EXPECT_EQ(json_write(tenths["total"]), "0.3");
  EXPECT_EQ(json_write(tenths["rows"][0]["balance"]), "0.3");
  EXPECT_EQ(json_write(qs::test::answer_json(address_book_of(Json::array(), Json::object()))),
            R"({"rows":[],"total":0.0,"count":0})");

  for (const char* s : {"shop", "order", "qs-receive", "sell:", "pass:x", "order-test-1"})
    EXPECT_TRUE(is_system_label(s)) << s;
  for (const char* s : {"", "Shop", "orders", "sell", "my shop"}) EXPECT_FALSE(is_system_label(s)) << s;
}

class AddressBookCommands : public qs::test::PlainWalletSuite {
 protected:
  std::string run(std::string_view command, Json payload = Json::object()) {
    auto registry = std::make_shared<Registry>();
    wallet_subsystem().register_commands(*registry);
    HeadlessShell shell;
    shell.set_command_handler(make_invoke_handler(registry));
    const InvokeAnswer a = shell.invoke("main", command, std::move(payload)).wait();
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
};

TEST_F(AddressBookCommands, LabelsNewAndWatchedAddressesLiveInTheNodeWallet) {
  const Json made = parsed(run("addr_new", {{"label", "  가게 손님 \n"}}));
  const std::string mine = made["address"];
  EXPECT_EQ(made["label"], "가게 손님");
  EXPECT_EQ(run("addr_label", {{"address", " " + mine + "\n"}, {"label", " "}}),
            R"({"address":")" + mine + R"(","label":""})");
  EXPECT_EQ(run("addr_label", {{"address", mine}, {"label", "friend"}}),
            R"({"address":")" + mine + R"(","label":"friend"})");
  EXPECT_EQ(run("addr_label", {{"address", "  "}, {"label", "x"}}), "error: " + std::string(kAddrEmptyText));
  EXPECT_EQ(run("addr_label", {{"address", "nonsense"}, {"label", "x"}}), "error: " + std::string(kAddrInvalidText));
  EXPECT_EQ(run("watch_add", {{"address", mine}, {"label", "x"}}), "error: " + std::string(kAddrAlreadyMineText));

  // Another wallet's address: from a second node's wallet.
  qs::test::SimNode other(qs::test::main_chain());
  ASSERT_TRUE(other.start());
  const std::string foreign = parsed(other.result("getnewaddress", R"([""])")).get<std::string>();
  EXPECT_EQ(run("addr_label", {{"address", foreign}, {"label", "x"}}), "error: " + std::string(kAddrNotMineText));
  take_calls(*env_);
  EXPECT_EQ(run("watch_add", {{"address", foreign}, {"label", " supplier "}}),
            R"({"address":")" + foreign + R"(","label":"supplier","already":false})");
  EXPECT_EQ(take_calls(*env_).back(), "importaddress [\"" + foreign + "\",\"supplier\",false]");
  EXPECT_EQ(run("watch_add", {{"address", foreign}, {"label", "other"}}),
            R"({"address":")" + foreign + R"(","already":true})");
  EXPECT_EQ(run("addr_label", {{"address", foreign}, {"label", "x"}}), "error: " + std::string(kAddrNotMineText));

  const Json book = parsed(run("addr_book"));
  bool listed = false;
  for (const Json& r : book["rows"]) listed = listed || (r["address"] == mine && r["label"] == "friend");
  EXPECT_TRUE(listed) << book;
}

// A new address reaches the owner only once the node vouches for it as this
// wallet's receive address on its own chain: no empty answer, none of
// another chain or another wallet; a padded answer is handed out as the
// address it names.
TEST_F(AddressBookCommands, NoAddressTheNodeCannotVouchForIsHandedOut) {
  const std::string own = parsed(run("addr_new", {{"label", "x"}}))["address"];
  qs::test::SimNode other(qs::test::main_chain());
  ASSERT_TRUE(other.start());
  auto answers = qs::test::unvouched_addresses(own, true);
  answers.emplace_back("another wallet's", parsed(other.result("getnewaddress", R"([""])")).get<std::string>());
  for (const auto& [what, answer] : answers) {
    env_->node.fault("result", "getnewaddress", 0, 1, R"("result":)" + json_write(Json(answer)));
    const std::string refused = run("addr_new", {{"label", "x"}});
    EXPECT_TRUE(refused.starts_with("error: ")) << what << ": " << refused;
  }
  EXPECT_EQ(run("addr_new", {{"label", "x"}}).find("error"), std::string::npos) << "the node's own answer";
  const std::string fresh = parsed(env_->node.result("getnewaddress", R"(["x"])")).get<std::string>();
  env_->node.fault("result", "getnewaddress", 0, 1, R"("result":)" + json_write(Json(" " + fresh + "\n")));
  EXPECT_EQ(parsed(run("addr_new", {{"label", "x"}}))["address"], fresh);
}

}  // namespace
}  // namespace qs::wallet
