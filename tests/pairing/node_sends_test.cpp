// A phone's automatic sends and views carried out by the program's own
// operations against the simulated node: what reaches the wallet, once.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "crypto/base58.h"
#include "nostr/nostr_routes.h"
#include "nostr/relay_socket.h"
#include "paired_phone.h"
#include "pairing/action_runner.h"
#include "pairing/desk_access.h"
#include "pairing/desk_pairing.h"
#include "pairing/pairing_commands.h"
#include "pairing/relay_transport.h"
#include "payout/payout_journal.h"
#include "relay_double.h"
#include "support/data_home_test.h"
#include "support/phone_double.h"
#include "support/shop_server_loopback.h"
#include "support/waiting.h"
#include "support/wallet_test_support.h"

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

// A send that reaches the desk while the node still warms up (its -28
// answer): the wallet is not locked, the phone is told the node is
// starting, and the request is looked at again at the first tick the node
// answers, not at the sixth.
TEST_F(PhoneOnNode, ASendWhileTheNodeStartsWaitsForTheNodeNotForAnUnlock) {
  open_wallet(600);
  env_->result("sim_warmup", R"([{"seconds":600,"text":"Loading block index..."}])");
  const std::string id = ask(1);
  EXPECT_EQ(test::request_status(id), "waiting_unlock");
  auto read = inbox();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(json_write(read[0]["body"]), R"({"re":")" + id + R"(","status":"queued","note":"node_starting"})");
  pairing_tick(1, ops);  // still starting: nothing more
  EXPECT_TRUE(inbox().empty());
  EXPECT_EQ(sends(), 0);
  env_->result("sim_warmup", R"([{"seconds":0}])");
  test::wait_until([] { return env_->result("getblockcount").is_number(); });
  pairing_tick(7, ops);
  EXPECT_EQ(test::request_status(id), "done");
  read = inbox();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0]["body"]["status"], "done");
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

// How the phone double reaches the desk on one road, and reads back what
// the desk sent there.
class Road {
 public:
  virtual ~Road() = default;
  virtual void post(const Json& event) = 0;
  // Events by `author` on the room, oldest first.
  virtual std::vector<Json> read(const std::string& room, const std::string& author) = 0;
};

// An outside relay: the desk's relay task subscribes and publishes there;
// the phone's events are passed on to the desk's subscription as a relay
// passes on another client's events.
class OutsideRelayRoad final : public Road {
 public:
  OutsideRelayRoad(test::RelaySim& relays, std::string name) : relays_(relays), name_(std::move(name)) {}
  void post(const Json& event) override {
    // Once the desk follows the event's room.
    EXPECT_TRUE(test::eventually([&] { return relays_.publish(name_, event) == 1; }));
  }
  std::vector<Json> read(const std::string& room, const std::string& author) override {
    std::vector<Json> out;
    for (const auto& text : relays_.frames(name_)) {
      const Json f = *json_parse(text);
      if (f[0] == "EVENT" && nostr::first_tag_value(f[1]) == room && f[1]["pubkey"] == author) out.push_back(f[1]);
    }
    return out;
  }
  // The rooms of the desk's latest subscription.
  std::vector<std::string> followed() {
    std::vector<std::string> rooms;
    for (const auto& text : relays_.frames(name_)) {
      const Json f = *json_parse(text);
      if (f[0] == "REQ") rooms = f[2]["#e"].get<std::vector<std::string>>();
      if (f[0] == "CLOSE") rooms.clear();
    }
    return rooms;
  }

 private:
  test::RelaySim& relays_;
  std::string name_;
};

// The shop server's /api/relay over a real socket, as a phone on the shop's
// network uses it: a connection to post, another to read what is stored.
class LocalRelayRoad final : public Road {
 public:
  explicit LocalRelayRoad(uint16_t port) : url_("ws://127.0.0.1:" + std::to_string(port) + "/api/relay") {}
  void post(const Json& event) override {
    auto socket = nostr::RelaySocket::open(url_, std::chrono::seconds(5));
    ASSERT_TRUE(socket.ok()) << socket.message();
    ASSERT_TRUE((*socket)->send_text(json_write(Json::array({"EVENT", event}))).ok());
    const auto answer = (*socket)->receive(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    EXPECT_EQ(answer.text, json_write(Json::array({"OK", event["id"], true, ""})));
  }
  std::vector<Json> read(const std::string& room, const std::string& author) override {
    std::vector<Json> out;
    auto socket = nostr::RelaySocket::open(url_, std::chrono::seconds(5));
    EXPECT_TRUE(socket.ok()) << (socket.ok() ? "" : socket.message());
    if (!socket.ok()) return out;
    const Json filter{{"kinds", Json::array({42})}, {"#e", Json::array({room})}, {"authors", Json::array({author})}};
    EXPECT_TRUE((*socket)->send_text(json_write(Json::array({"REQ", "phone", filter}))).ok());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      const auto in = (*socket)->receive(deadline);
      if (in.kind != nostr::RelaySocket::Incoming::Kind::text) break;
      const Json f = *json_parse(in.text);
      if (f[0] == "EOSE") break;
      if (f[0] == "EVENT") out.push_back(f[2]);
    }
    std::sort(out.begin(), out.end(), [](const Json& a, const Json& b) { return a["created_at"] < b["created_at"]; });
    return out;
  }

