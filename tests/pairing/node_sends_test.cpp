// A phone's automatic sends and views carried out by the program's own
// operations against the simulated node: what reaches the wallet, once.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "crypto/base58.h"
#include "pairing/action_runner.h"
#include "pairing/desk_access.h"
#include "pairing/desk_commands.h"
#include "paired_phone.h"
#include "pairing/pairing_commands.h"
#include "phone_double.h"
#include "payout/payout_journal.h"
#include "support/wallet_test_support.h"
#include "support/data_home_test.h"
#include "support/waiting.h"

namespace qs::pairing {
namespace {

constexpr double kDailyLimit = 10;

class PhoneOnNode : public test::EncryptedWalletSuite {
 protected:
  static void SetUpTestSuite() {
    start_encrypted(test::main_chain(), [](test::SimEnv& env) {
      env.node.receive(test::fresh_address(env), "100", 1);
      env.result("sim_receive", R"([{"address":")" + test::fresh_address(env) +
                                    R"(","asset":"GEM","asset_amount":50,"confirmations":1}])");
      env.result("sim_receive", R"([{"address":")" + test::fresh_address(env) +
                                    R"(","asset":"GEM!","asset_amount":1,"confirmations":1}])");
    });
  }
  void SetUp() override {
    EncryptedWalletSuite::SetUp();
    reset_desk_state_for_tests();
    std::error_code ec;
    std::filesystem::remove_all(pairing_folder_path(), ec);
    std::filesystem::remove_all(payout::payout_folder(), ec);
    ASSERT_TRUE(phone.pair(Perms{true, true, "phone", static_cast<uint64_t>(kDailyLimit)}));
    ops = program_desk_ops();
    ops.routes = {};  // the tick's route step is not under test here
    ops.publish = [this](const ChannelEvent& e) {
      std::lock_guard lock(published_mu);
      published.push_back(e);
    };
    to = base58check_encode(kMainP2pkhVersion, Bytes(20, ++address_fill));
    sends_before = env_->calls_of("sendtoaddress");
  }
  void TearDown() override { reset_desk_state_for_tests(); }

  std::string ask(double amount) {
    return phone.say(ops, "req.send", Json{{"to", to}, {"amount_rvn", amount}, {"approved_on_phone", true}},
                     pairing_now_ms());
  }
  std::vector<Json> inbox() {
    std::lock_guard lock(published_mu);
    return phone.inbox(published);
  }
  static int paid_to(const std::string& address) {
    int n = 0;
    for (const Json& e : env_->result("listtransactions", R"(["*",200,0,true])"))
      if (e.value("category", "") == "send" && e.value("address", "") == address) ++n;
    return n;
  }
  // The node's payment calls in this test.
  int sends() const { return env_->calls_of("sendtoaddress") - sends_before; }
  // Runs `work` on another thread while the node holds its next call of
  // `method`; `meanwhile` runs once that call arrived, then it goes on.
  void while_node_holds(const std::string& method, const std::function<void()>& work,
                        const std::function<void()>& meanwhile) {
    env_->node.fault("hold", method, 30);
    const int before = env_->calls_of(method);
    std::thread worker(work);
    test::wait_until([&] { return env_->calls_of(method) == before + 1; });
    meanwhile();
    env_->result("sim_release");
    worker.join();
  }
  // The tick's re-check and a repeated action: neither may pay again.
  void retry_everything(const std::string& id) {
    pairing_tick(6, ops);
    run_desk_actions({AutoSendAction{id}}, ops);
  }

  test::PairedPhone phone;
  DeskOps ops;
  std::mutex published_mu;
  std::vector<ChannelEvent> published;
  std::string to;
  int sends_before = 0;
  static inline std::uint8_t address_fill = 0;
};

