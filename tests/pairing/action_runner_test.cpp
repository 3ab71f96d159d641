#include "pairing/action_runner.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/json.h"
#include "crypto/cipher.h"
#include "crypto/ec.h"
#include "paired_phone.h"
#include "pairing/desk_access.h"
#include "pairing/desk_pairing.h"
#include "pairing/desk_requests.h"
#include "pairing/offer_keys.h"
#include "pairing/pairing_commands.h"
#include "pairing/pairing_time.h"
#include "pairing/peer_sealing.h"
#include "pairing/wire_rules.h"
#include "support/data_home_test.h"
#include "support/phone_double.h"
#include "support/waiting.h"

namespace qs::pairing {
namespace {

constexpr int64_t kRunnerNow = 1'700'000'000'000;
const std::string kRunnerTo = "RXissueAssetXXXXXXXXXXXXXXaMgbW9";

// Automatic sends driven through the runner with operations that count
// what reached the wallet.
class AutoSends : public test::DataHomeTest {
 protected:
  void SetUp() override {
    reset_desk_state_for_tests();
    ASSERT_TRUE(phone.pair(Perms{true, true, "phone", 10}));
    phone_sign = phone.sign;
    ops.wallet_locked = [this]() -> Result<bool> {
      ++lock_checks;
      if (during_lock_check) during_lock_check();
      return locked;
    };
    ops.send = [this](const std::string& to, Amount amount) -> Result<std::string> {
      sends.emplace_back(to, amount.rvn());
      if (during_send) during_send();
      return send_result;
    };
    ops.publish = [this](const ChannelEvent& e) { published.push_back(e); };
    ops.clock = [] { return kRunnerNow; };
  }
  void TearDown() override { reset_desk_state_for_tests(); }

  // The phone asks for a send of `amount` RVN, approved on the phone.
  std::string ask(double amount) {
    return phone.say(ops, "req.send", Json{{"to", kRunnerTo}, {"amount_rvn", amount}, {"approved_on_phone", true}},
                     kRunnerNow);
  }
  std::vector<Json> phone_inbox() { return phone.inbox(published); }
  static std::string status_of(const std::string& id) { return test::request_status(id); }

  test::PairedPhone phone;
  std::string phone_sign;
  DeskOps ops;
  bool locked = false;
  bool starting = false;
  int lock_checks = 0;
  Result<std::string> send_result = std::string(64, 'c');
  std::vector<std::pair<std::string, double>> sends;
  std::vector<ChannelEvent> published;
  std::function<void()> during_lock_check, during_send;
};

TEST_F(AutoSends, WithinTheLimitPaysOnceAndThePhoneReadsDone) {
  const std::string id = ask(6);
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0], (std::pair{kRunnerTo, 6.0}));
  EXPECT_EQ(status_of(id), "done");
  auto inbox = phone_inbox();
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(json_write(inbox[0]["body"]),
            R"({"re":")" + id + R"(","status":"done","txid":")" + std::string(64, 'c') + R"(","limit_left_rvn":4.0})");
  // The same action again (the tick's re-check, a repeat): nothing more is paid.
  run_desk_actions({AutoSendAction{id}}, ops);
  EXPECT_EQ(sends.size(), 1u);
  // Over what is left: refused before anything reaches the wallet.
  ask(5);
  EXPECT_EQ(sends.size(), 1u);
  EXPECT_EQ(phone_inbox()[0]["body"]["reason"], "over_limit");
}

TEST_F(AutoSends, LockedWalletQueuesOnceThenPaysAfterTheUnlock) {
  locked = true;
  const std::string id = ask(2);
  EXPECT_TRUE(sends.empty());
  EXPECT_EQ(status_of(id), "waiting_unlock");
  auto inbox = phone_inbox();
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(json_write(inbox[0]["body"]), R"({"re":")" + id + R"(","status":"queued","note":"wallet_locked"})");
  run_desk_actions({AutoSendAction{id}}, ops);  // still locked: told nothing more
  EXPECT_TRUE(phone_inbox().empty());
  // The day's count keeps the parked request.
  (void)with_desk_state(DeskOpen::IfOpen, [&](DeskPairingState& s) {
    EXPECT_EQ(phone_limit_left_rvn(s, phone_sign, kRunnerNow).rvn(), 8.0);
  });
  locked = false;
  run_desk_actions({AutoSendAction{id}}, ops);
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(status_of(id), "done");
  EXPECT_EQ(phone_inbox()[0]["body"]["status"], "done");
}