 private:
  std::string url_;
};

// The whole road, once on each: the phone double scans the QR read back
// from its picture, says hello, is approved, reads the node's balance, is
// paid once within its limit, and is unpaired. A suite each: showing the
// QR starts the pairing tick for the rest of the process.
class EndToEnd : public PhoneOnNode {
 protected:
  static void SetUpTestSuite() {
    PhoneOnNode::SetUpTestSuite();
    double_ = new test::SuiteRelays();
    relay_up_ = double_->start();
    relays_ = &double_->sim();
  }
  static void TearDownTestSuite() {
    double_->stop();
    delete double_;
    double_ = nullptr;
    relays_ = nullptr;
    PhoneOnNode::TearDownTestSuite();
  }
  void SetUp() override {
    PhoneOnNode::SetUp();
    ASSERT_TRUE(relay_up_);
    relays_->reset();
    // A computer that never paired a phone.
    reset_desk_state_for_tests();
    std::error_code ec;
    std::filesystem::remove_all(pairing_folder_path(), ec);
    dir_ = std::filesystem::temp_directory_path() / ("qs-phone-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    pairing_subsystem().install();
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    PhoneOnNode::TearDown();
  }
  Json phone_says(const std::vector<std::string>& args) {
    std::vector<std::string> all{args[0], "-s", (dir_ / "phone.json").string()};
    all.insert(all.end(), args.begin() + 1, args.end());
    return test::phone_double(all);
  }
  // The desk's one event on the room that `earlier` did not hold: events of
  // one second come in no order a relay keeps (NIP-01 answers them lowest
  // id first).
  static Json added_since(const std::vector<Json>& earlier, const std::vector<Json>& now) {
    EXPECT_EQ(now.size(), earlier.size() + 1);
    for (const Json& e : now)
      if (std::none_of(earlier.begin(), earlier.end(), [&](const Json& o) { return o["id"] == e["id"]; })) return e;
    return Json();
  }
  // The phone posts `event` and reads the desk's next event on its room.
  Json exchange(Road& road, const Json& event, const std::string& room) {
    const std::vector<Json> before = road.read(room, desk_);
    road.post(event);
    std::vector<Json> got;
    EXPECT_TRUE(test::eventually([&] { return (got = road.read(room, desk_)).size() > before.size(); }));
    if (got.size() <= before.size()) return Json();
    return phone_says({"open", json_write(added_since(before, got))})["message"];
  }

  void walk(Road& road, bool outside) {
    test::SubsystemShell shell{pairing_subsystem()};
    open_wallet(600);
    auto shown = shell.run_json("pairing_show_qr", Json::object());
    ASSERT_FALSE(shown.is_error()) << shown.error;
    EXPECT_EQ(shown.value["outside"], outside);
    const std::string offer = test::scan_qr(shown.value["svg"].get<std::string>(), dir_);
    ASSERT_TRUE(offer.starts_with("quillstone://pair?v=1&s=")) << offer;
    desk_ = offer.substr(24, 64);
    const Json hello = phone_says({"hello", offer, "민지 폰", "view", "request", "money"});
    ASSERT_TRUE(hello.is_object());
    road.post(hello["event"]);

    Json pending;
    EXPECT_TRUE(test::eventually(
        [&] { return (pending = shell.run_json("pairing_state", Json::object()).value["pending"]).is_object(); }));
    EXPECT_EQ(pending["name"], "민지 폰");
    EXPECT_EQ(pending["fingerprint"], hello["fingerprint"]);
    EXPECT_EQ(pending["sas"], hello["sas"]);
    auto approved = shell.run_json("pairing_approve", Json{{"view", true}, {"request", true}, {"money", "phone"},
                                                           {"dailyLimitRvn", 10}});
    ASSERT_FALSE(approved.is_error()) << approved.error;
    EXPECT_EQ(approved.value["name"], "민지 폰");
    const std::string room = room_ = hello["room"];
    std::vector<Json> on_room;
    ASSERT_TRUE(test::eventually([&] { return !(on_room = road.read(room, desk_)).empty(); }));
    const Json accept = phone_says({"open", json_write(on_room[0])})["message"];
    EXPECT_EQ(accept["t"], "accept");
    EXPECT_EQ(json_write(accept["perms"]), R"({"view":true,"request":true,"money":"phone","daily_limit_rvn":10})");

    const Json wallet = exchange(road, phone_says({"say", "view.wallet", "{}"})["event"], room);
    EXPECT_EQ(wallet["t"], "view.wallet.r");
    EXPECT_EQ(wallet["body"]["balance_rvn"].get<double>(), env_->result("getbalance").get<double>());
    EXPECT_EQ(json_write(wallet["body"]["assets"]), R"([{"name":"GEM","amount":50.0}])");

    const Json ask = Json{{"to", to}, {"amount_rvn", 2}, {"approved_on_phone", true}};
    const Json paid = exchange(road, phone_says({"say", "req.send", json_write(ask)})["event"], room);
    EXPECT_EQ(paid["t"], "req.status");
    EXPECT_EQ(paid["body"]["status"], "done");
    EXPECT_EQ(paid["body"]["limit_left_rvn"], 8.0);
    const Json tx = env_->result("gettransaction", "[" + json_write(paid["body"]["txid"]) + "]");
    EXPECT_EQ(tx["amount"].get<double>(), -2.0);
    EXPECT_EQ(sends(), 1);
    EXPECT_EQ(paid_to(to), 1);

    const std::vector<Json> before = road.read(room, desk_);
    EXPECT_TRUE(shell.run_json("pairing_unpair", Json{{"sign", hello["sign"]}}).value.is_null());
    ASSERT_TRUE(test::eventually([&] { return (on_room = road.read(room, desk_)).size() > before.size(); }));
    EXPECT_EQ(phone_says({"open", json_write(added_since(before, on_room))})["message"]["t"], "unpair");
    EXPECT_TRUE(shell.run_json("pairing_state", Json::object()).value["devices"].empty());
    // Retired: no longer followed, still taken in by the local relay for a day.
    bool retired = false;
    (void)with_desk_state(DeskOpen::IfOpen, [&](DeskPairingState& s) {
      for (const auto& r : s.retired_rooms) retired = retired || r.first == room;
    });
    EXPECT_TRUE(retired);
    EXPECT_TRUE(relay_room_accepted(room));
    EXPECT_EQ(sends(), 1);
  }

  std::filesystem::path dir_;
  std::string desk_;  // the desk's signing key, from the offer
  std::string room_;  // the phone's channel room
  static inline test::SuiteRelays* double_ = nullptr;
  static inline test::RelaySim* relays_ = nullptr;
  static inline bool relay_up_ = false;
};

class EndToEndOutsideRelay : public EndToEnd {};

TEST_F(EndToEndOutsideRelay, PairsReadsIsPaidOnceAndIsUnpaired) {
  // The relay is named in the settings of a computer that never paired.
  const std::string url = double_->url("relay");
  std::filesystem::create_directories(pairing_folder_path());
  std::ofstream(pairing_folder_path() / "settings.json")
      << R"({"public_backup":false,"extra_relays":[")" << url << R"("],"last_routes":null,"tz_offset_min":null})";
  OutsideRelayRoad road(*relays_, "relay");
  walk(road, true);
  EXPECT_TRUE(test::eventually([&] {
    const auto rooms = road.followed();
    return std::find(rooms.begin(), rooms.end(), room_) == rooms.end();
  }));
}

class EndToEndLocalRelay : public EndToEnd {};

TEST_F(EndToEndLocalRelay, PairsReadsIsPaidOnceAndIsUnpaired) {
  nostr::reset_relay_stores_for_tests();
  nostr::register_nostr_routes();
  test::LoopbackShopServer server;
  server.start(shop_server::empty_server_state());
  LocalRelayRoad road(server.port());
  walk(road, false);
  EXPECT_TRUE(relay_task_urls_for_tests().empty());  // no outside relay on this road
}

}  // namespace
}  // namespace qs::pairing