TEST_F(PhoneOnNode, WithinTheLimitPaysOnceAndThePhoneReadsTheTxid) {
  open_wallet(600);
  const std::string id = ask(2.5);
  EXPECT_EQ(test::request_status(id), "done");
  const auto read = inbox();
  ASSERT_EQ(read.size(), 1u);
  const Json& body = read[0]["body"];
  EXPECT_EQ(body["status"], "done");
  EXPECT_EQ(body["limit_left_rvn"], 7.5);
  const Json tx = env_->result("gettransaction", "[" + json_write(body["txid"]) + "]");
  EXPECT_EQ(tx["amount"].get<double>(), -2.5);
  retry_everything(id);
  EXPECT_EQ(paid_to(to), 1);
  EXPECT_EQ(sends(), 1);
  EXPECT_TRUE(inbox().empty());
}

TEST_F(PhoneOnNode, LockedWalletQueuesOnceAndPaysAtTheRecheckAfterAnUnlock) {
  const std::string id = ask(1);
  EXPECT_EQ(test::request_status(id), "waiting_unlock");
  auto read = inbox();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(json_write(read[0]["body"]), R"({"re":")" + id + R"(","status":"queued","note":"wallet_locked"})");
  for (uint64_t tick = 1; tick <= 6; ++tick) pairing_tick(tick, ops);  // still locked
  EXPECT_TRUE(inbox().empty());
  open_wallet(600);
  pairing_tick(7, ops);  // not a re-check tick
  EXPECT_EQ(sends(), 0);
  pairing_tick(12, ops);
  EXPECT_EQ(test::request_status(id), "done");
  read = inbox();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0]["body"]["status"], "done");
  retry_everything(id);
  EXPECT_EQ(paid_to(to), 1);
}

// The node carried the payment out but its answer never came: the request
// stays "unknown", counts against the limit, and is never sent again.
TEST_F(PhoneOnNode, LostAnswerIsUnknownAndNeverPaysTwice) {
  open_wallet(600);
  env_->node.fault("drop_after", "sendtoaddress");
  const std::string id = ask(3);
  EXPECT_EQ(test::request_status(id), "unknown");
  const auto read = inbox();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(json_write(read[0]["body"]),
            R"({"re":")" + id + R"(","status":"failed","note":"unknown","limit_left_rvn":7.0})");
  retry_everything(id);
  EXPECT_EQ(sends(), 1);
  EXPECT_EQ(paid_to(to), 1);
}

TEST_F(PhoneOnNode, TwoClaimsAtOncePayOnce) {
  open_wallet(600);
  std::string id;
  while_node_holds("sendtoaddress", [&] { id = ask(1); }, [&] {
    std::string pending;
    (void)with_desk_state(DeskOpen::IfOpen, [&](DeskPairingState& s) { pending = s.requests.back().id; });
    run_desk_actions({AutoSendAction{pending}}, ops);  // the second claim, while the first is at the node
    pairing_tick(6, ops);
  });
  EXPECT_EQ(test::request_status(id), "done");
  EXPECT_EQ(sends(), 1);
  EXPECT_EQ(paid_to(to), 1);
}

// The owner declines a parked request while the re-check asks the node
// whether the wallet is open: nothing reaches the wallet.
TEST_F(PhoneOnNode, DeclineDuringTheLockCheckSendsNothing) {
  const std::string id = ask(1);
  ASSERT_EQ(test::request_status(id), "waiting_unlock");
  (void)inbox();
  open_wallet(600);
  while_node_holds("getwalletinfo", [&] { run_desk_actions({AutoSendAction{id}}, ops); }, [&] {
    Outgoing out;
    EXPECT_TRUE(decline_phone_request(id, pairing_now_ms(), out));
  });
  EXPECT_EQ(test::request_status(id), "declined");
  EXPECT_EQ(sends(), 0);
  EXPECT_EQ(paid_to(to), 0);
}