// A check that failed because the node is starting parks the request as
// such; the wallet found locked afterwards tells the phone the new reason.
TEST_F(AutoSends, ANodeStillStartingIsToldApartFromALockedWallet) {
  ops.wallet_locked = [this]() -> Result<bool> {
    ++lock_checks;
    if (!starting) return locked;
    Error e = fail("getwalletinfo: Loading block index...");
    e.code = kNodeStartingNote;
    return e;
  };
  starting = true;
  const std::string id = ask(2);
  EXPECT_TRUE(sends.empty());
  EXPECT_EQ(status_of(id), "waiting_unlock");
  auto inbox = phone_inbox();
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(json_write(inbox[0]["body"]), R"({"re":")" + id + R"(","status":"queued","note":"node_starting"})");
  pairing_tick(1, ops);  // looked at again at once, still starting: told nothing more
  EXPECT_EQ(lock_checks, 2);
  EXPECT_TRUE(phone_inbox().empty());
  starting = false;
  locked = true;
  pairing_tick(2, ops);
  inbox = phone_inbox();
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(json_write(inbox[0]["body"]), R"({"re":")" + id + R"(","status":"queued","note":"wallet_locked"})");
  // Waiting for the unlock, only every sixth tick looks again.
  locked = false;
  pairing_tick(3, ops);
  EXPECT_TRUE(sends.empty());
  pairing_tick(6, ops);
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(status_of(id), "done");
}

TEST_F(AutoSends, LostAnswerIsUnknownAndNeverSentAgain) {
  send_result = sent_unknown_error("노드의 대답을 받지 못했습니다.");
  const std::string id = ask(1);
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(status_of(id), "unknown");
  auto inbox = phone_inbox();
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0]["body"]["status"], "failed");
  EXPECT_EQ(inbox[0]["body"]["note"], "unknown");
  EXPECT_EQ(inbox[0]["body"]["limit_left_rvn"], 9.0);  // it may have gone out: it counts
  run_desk_actions({AutoSendAction{id}}, ops);
  EXPECT_EQ(sends.size(), 1u);

  // A failure that only mentions the words further on is a plain failure.
  send_result = fail("거절: SENT_UNKNOWN: 아님");
  const std::string other = ask(1);
  EXPECT_EQ(status_of(other), "failed");
  EXPECT_EQ(phone_inbox()[0]["body"]["note"], "send_failed");
  // Nor does the prefix alone: the kind says the send may have gone out.
  send_result = fail(std::string(kSentUnknownPrefix) + "글자만");
  const std::string plain = ask(1);
  EXPECT_EQ(status_of(plain), "failed");
}

TEST_F(AutoSends, ASecondClaimWhileTheFirstSendsPaysNothing) {
  bool nested = false;
  during_send = [&] {
    if (nested) return;
    nested = true;
    std::string id;
    (void)with_desk_state(DeskOpen::IfOpen, [&](DeskPairingState& s) { id = s.requests.back().id; });
    run_desk_actions({AutoSendAction{id}}, ops);  // as the tick's re-check would, at the same time
  };
  ask(3);
  EXPECT_EQ(sends.size(), 1u);
}

TEST_F(AutoSends, AChangeOfMindDuringTheLockCheckSendsNothing) {
  struct Case {
    const char* what;
    std::function<void(const std::string& id)> act;
  };
  const Case cases[] = {
      {"declined", [](const std::string& id) { Outgoing out; (void)decline_phone_request(id, kRunnerNow, out); }},
      {"limit moved to the desk",
       [](const std::string&) {
         (void)with_desk_state(DeskOpen::IfOpen, [](DeskPairingState& s) { s.peers[0].perms.money = "desktop"; });
       }},
      {"unpaired", [this](const std::string&) { (void)unpair_phone(phone_sign, kRunnerNow); }},
  };
  for (const auto& c : cases) {
    (void)with_desk_state(DeskOpen::IfOpen, [](DeskPairingState& s) { s.peers[0].perms.money = "phone"; });
    locked = true;
    during_lock_check = nullptr;
    const std::string id = ask(1);
    ASSERT_EQ(status_of(id), "waiting_unlock") << c.what;
    locked = false;
    during_lock_check = [&] { c.act(id); };
    run_desk_actions({AutoSendAction{id}}, ops);
    EXPECT_TRUE(sends.empty()) << c.what;
    // The claim was let go: a later re-check does not find it taken.
    (void)with_desk_state(DeskOpen::IfOpen, [&](DeskPairingState& s) { EXPECT_FALSE(s.auto_taken.count(id)) << c.what; });
  }
}

