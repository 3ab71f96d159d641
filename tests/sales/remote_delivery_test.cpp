// Remote sale orders against the simulated node: the payment proof, the
// binding of a paying output to one order, and delivery at most once —
// repeated orders, a failure after the record was prepared, a crash before
// the record took the txid, and a second process on the same folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <iostream>
#include <set>
#include <thread>

#include "devfee/devfee_address.h"
#include "devfee/devfee_ledger.h"
#include "devfee/devfee_payment.h"
#include "ledger/journal_lock.h"
#include "payout/payout_journal.h"
#include "sales/auto_passphrase.h"
#include "sales/completions.h"
#include "sales/delivery_usage.h"
#include "sales/remote_delivery.h"
#include "sales/sale_send.h"
#include "sales_wallet_suite.h"
#include "support/loopback_server.h"
#include "support/sim_node.h"
#include "support/temp_dir.h"
#include "support/waiting.h"
#include "sweep/sweep_pass.h"

namespace qs::sales {
namespace {

using test::take_calls;

class RemoteDelivery : public test_support::SalesWalletSuite {
 protected:
  // The inputs' earlier transactions are not the wallet's: the node finds them by its index.
  static void SetUpTestSuite() { start_selling({"-txindex"}); }
  void SetUp() override {
    SalesWalletSuite::SetUp();
    std::filesystem::remove_all(payout::payout_folder());
    std::filesystem::remove_all(remote_sales_folder());
    buyer_ = outside("buyer-" + to_);
  }
  static std::string outside(const std::string& seed, const char* kind = "p2pkh") {
    return env_->result("sim_outside_address", json_write(Json::array({{{"seed", seed}, {"kind", kind}}})))
        .get<std::string>();
  }
  // The buyer pays `amount` to a fresh order address from `from` (each a
  // sender address); the order asks 2 ART for the buyer.
  Json order_paid(const std::string& amount, Json from, int confirmations = 1, bool abandoned = false) {
    const std::string order_addr = test::fresh_address(*env_);
    const Json paid = env_->result(
        "sim_outside_payment",
        json_write(Json::array({{{"to", order_addr}, {"amount", amount}, {"from", from}, {"confirmations", confirmations},
                                 {"abandoned", abandoned}}})));
    take_calls(*env_);
    return {{"id", "order-" + paid["txid"].get<std::string>().substr(0, 8)},
            {"asset", "ART"},
            {"qty", 2.0},
            {"to", buyer_},
            {"order_addr", order_addr},
            {"paid_rvn", std::stod(amount)},
            {"payment_txid", paid["txid"]},
            {"payment_vout", 0}};
  }
  Json from_buyer() const { return Json::array({{{"address", buyer_}, {"amount", "5"}}}); }
  std::string deliver(const Json& order, std::optional<std::string> passphrase = std::string(test::kPassphrase)) {
    Json payload = {{"order", order}};
    if (passphrase) payload["passphrase"] = *passphrase;
    return run("deliver_remote_sale", payload);
  }
  Json record_of(const Json& order) {
    return test::parse(test::read_text(remote_sales_folder() / remote_sale_file_name(order["id"].get<std::string>())));
  }
  std::string buyer_;
};

// Arguments the entries cannot read are refused with the reader's text,
// before the node or the folder is touched.
TEST_F(RemoteDelivery, TheDecodersRefuseFirst) {
  const Json order = order_paid("3", from_buyer());
  struct Case {
    const char* command;
    Json payload;
    const char* key;
  };
  const Case cases[] = {
      {"deliver_remote_sale", {{"order", json_write(order)}}, "order"},
      {"deliver_remote_sale", {{"order", [&] { Json o = order; o.erase("payment_vout"); return o; }()}}, "order"},
      {"deliver_remote_sale", {{"order", order}, {"passphrase", 5}}, "passphrase"},
      {"auto_deliver_web", {{"items", order}, {"dailyCap", 10}}, "items"},
      {"auto_deliver_web", {{"items", Json::array()}, {"dailyCap", "10"}}, "dailyCap"},
      {"retry_remote_completions", Json::object(), "token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json_write(c.payload));
    const std::string want = std::string("error: invalid args `") + c.key + "` for command `" + c.command + "`";
    EXPECT_EQ(run(c.command, c.payload).substr(0, want.size()), want);
  }
  EXPECT_EQ(take_calls(*env_).size(), 0u);
  EXPECT_FALSE(std::filesystem::exists(remote_sales_folder()));
}

TEST_F(RemoteDelivery, ThePaymentProof) {
  struct Case {
    const char* name;
    std::function<Json()> order;
    std::string error;
  };
  const Case cases[] = {
      {"no confirmation", [&] { return order_paid("3", from_buyer(), 0); }, std::string(kProofOutputText)},
      {"abandoned", [&] { return order_paid("3", from_buyer(), 1, true); }, std::string(kProofOutputText)},
      {"inputs from two addresses",
       [&] { return order_paid("3", Json::array({{{"address", buyer_}, {"amount", "2"}}, {{"address", outside("other")}, {"amount", "2"}}})); },
       std::string(kProofPayerText)},
      {"an input from a script",
       [&] { return order_paid("3", Json::array({{{"address", outside("script", "p2sh")}, {"amount", "5"}}})); },
       std::string(kProofPayerText)},
      {"129 inputs",
       [&] {
         Json from = Json::array();
         for (int i = 0; i < 129; ++i) from.push_back({{"address", buyer_}, {"amount", "0.1"}});
         return order_paid("3", from);
       },
       std::string(kProofNoInputsText)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json order = c.order();
    EXPECT_EQ(deliver(order), "error: " + c.error);
    EXPECT_EQ(transfers(), 0);
    EXPECT_FALSE(std::filesystem::exists(remote_sales_folder() / remote_sale_file_name(order["id"].get<std::string>())));
  }
  Json off = order_paid("3", from_buyer());
  off["paid_rvn"] = 2.99999999;
  EXPECT_EQ(deliver(off), "error: " + std::string(kProofOutputText));
  // 128 inputs from the buyer pass.
  Json from = Json::array();
  for (int i = 0; i < 128; ++i) from.push_back({{"address", buyer_}, {"amount", "0.1"}});
  EXPECT_EQ(deliver(order_paid("3", from)).size(), 66u);
}

TEST_F(RemoteDelivery, OneOrderOneOutputOneDelivery) {
  const Json order = order_paid("3", from_buyer());
  const std::string txid = deliver(order);
  ASSERT_EQ(txid.size(), 66u) << txid;
  EXPECT_EQ(transfers(), 1);
  EXPECT_EQ(json_write(record_of(order)), json_write(Json{{"order", order}, {"state", "completion_pending"},
                                                          {"txid", test::parse(txid)}}));
  EXPECT_EQ(test::read_text(remote_sales_folder() / "outpoints" /
                            (order["payment_txid"].get<std::string>() + "-0.binding")),
            order["id"]);
  // Again: the same txid; another id on the output, or other terms, refused.
  EXPECT_EQ(deliver(order), txid);
  Json other = order;
  other["id"] = "another";
  EXPECT_EQ(deliver(other), "error: " + std::string(kOutputTakenText));
  Json changed = order;
  changed["qty"] = 3;
  EXPECT_EQ(deliver(changed), "error: " + std::string(kOrderTermsChangedText));
  EXPECT_EQ(transfers(), 0);
  // The other order on the same output is refused before it was ever recorded.
  EXPECT_FALSE(std::filesystem::exists(remote_sales_folder() / remote_sale_file_name("another")));
}

// One paying output reaches the till's vending path and the remote path
// twice each, all at once, with the transfer slow enough for them to meet:
// the asset leaves once, and every call that answers a txid answers that one.
TEST_F(RemoteDelivery, BothPathsAtOnceDeliverOneOutputOnce) {
  const std::string pass(test::kPassphrase);
  const Json order = order_paid("3", from_buyer());
  const Json sale = {{"asset", "ART"},
                     {"qty", 2.0},
                     {"toAddress", buyer_},
                     {"passphrase", pass},
                     {"paidRvn", 3.0},
                     {"orderAddr", order["order_addr"]},
                     {"paymentTxid", order["payment_txid"]},
                     {"paymentVout", 0}};
  env_->result("sim_fault", R"([{"method":"transfer","kind":"delay","seconds":0.5,"count":4}])");
  std::vector<InvokeTicket> tickets;
  for (int i = 0; i < 2; ++i) {
    tickets.push_back(shell_.start("fulfil_sale", sale));
    tickets.push_back(shell_.start("deliver_remote_sale", {{"order", order}, {"passphrase", pass}}));
  }
  std::set<std::string> txids;
  std::vector<std::string> refusals;
  for (InvokeTicket& t : tickets) {
    const InvokeAnswer a = t.wait();
    if (a.is_error())
      refusals.push_back(a.error);
    else
      txids.insert(a.value.get<std::string>());
  }
  EXPECT_EQ(transfers(), 1) << ::testing::PrintToString(refusals);
  ASSERT_EQ(txids.size(), 1u) << ::testing::PrintToString(refusals);
  // Afterwards both paths answer the one delivery.
  const std::string txid = *txids.begin();
  EXPECT_EQ(run("fulfil_sale", sale), json_write(Json(txid)));
  EXPECT_EQ(deliver(order), json_write(Json(txid)));
  EXPECT_EQ(transfers(), 0);
  EXPECT_TRUE(wallet_locked());
}

TEST_F(RemoteDelivery, AFailureAfterPreparingIsNeverSentAgain) {
  const Json order = order_paid("3", from_buyer());
  EXPECT_EQ(deliver(order, std::nullopt), "error: 지갑이 잠겨 있습니다. 암호가 필요합니다.");
  EXPECT_EQ(record_of(order)["state"], "prepared");
  EXPECT_EQ(deliver(order), "error: " + std::string(kOrderUnconfirmedText));
  EXPECT_EQ(transfers(), 0);
}

TEST_F(RemoteDelivery, ACrashBeforeTheRecordTookTheTxid) {
  const Json order = order_paid("3", from_buyer());
  const std::string txid = deliver(order);
  ASSERT_EQ(txid.size(), 66u) << txid;
  // As left by a stop between the journal's done record and the record's save.
  Record prepared = read_text<Record>(json_write(record_of(order))).value();
  prepared.state = "prepared";
  prepared.txid.reset();
  ASSERT_TRUE(write_sale_record(remote_sales_folder(), prepared));
  take_calls(*env_);
  EXPECT_EQ(deliver(order), txid);
  EXPECT_EQ(transfers(), 0);
  EXPECT_EQ(record_of(order)["state"], "completion_pending");
  // Reported to the web service and acknowledged: completed.
  std::string body;
  qs::testing::LoopbackServer service([&](qs::testing::Connection& c) {
    while (auto r = c.read_request()) {
      body = r->body;
      c.write(qs::testing::http_answer(200, R"({"ok":true})"));
    }
  });
  set_completion_service(service.url("/"));
  EXPECT_EQ(run("retry_remote_completions", {{"token", "t"}}), R"({"pending":0,"completed":1})");
  set_completion_service("");
  EXPECT_EQ(body, json_write(Json{{"id", order["id"]}, {"txid", test::parse(txid)}}));
  EXPECT_EQ(record_of(order)["state"], "completed");
  EXPECT_EQ(deliver(order), txid);
  EXPECT_EQ(transfers(), 0);
}

// In a second copy of the test program: the order given in the environment
// delivered against the same node and data home.
TEST(RemoteDeliveryChild, DISABLED_DeliversTheOrderGiven) {
  const char* home = std::getenv("QS_SALES_CHILD_HOME");
  const char* order = std::getenv("QS_SALES_CHILD_ORDER");
  ASSERT_TRUE(home && order);
  ::setenv("QUORN_DOROD_HOME", home, 1);
  test::SubsystemShell shell{sales_subsystem()};
  const InvokeAnswer a =
      shell.run_json("deliver_remote_sale", {{"order", test::parse(order)}, {"passphrase", test::kPassphrase}});
  std::cout << (a.is_error() ? "error: " + a.error : json_write(a.value)) << std::endl;
}

// A remote order proven and delivered by another process, which dies
// between the journal's done record and the record's save; meanwhile this
// process is refused at once; then the order is resumed with the txid the
// asset went out with, reported and completed, and never sent again.
TEST_F(RemoteDelivery, AKilledDeliveryIsResumedReportedAndCompleted) {
  const Json order = order_paid("3", from_buyer());
  // The other process's relock after the transfer waits: the kill lands there.
  const int locks = env_->calls_of("walletlock");
  env_->result("sim_fault", R"([{"method":"walletlock","kind":"hold","seconds":30}])");
  test::TempDir out("qs-sales-child");
  test::SimProcess child;
  std::string error;
  ASSERT_TRUE(child.spawn({std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                           "--gtest_filter=RemoteDeliveryChild.DISABLED_DeliversTheOrderGiven"},
                          {{"QS_SALES_CHILD_HOME", std::getenv("QUORN_DOROD_HOME")},
                           {"QS_SALES_CHILD_ORDER", json_write(order)}},
                          out.path(), &error))
      << error;
  ASSERT_TRUE(test::eventually([&] { return env_->calls_of("walletlock") > locks; }, std::chrono::seconds(30)))
      << child.stdout_text() << child.stderr_text();
  const std::string id = sale_payout_id(order["payment_txid"].get<std::string>(), 0);
  const std::string done = test::read_text(payout::payout_folder() / ("sale-" + id + ".done"));
  const std::string txid = done.substr(0, done.find('\n'));
  ASSERT_EQ(txid.size(), 64u) << done;
  EXPECT_EQ(record_of(order)["state"], "prepared");
  EXPECT_EQ(transfers(), 1);
  // While it holds the folder, this process is refused at once and asks the node nothing.
  const std::string elsewhere = "error: 다른 프로세스가 원장을 처리 중입니다.";
  EXPECT_EQ(deliver(order), elsewhere);
  EXPECT_EQ(run("retry_remote_completions", {{"token", "t"}}), elsewhere);
  EXPECT_EQ(take_calls(*env_).size(), 0u);

  ASSERT_EQ(::kill(child.pid(), SIGKILL), 0);
  EXPECT_EQ(child.wait_exit(30), 128 + SIGKILL);
  env_->result("sim_release");  // the dead process's relock goes through
  ASSERT_TRUE(test::eventually([&] { return wallet_locked(); }));
  EXPECT_EQ(record_of(order)["state"], "prepared") << "the record never took the txid";

  // Resumed: the txid the asset went out with, nothing sent.
  EXPECT_EQ(deliver(order), json_write(Json(txid)));
  EXPECT_EQ(transfers(), 0);
  EXPECT_EQ(json_write(record_of(order)),
            json_write(Json{{"order", order}, {"state", "completion_pending"}, {"txid", txid}}));
  // Reported to the web service, acknowledged, completed.
  std::vector<std::string> bodies;
  qs::testing::LoopbackServer service([&](qs::testing::Connection& c) {
    while (auto r = c.read_request()) {
      bodies.push_back(r->body);
      c.write(qs::testing::http_answer(200, R"({"ok":true})"));
    }
  });
  set_completion_service(service.url("/"));
  EXPECT_EQ(run("retry_remote_completions", {{"token", "t"}}), R"({"pending":0,"completed":1})");
  EXPECT_EQ(run("retry_remote_completions", {{"token", "t"}}), R"({"pending":0,"completed":0})");
  set_completion_service("");
  EXPECT_EQ(bodies, std::vector<std::string>{json_write(Json{{"id", order["id"]}, {"txid", txid}})});
  EXPECT_EQ(record_of(order)["state"], "completed");
  EXPECT_EQ(deliver(order), json_write(Json(txid)));
  EXPECT_EQ(transfers(), 0);
}

TEST_F(RemoteDelivery, ASecondProcessIsRefusedAtOnce) {
  const Json order = order_paid("3", from_buyer());
  std::filesystem::create_directories(remote_sales_folder());
  auto other = ledger::acquire_ledger_lock(remote_sales_folder(), kOrdersLockName);
  ASSERT_TRUE(other);
  EXPECT_EQ(deliver(order), "error: 다른 프로세스가 원장을 처리 중입니다.");
  EXPECT_EQ(take_calls(*env_).size(), 0u);
  other = Result<FileLock>(FileLock());
  EXPECT_EQ(deliver(order).size(), 66u);
}

TEST_F(RemoteDelivery, WebOrdersInABatch) {
  auto_passphrase_clear();
  const Json paid = order_paid("3", from_buyer());
  Json item = paid;
  item.erase("qty");  // one unit when not given
  EXPECT_EQ(run("auto_deliver_web", {{"items", Json::array({item})}, {"dailyCap", 100}}),
            R"({"sent":[],"skipped":[],"armed":false})");
  auto_passphrase_set(std::string(test::kPassphrase));
  const double today = delivery_usage_today("ART").rvn();
  Json second = order_paid("3", from_buyer()), third = order_paid("3", from_buyer());
  second["qty"] = 1.0;
  const auto with = [](Json j, const Json& changes) {
    for (auto& [k, v] : changes.items()) j[k] = v;
    return j;
  };
  const Json items = Json::array({
      item,
      item,  // given again: its first txid, and its quantity counted again
      with(second, {{"id", 5}}),
      with(second, {{"qty", 0}}),
      with(second, {{"to", "nonsense"}}),
      with(second, {{"payment_vout", -1}}),
      with(second, {{"payment_vout", 1.5}}),
      with(second, {{"payment_vout", nullptr}}),  // as if missing
      second,
      with(third, {{"qty", 1.0}}),  // one more than the cap
  });
  const Json answer = test::parse(run("auto_deliver_web", {{"items", items}, {"dailyCap", today + 3}}));
  ASSERT_EQ(answer["sent"].size(), 3u) << answer;
  const std::string txid = answer["sent"][0]["txid"];
  EXPECT_EQ(answer["sent"][0], (Json{{"id", item["id"]}, {"asset", "ART"}, {"qty", 1.0}, {"to", buyer_}, {"txid", txid}}));
  EXPECT_EQ(answer["sent"][1]["txid"], txid);
  EXPECT_EQ(answer["sent"][2]["id"], second["id"]);
  EXPECT_EQ(json_write(answer["skipped"]),
            json_write(Json::array({{{"id", ""}, {"why", "보낼 정보가 모자랍니다"}},
                                    {{"id", second["id"]}, {"why", "보낼 정보가 모자랍니다"}},
                                    {{"id", second["id"]}, {"asset", "ART"}, {"why", "받을 주소가 올바르지 않습니다"}},
                                    {{"id", second["id"]}, {"asset", "ART"}, {"why", "주문 결제 증빙이 없습니다."}},
                                    {{"id", second["id"]}, {"asset", "ART"}, {"why", "주문 결제 증빙이 없습니다."}},
                                    {{"id", second["id"]}, {"asset", "ART"}, {"why", "주문 결제 증빙이 없습니다."}},
                                    {{"id", third["id"]}, {"asset", "ART"}, {"why", "오늘 한도를 넘었습니다"},
                                     {"sent_today", today + 3}, {"cap", today + 3}}})));
  EXPECT_EQ(answer["armed"], true);
  EXPECT_EQ(transfers(), 2);
  EXPECT_EQ(delivery_usage_today("ART").rvn(), today + 3);
  // Only the first 20 items are looked at.
  const Json many = test::parse(run("auto_deliver_web", {{"items", Json(std::vector<Json>(25, Json{{"id", "x"}}))},
                                                         {"dailyCap", 1}}));
  EXPECT_EQ(many["skipped"].size(), 20u);
  // The node out of reach: no address can be checked, nothing goes out.
  const Json fourth = order_paid("3", from_buyer());
  env_->node.refuse_for(1);
  EXPECT_EQ(run("auto_deliver_web", {{"items", Json::array({fourth})}, {"dailyCap", 1e9}}),
            json_write(Json{{"sent", Json::array()},
                            {"skipped", Json::array({{{"id", fourth["id"]}, {"asset", "ART"},
                                                      {"why", "받을 주소가 올바르지 않습니다"}}})},
                            {"armed", true}}));
  ASSERT_TRUE(test::eventually([] { return env_->node.call("getblockcount").status == 200; }));
  EXPECT_EQ(transfers(), 0);
  auto_passphrase_clear();
}

// Another sale whose outcome is unknown holds the sales: the batch's order
// is refused before anything goes out, and gives back what it took of the
// day's cap.
TEST_F(RemoteDelivery, AnOrderRefusedForAnotherSaleInFlightGivesBackItsQuantity) {
  auto_passphrase_set(std::string(test::kPassphrase));
  const Amount before = delivery_usage_today("ART");
  auto held = payout::payout_journal_begin(payout::payout_folder(), "sale", "other-0", R"(["R","t",0,1,"ART",1,"R"])");
  ASSERT_TRUE(held && !held->already_paid()) << (held ? "" : held.message());
  Json item = order_paid("3", from_buyer());
  item["qty"] = 2.0;
  take_calls(*env_);
  const Json answer = test::parse(run("auto_deliver_web", {{"items", Json::array({item})}, {"dailyCap", 1e9}}));
  ASSERT_EQ(answer["skipped"].size(), 1u) << answer;
  EXPECT_TRUE(answer["skipped"][0]["why"].get<std::string>().starts_with(payout::kUnconfirmedPayoutText)) << answer;
  EXPECT_EQ(answer["skipped"][0]["unconfirmed_payout"], true) << answer;
  EXPECT_EQ(transfers(), 0);
  EXPECT_EQ(delivery_usage_today("ART"), before);
  ASSERT_TRUE(payout::payout_journal_abort(std::move(*held->fresh)));
  auto_passphrase_clear();
}

// The automatic pass and a web batch deliver the same asset at once under
// one day's cap: together they never send more than it allows.
TEST_F(RemoteDelivery, APassAndAWebBatchShareOneCap) {
  const std::string pass(test::kPassphrase);
  auto_passphrase_set(pass);
  const double cap = delivery_usage_today("ART").rvn() + 3;
  Json offers = Json::array();
  for (int i = 0; i < 2; ++i) {
    const std::string offer_addr = test::fresh_address(*env_);
    env_->node.receive(offer_addr, "5", 1);
    offers.push_back({{"asset", "ART"}, {"qty", 1}, {"address", offer_addr}, {"deliver_to", to_}, {"daily_cap", cap},
                      {"rvn", 0}});
  }
  Json items = Json::array();
  for (int i = 0; i < 2; ++i) {
    Json item = order_paid("3", from_buyer());
    item["qty"] = 1.0;
    items.push_back(std::move(item));
  }
  take_calls(*env_);
  env_->result("sim_fault", R"([{"method":"transfer","kind":"delay","seconds":0.3,"count":4}])");
  InvokeTicket pass_ticket = shell_.start("auto_fulfil", {{"offers", offers}, {"minConf", 0}});
  InvokeTicket web_ticket = shell_.start("auto_deliver_web", {{"items", items}, {"dailyCap", cap}});
  const InvokeAnswer by_pass = pass_ticket.wait(), by_web = web_ticket.wait();
  ASSERT_FALSE(by_pass.is_error()) << by_pass.error;
  ASSERT_FALSE(by_web.is_error()) << by_web.error;
  EXPECT_EQ(by_pass.value["sent"].size() + by_web.value["sent"].size(), 3u)
      << json_write(by_pass.value) << json_write(by_web.value);
  EXPECT_EQ(by_pass.value["skipped"].size() + by_web.value["skipped"].size(), 1u);
  EXPECT_EQ(transfers(), 3);
  EXPECT_DOUBLE_EQ(delivery_usage_today("ART").rvn(), cap);
  EXPECT_TRUE(wallet_locked());
  auto_passphrase_clear();
}

// An automatic pass, a vending sale, a remote delivery, arming, a reveal,
// the sweep and the fee payer, all started on a locked wallet at once.
TEST_F(RemoteDelivery, FlowsOnALockedWalletNeverShareAnUnlockWindow) {
  const std::string pass(test::kPassphrase);
  auto_passphrase_set(pass);
  // An offer paid for the automatic pass, a vending sale, a remote order.
  const std::string offer_addr = test::fresh_address(*env_);
  env_->node.receive(offer_addr, "5", 1);
  const Json offers = Json::array({{{"asset", "ART"}, {"qty", 1}, {"address", offer_addr}, {"deliver_to", to_},
                                    {"daily_cap", 1e9}, {"rvn", 0}}});
  const Json vending = order_paid("3", from_buyer());
  const Json remote = order_paid("3", from_buyer());
  devfee::set_devfee_address_for_tests(outside("fee-road"));
  {
    Json ledger = devfee::new_devfee_ledger();
    ledger["owed"] = 0.5;
    std::lock_guard lock(devfee::devfee_ledger_lock());
    ASSERT_TRUE(devfee::devfee_ledger_save(ledger).ok());
  }
  const double balance = env_->result("getbalance").get<double>();
  ASSERT_TRUE(sweep::sweep_configure(outside("sweep-road"), *amount_from_rvn(balance - 1), *amount_from_rvn(balance - 5),
                                     true)
                  .ok());
  take_calls(*env_);
  std::vector<InvokeTicket> tickets;
  auto start = [&](std::string_view command, Json payload) {
    tickets.push_back(shell_.start(command, std::move(payload)));
  };
  start("auto_fulfil", {{"offers", offers}, {"minConf", 0}});
  start("fulfil_sale", {{"asset", "ART"}, {"qty", 1}, {"toAddress", buyer_}, {"passphrase", pass},
                        {"paidRvn", 3.0}, {"orderAddr", vending["order_addr"]}, {"paymentTxid", vending["payment_txid"]},
                        {"paymentVout", 0}});
  start("deliver_remote_sale", {{"order", remote}, {"passphrase", pass}});
  start("auto_enable", {{"passphrase", pass}});
  start("sales_account_reveal", {{"passphrase", pass}});
  // The sweep moving a few RVN on, and the fee payer, which pays only into
  // a wallet it finds open.
  std::promise<Result<Json>> swept;
  sweep::sweep_once(wallet::share_passphrase(std::string(pass)), [&](Result<Json> r) { swept.set_value(std::move(r)); });
  devfee::PayerRound payer = devfee::PayerRound::paid;
  std::thread payer_thread([&] { payer = devfee::devfee_payer_round(); });
  std::vector<bool> failed;
  for (InvokeTicket& t : tickets) failed.push_back(t.wait().is_error());
  payer_thread.join();
  EXPECT_EQ(payer, devfee::PayerRound::wallet_closed);
  const Result<Json> sweep_answer = swept.get_future().get();
  ASSERT_TRUE(sweep_answer.ok()) << sweep_answer.message();
  EXPECT_EQ((*sweep_answer)["swept"], true) << json_write(*sweep_answer);
  // Arming is refused before the session: the wallet holds ART's owner token.
  EXPECT_EQ(failed, (std::vector<bool>{false, false, false, true, false}));
  // Inside each walletpassphrase ... walletlock window no other flow asks
  // about or opens the wallet, and every transfer lies inside a window.
  bool open = false;
  int transfers_seen = 0, sweeps_seen = 0, windows = 0;
  const std::vector<std::string> methods = test::take_methods(*env_);
  for (const std::string& method : methods) {
    if (method == "walletpassphrase") {
      EXPECT_FALSE(open) << "a window opened inside another";
      open = true;
      ++windows;
    } else if (method == "walletlock") {
      open = false;
    } else if (method == "getwalletinfo") {
      EXPECT_FALSE(open) << "another flow asked about the wallet inside a window";
    } else if (method == "transfer") {
      EXPECT_TRUE(open) << "a transfer outside every window";
      ++transfers_seen;
    } else if (method == "sendtoaddress") {
      EXPECT_TRUE(open) << "the sweep's send outside every window";
      ++sweeps_seen;
    }
  }
  EXPECT_EQ(transfers_seen, 3);
  EXPECT_EQ(sweeps_seen, 1);
  EXPECT_EQ(windows, 5) << ::testing::PrintToString(methods);
  EXPECT_TRUE(wallet_locked());
  auto_passphrase_clear();
  devfee::set_devfee_address_for_tests(std::nullopt);
}

}  // namespace
}  // namespace qs::sales