// The wallet view: the node's balance and assets without owner tokens, and
// whether the wallet is open.
TEST_F(PhoneOnNode, WalletViewShowsTheNodesBalanceAndAssets) {
  const std::string id = phone.say(ops, "view.wallet", Json::object(), pairing_now_ms());
  auto read = inbox();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0]["t"], "view.wallet.r");
  const Json& body = read[0]["body"];
  EXPECT_EQ(body["re"], id);
  EXPECT_EQ(body["balance_rvn"].get<double>(), env_->result("getbalance").get<double>());
  EXPECT_GT(body["balance_rvn"].get<double>(), 0.0);
  EXPECT_EQ(json_write(body["assets"]), R"([{"name":"GEM","amount":50.0}])");
  EXPECT_EQ(body["locked"], true);
  EXPECT_EQ(body["limit_left_rvn"], kDailyLimit);

  open_wallet(600);
  phone.say(ops, "view.wallet", Json::object(), pairing_now_ms());
  EXPECT_EQ(inbox()[0]["body"]["locked"], false);

  // No answer for the balance: the phone is told the view is unavailable.
  env_->node.fault("error", "getbalance", 0, 1, R"("code":-1,"message":"busy")");
  const std::string failed = phone.say(ops, "view.wallet", Json::object(), pairing_now_ms());
  EXPECT_EQ(json_write(inbox()[0]["body"]), R"({"re":")" + failed + R"(","reason":"unavailable"})");
}

// The whole road once: the phone double scans the QR and posts on the
// local relay; the owner approves automatic sends; the phone reads the
// node's balance and is paid once within its limit. Showing the QR starts
// the pairing tick for the rest of the process: a suite of its own.
class PhoneDoubleOnNode : public PhoneOnNode {};

TEST_F(PhoneDoubleOnNode, ReadsTheWalletAndIsPaidOnce) {
  pairing_subsystem().install();
  test::SubsystemShell shell{pairing_subsystem()};
  open_wallet(600);
  auto shown = shell.run_json("pairing_show_qr", Json::object());
  ASSERT_FALSE(shown.is_error()) << shown.error;
  const auto dir = std::filesystem::temp_directory_path() / ("qs-phone-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string phone_file = (dir / "phone.json").string();
  const Json hello = test::phone_double({"hello", "-s", phone_file, test::scan_qr(shown.value["svg"].get<std::string>(), dir),
                                         "민지 폰", "view", "request", "money"});
  ASSERT_TRUE(hello.is_object());
  test::post_on_local_relay(hello["event"]);
  test::wait_until([&] { return shell.run_json("pairing_state", Json::object()).value["pending"].is_object(); });
  EXPECT_EQ(shell.run_json("pairing_state", Json::object()).value["pending"]["sas"], hello["sas"]);
  auto approved = shell.run_json("pairing_approve", Json{{"view", true}, {"request", true}, {"money", "phone"},
                                                         {"dailyLimitRvn", 10}});
  ASSERT_FALSE(approved.is_error()) << approved.error;
  const std::string room = hello["room"];
  // Each answer lands on the local relay after the phone's own message.
  const auto ask_and_read = [&](const std::string& t, const Json& body) {
    const size_t before = test::relay_events_for(room).size();
    test::post_on_local_relay(test::phone_double({"say", "-s", phone_file, t, json_write(body)})["event"]);
    test::wait_until([&] { return test::relay_events_for(room).size() >= before + 2; });
    const auto events = test::relay_events_for(room);
    EXPECT_EQ(events.size(), before + 2);
    return test::phone_double({"open", "-s", phone_file, json_write(events.back())})["message"];
  };

  const Json wallet = ask_and_read("view.wallet", Json::object());
  EXPECT_EQ(wallet["t"], "view.wallet.r");
  EXPECT_EQ(wallet["body"]["balance_rvn"].get<double>(), env_->result("getbalance").get<double>());
  EXPECT_EQ(json_write(wallet["body"]["assets"]), R"([{"name":"GEM","amount":50.0}])");
  EXPECT_EQ(wallet["body"]["locked"], false);

  const Json paid = ask_and_read("req.send", Json{{"to", to}, {"amount_rvn", 2}, {"approved_on_phone", true}});
  EXPECT_EQ(paid["t"], "req.status");
  EXPECT_EQ(paid["body"]["status"], "done");
  EXPECT_EQ(paid["body"]["limit_left_rvn"], 8.0);
  EXPECT_EQ(sends(), 1);
  EXPECT_EQ(paid_to(to), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qs::pairing