TEST_F(AutoSends, TheSixthTickResumesParkedSendsOrHandsThemToTheOwner) {
  locked = true;
  const std::string id = ask(2);
  phone_inbox();
  locked = false;
  for (uint64_t tick = 1; tick < 6; ++tick) pairing_tick(tick, ops);
  EXPECT_TRUE(sends.empty());
  EXPECT_EQ(lock_checks, 1);  // only the send's own check so far
  pairing_tick(6, ops);
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(status_of(id), "done");
  EXPECT_EQ(phone_inbox()[0]["body"]["status"], "done");

  // Parked again, then the phone's money moves to the desk: the owner decides.
  locked = true;
  const std::string later = ask(1);
  phone_inbox();
  (void)with_desk_state(DeskOpen::IfOpen, [](DeskPairingState& s) { s.peers[0].perms.money = "desktop"; });
  locked = false;
  pairing_tick(12, ops);
  EXPECT_EQ(sends.size(), 1u);
  EXPECT_EQ(status_of(later), "waiting");
  auto inbox = phone_inbox();
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(json_write(inbox[0]["body"]), R"({"re":")" + later + R"(","status":"desktop_confirm"})");
}

// At quit the channel stops before the node does: a phone's message that
// arrives then is not taken, and a send parked before it does not start;
// the parked request waits as it was.
TEST_F(AutoSends, AMessageDuringTheExitSendsNothing) {
  locked = true;
  const std::string parked = ask(2);
  phone_inbox();
  locked = false;
  struct Reopen {
    ~Reopen() { reopen_pairing_actions_for_tests(); }
  } reopen;
  stop_pairing_actions();
  const std::string during = ask(1);
  run_desk_actions({AutoSendAction{parked}}, ops);
  EXPECT_TRUE(sends.empty());
  EXPECT_TRUE(phone_inbox().empty());
  EXPECT_EQ(status_of(parked), "waiting_unlock");
  EXPECT_EQ(status_of(during), "");
}

TEST_F(AutoSends, ViewsWithoutTheirOperationAreUnavailable) {
  const std::string id = phone.say(ops, "view.sales", Json::object(), kRunnerNow);
  auto inbox = phone_inbox();
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(json_write(inbox[0]["body"]), R"({"re":")" + id + R"(","reason":"unavailable"})");

  ops.wallet_view = [] { return Result<Json>(Json{{"balance", 1.5}, {"assets", Json::array()}}); };
  locked = true;
  const std::string wid = phone.say(ops, "view.wallet", Json::object(), kRunnerNow);
  inbox = phone_inbox();
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0]["t"], "view.wallet.r");
  EXPECT_EQ(json_write(inbox[0]["body"]),
            R"({"balance":1.5,"assets":[],"locked":true,"re":")" + wid +
                R"(","perms":{"view":true,"request":true,"money":"phone","daily_limit_rvn":10},"limit_left_rvn":10.0})");
}

class PairingTick : public AutoSends {};

// Every second tick, while a phone is paired, the routes are worked out and
// told to the phones only when they changed.
TEST_F(PairingTick, ChangedRoutesAreToldOnEvenTicks) {
  std::vector<std::vector<std::string>> asked;
  PhoneRoutes routes{std::string("ws://192.168.0.7:8790/api/relay"), {"wss://relay.example.org/relay"}};
  ops.routes = [&](const std::vector<std::string>& extra) {
    asked.push_back(extra);
    return routes;
  };
  (void)with_desk_state(DeskOpen::IfOpen, [](DeskPairingState& s) { s.settings.extra_relays = {"wss://x.example"}; });
  pairing_tick(1, ops);
  EXPECT_TRUE(asked.empty());
  pairing_tick(2, ops);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], std::vector<std::string>{"wss://x.example"});
  auto inbox = phone_inbox();
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0]["t"], "relays");
  EXPECT_EQ(json_write(inbox[0]["body"]), R"({"lan":"ws://192.168.0.7:8790/api/relay","relays":["wss://relay.example.org/relay"]})");
  pairing_tick(4, ops);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_TRUE(phone_inbox().empty());  // the same routes again: nothing to tell
  routes.lan.reset();
  pairing_tick(6, ops);
  inbox = phone_inbox();
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(json_write(inbox[0]["body"]), R"({"lan":null,"relays":["wss://relay.example.org/relay"]})");
  // The last told routes are kept in the settings, and survive a reload.
  reset_desk_state_for_tests();
  (void)with_desk_state(DeskOpen::IfSetUp, [](DeskPairingState& s) {
    ASSERT_TRUE(s.settings.last_routes);
    EXPECT_EQ(json_write(*s.settings.last_routes), R"({"lan":null,"relays":["wss://relay.example.org/relay"]})");
  });
  pairing_tick(8, ops);
  EXPECT_TRUE(phone_inbox().empty());

  // No paired phone: the routes are not worked out.
  (void)unpair_phone(phone_sign, kRunnerNow);
  phone_inbox();
  pairing_tick(10, ops);
  EXPECT_EQ(asked.size(), 4u);
}

// A time source that keeps the tick's schedule for the test to run.
class HeldTicks final : public PairingTime {
 public:
  int64_t now_ms() override { return now_unix_ms(); }
  int64_t steady_ms() override { return 0; }
  bool wait_until(std::condition_variable&, std::unique_lock<std::mutex>&, int64_t) override { return true; }
  void after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    std::lock_guard lock(mu_);
    scheduled_.emplace_back(delay.count(), std::move(fn));
  }
  std::vector<int64_t> delays() {
    std::lock_guard lock(mu_);
    std::vector<int64_t> out;
    for (const auto& s : scheduled_) out.push_back(s.first);
    return out;
  }
  // Runs the n-th scheduled tick (from 0) and waits until it scheduled the
  // next; false when it did not within the bound.
  bool run(size_t n, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mu_);
      fn = scheduled_.at(n).second;
    }
    fn();
    return test::eventually([&] { return delays().size() > n + 1; }, bound);
  }

 private:
  std::mutex mu_;
  std::vector<std::pair<int64_t, std::function<void()>>> scheduled_;
};

// Starting the pairing: the first tick at once, sweeping; each next one
// 5 s after the last; the routes first told on the second. Once a process.
class PairingStart : public test::DataHomeTest {};

TEST_F(PairingStart, FirstTickAtOnceThenEveryFiveSeconds) {
  reset_desk_state_for_tests();
  auto time = std::make_shared<HeldTicks>();
  set_pairing_time_for_tests(time);
  test::PairedPhone phone;
  ASSERT_TRUE(phone.pair(Perms{true, true, "desktop", 0}));
  (void)with_desk_state(DeskOpen::IfOpen, [&](DeskPairingState& s) {
    PhoneRequest r;
    r.id = std::string(32, 'a');
    r.peer = phone.sign;
    r.t = "req.cert";
    r.body = Json::object();
    r.mode = "desktop_confirm";
    r.status = "waiting";
    r.received_at = pairing_now_ms() - 86'400'001;
    r.expires_at = r.received_at + 86'400'000;
    s.requests.push_back(r);
  });
  const auto told = [&] {
    std::vector<std::string> types;
    for (const Json& e : test::relay_events_for(phone.channel.room)) types.push_back(phone.open(e)["t"]);
    return types;
  };

  ensure_pairing_started();
  ensure_pairing_started();
  EXPECT_EQ(time->delays(), std::vector<int64_t>{0});
  time->run(0);
  EXPECT_EQ(time->delays(), (std::vector<int64_t>{0, 5000}));
  EXPECT_EQ(test::request_status(std::string(32, 'a')), "expired");
  EXPECT_EQ(told(), std::vector<std::string>{"req.status"});
  time->run(1);
  EXPECT_EQ(time->delays(), (std::vector<int64_t>{0, 5000, 5000}));
  EXPECT_EQ(told(), (std::vector<std::string>{"req.status", "relays"}));
  time->run(2);
  EXPECT_EQ(told().size(), 2u);

  // The exit step: a tick already scheduled does nothing when its time
  // comes, and schedules none after it.
  const Subsystem pairing = pairing_subsystem();
  ASSERT_TRUE(pairing.exit);
  pairing.exit();
  EXPECT_FALSE(time->run(3, std::chrono::milliseconds(500)));
  EXPECT_EQ(time->delays().size(), 4u);
  EXPECT_EQ(told().size(), 2u);
  pairing.exit();  // safe to run twice
  set_pairing_time_for_tests(nullptr);
  reset_desk_state_for_tests();
}

}  // namespace
}  // namespace qs::pairing
