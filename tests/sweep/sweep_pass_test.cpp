// Sweep passes against the simulated node with an encrypted wallet: what
// each pass answers, the exact node calls it makes, and the wallet's lock
// state afterwards; enabling and disabling the sweep.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/clock.h"
#include "crypto/base58.h"
#include "devfee/devfee_address.h"
#include "devfee/devfee_ledger.h"
#include "devfee/devfee_payment.h"
#include "payout/payout_journal.h"
#include "payout/payout_settle.h"
#include "sales/auto_passphrase.h"
#include "support/json_text.h"
#include "support/waiting.h"
#include "support/wallet_test_support.h"
#include "sweep/sweep_commands.h"
#include "sweep/sweep_pass.h"
#include "sweep/sweep_settings.h"

namespace qs::sweep {
namespace {

using test::Calls;
using test::parse;
using test::take_calls;

// The start of the answer expected for a refused passphrase. outcome() puts "error: " in front of
// any failure, so the row that uses this adds the same prefix.
const std::string kWrongPassText = "walletpassphrase: Error: The wallet passphrase entered was incorrect.";

// Built from twenty fixed bytes, so each call gives the same text and a test can compare it with
// what the node was sent. ConfigureChecksOnlyWhenEnabling relies on it not belonging to the
// wallet.
std::string elsewhere() { return base58check_encode(kMainP2pkhVersion, Bytes(20, 9)); }

// Runs the sweep commands by name through a headless shell, so payload decoding and the written
// answer are tested along with the pass itself.
class SweepPasses : public test::EncryptedWalletSuite {
 protected:
  // registry_ is built by its member initialiser before this body runs, so the commands are in
  // place when the handler takes its share of the registry.
  SweepPasses() {
    sweep_subsystem().register_commands(*registry_);
    shell_.set_command_handler(make_invoke_handler(registry_));
  }
  // Clears the state that outlives one test: the settings file, the payout folder, the hold and
  // the automatic passphrase. Each would change the next test's answers; an unsettled payout, for
  // one, holds later sweeps back, as LostAnswerHoldsTheNextSweepBack shows.
  void SetUp() override {
    test::EncryptedWalletSuite::SetUp();
    std::filesystem::remove(sweep_settings_path());
    std::error_code ec;
    std::filesystem::remove_all(payout::payout_folder(), ec);
    sweep_hold(0);
    sales::auto_passphrase_clear();
  }
  void TearDown() override { sales::auto_passphrase_clear(); }

  // Waits for the command to finish and folds both endings into one text: "error: " and the
  // message, or the value as JSON. A command that answers nothing reads as "null".
  std::string outcome(std::string_view command, Json payload = Json::object()) {
    const InvokeAnswer a = shell_.invoke("main", command, std::move(payload)).wait();
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  // Writes the file directly instead of going through sweep_configure, so a test can store what
  // that command refuses, such as a reserve equal to the threshold. The temporary stream closes at
  // the end of the statement, so the file is complete before a pass reads it.
  static void settings(const Json& s) { std::ofstream(sweep_settings_path(), std::ios::trunc) << json_write(s); }
  // Whole units of 0.00000001 RVN in the wallet, topped up to at least 20 RVN.
  static std::int64_t funded_sats() {
    // Sweeps drain the wallet down to the reserve, so a test or table row that follows one needs
    // new funds. 30 RVN on top of what is left clears the 20 RVN floor.
    if (env_->result("getbalance").get<double>() < 20) env_->node.receive(test::fresh_address(*env_), "30", 1);
    // Rounds instead of cutting, because a decimal amount times 1e8 can land just under the whole
    // number, and cutting would lose a unit.
    return std::llround(env_->result("getbalance").get<double>() * 1e8);
  }

  // Shared with the invoke handler. Declared before shell_, so it is also destroyed after it.
  std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
  HeadlessShell shell_;
};

// The inverse of funded_sats(): 150000000 becomes 1.5.
double rvn(std::int64_t sats) { return static_cast<double>(sats) / 1e8; }

// Each row sets up settings, passphrase and lock state, runs one pass, then compares the answer,
// the full list of node calls and the lock state. An empty call list shows that the pass was
// refused before it asked the node anything.
TEST_F(SweepPasses, EveryOutcome) {
  const std::string to = elsewhere();
  const std::string to_text = json_write(Json(to));
  enum class Wallet { locked, opened_by_owner };
  struct Case {
    const char* name;
    // A function of the balance, because thresholds sit exactly at or one unit above it, and the
    // balance changes whenever a row really sends.
    std::function<Json(std::int64_t balance)> settings;
    std::optional<std::string> passphrase;
    bool automatic = false;  // the passphrase held for automatic delivery
    Wallet wallet = Wallet::locked;
    // Given the balance in sats: the answer and the calls.
    std::function<std::string(std::int64_t)> answer;
    std::function<Calls(std::int64_t)> calls;
    // False only where the owner had opened the wallet: a pass closes the window it opened itself
    // and leaves the owner's alone.
    bool locked_after = true;
  };
  // With 30 RVN, 3000000000 units, this gives 2900000000, written to the node as 29 RVN.
  const auto moved = [](std::int64_t b) { return b - 100000000; };  // keep 1 RVN
  // "sweep-ID" is what payout_ids_masked leaves of an id that differs from run to run. The last
  // argument, false, tells the node not to take its fee out of the amount, so the fee comes out of
  // the reserve.
  const auto send_call = [&](std::int64_t b) {
    return "sendtoaddress [" + to_text + "," + json_write(Json(rvn(moved(b)))) + ",\"sweep-ID\",\"매출 이동\",false]";
  };
  // The threshold equals the balance, so the rows using this also show that reaching the threshold
  // is enough to sweep.
  const auto at_threshold = [&](std::int64_t b) {
    return Json{{"to", to}, {"above", rvn(b)}, {"keep", 1}, {"enabled", true}};
  };
  // Stops after the address, because the transaction id that follows can't be known beforehand.
  // The loop therefore compares only the start of the answer.
  const auto sent = [&](std::int64_t b) {
    return R"({"swept":true,"amount":)" + json_write(Json(rvn(moved(b)))) + R"(,"to":)" + to_text;
  };
  // The rows follow the order in which a pass decides: switched on, settings filled in, balance
  // against threshold, something left to move, wallet open or a passphrase at hand. Each refusal
  // shows the calls made up to that point and none after it.
  const Case cases[] = {
      {"switched off", [&](auto) { return Json{{"to", to}, {"above", 1}, {"keep", 1}, {"enabled", false}}; },
       std::nullopt, false, Wallet::locked, [](auto) { return R"({"swept":false,"why":"꺼져 있습니다"})"; },
       [](auto) { return Calls{}; }},
      {"enabled as a text", [&](auto) { return Json{{"to", to}, {"above", 1}, {"keep", 1}, {"enabled", "true"}}; },
       std::nullopt, false, Wallet::locked, [](auto) { return R"({"swept":false,"why":"꺼져 있습니다"})"; },
       [](auto) { return Calls{}; }},
      {"no address", [&](auto) { return Json{{"to", ""}, {"above", 5}, {"keep", 1}, {"enabled", true}}; },
       std::nullopt, false, Wallet::locked, [](auto) { return R"({"swept":false,"why":"설정이 비어 있습니다"})"; },
       [](auto) { return Calls{}; }},
      {"no threshold", [&](auto) { return Json{{"to", to}, {"above", 0}, {"keep", 1}, {"enabled", true}}; },
       std::nullopt, false, Wallet::locked, [](auto) { return R"({"swept":false,"why":"설정이 비어 있습니다"})"; },
       [](auto) { return Calls{}; }},
      {"one unit below the threshold",
       [&](std::int64_t b) { return Json{{"to", to}, {"above", rvn(b + 1)}, {"keep", 1}, {"enabled", true}}; },
       std::nullopt, false, Wallet::locked,
       [](std::int64_t b) {
         // A balance of 30 is refused against 30.00000001, and the answer carries both numbers.
         return R"({"swept":false,"why":"아직 기준에 못 미칩니다","balance":)" + json_write(Json(rvn(b))) +
                R"(,"above":)" + json_write(Json(rvn(b + 1))) + "}";
       },
       [](auto) { return Calls{"getbalance []"}; }},
      {"reserve not below the threshold",
       [&](std::int64_t b) { return Json{{"to", to}, {"above", rvn(b)}, {"keep", rvn(b)}, {"enabled", true}}; },
       std::nullopt, false, Wallet::locked,
       [](auto) { return R"({"swept":false,"why":"남길 금액을 빼면 보낼 것이 없습니다"})"; },
       [](auto) { return Calls{"getbalance []"}; }},
      {"locked without a passphrase", at_threshold, std::nullopt, false, Wallet::locked,
       [&](std::int64_t b) {
         // The answer still names the amount that would move, so the excess is worked out before
         // the lock state matters. No unlock is tried without a passphrase.
         return R"({"swept":false,"why":"locked","say":)" + json_write(Json(std::string(kLockedSay))) +
                R"(,"would_move":)" + json_write(Json(rvn(moved(b)))) + "}";
       },
       [](auto) { return Calls{"getbalance []", "getwalletinfo []"}; }},
      {"wrong passphrase", at_threshold, "wrong horse", false, Wallet::locked,
       [](auto) { return "error: " + kWrongPassText; },
       [](auto) { return Calls{"getbalance []", "getwalletinfo []", R"(walletpassphrase ["***",30])"}; }},
      {"right passphrase", at_threshold, std::string(test::kPassphrase), false, Wallet::locked, sent,
       [&](std::int64_t b) {
         // The order matters: look at the lock state, open for 30 seconds, send, then lock at once
         // instead of letting the 30 seconds run out.
         return Calls{"getbalance []", "getwalletinfo []", R"(walletpassphrase ["***",30])", send_call(b),
                      "walletlock []"};
       }},
      {"automatic delivery's passphrase", at_threshold, std::nullopt, true, Wallet::locked, sent,
       [&](std::int64_t b) {
         // The payload holds no passphrase here; the one set through auto_passphrase_set takes its
         // place and leads to the same five calls.
         return Calls{"getbalance []", "getwalletinfo []", R"(walletpassphrase ["***",30])", send_call(b),
                      "walletlock []"};
       }},
      {"opened by the owner", at_threshold, std::nullopt, false, Wallet::opened_by_owner, sent,
       [&](std::int64_t b) { return Calls{"getbalance []", "getwalletinfo []", send_call(b)}; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t balance = funded_sats();
    // Every row starts from a locked wallet, whatever the one before it left; the owner's row then
    // opens it for 600 seconds.
    env_->result("sim_wallet", R"([{"lock":true}])");
    if (c.wallet == Wallet::opened_by_owner) open_wallet(600);
    if (c.automatic) sales::auto_passphrase_set(std::string(test::kPassphrase));
    settings(c.settings(balance));
    // Throws away the calls made while preparing the row, so that only the pass's own are
    // compared. It has to come after the funding and lock changes.
    take_calls(*env_);
    Json payload = Json::object();
    // The key is left out altogether when the row has no passphrase; it is not sent as null or an
    // empty text.
    if (c.passphrase) payload["passphrase"] = *c.passphrase;
    const std::string answer = outcome("sweep_run", payload);
    EXPECT_TRUE(answer.starts_with(c.answer(balance))) << answer;
    // Taken before wallet_locked() is called, so that nothing the check itself asks the node can
    // slip into the list.
    EXPECT_EQ(test::payout_ids_masked(take_calls(*env_)), c.calls(balance));
    EXPECT_EQ(wallet_locked(), c.locked_after);
    // Otherwise the held passphrase would still be there for the owner's row, which must send
    // without one.
    sales::auto_passphrase_clear();
  }
}

TEST_F(SweepPasses, SentPassNamesItsTransactionAndKeepsTheReserve) {
  const std::string to = elsewhere();
  const std::int64_t balance = funded_sats();
  settings(Json{{"to", to}, {"above", 5}, {"keep", 1.5}, {"enabled", true}});
  const Json a = parse(outcome("sweep_run", Json{{"passphrase", test::kPassphrase}}));
  ASSERT_EQ(a["swept"], true) << a;
  // From 30 RVN the amount is 28.5: the balance less the reserve, with no fee taken off.
  EXPECT_EQ(a["amount"], rvn(balance - 150000000));
  EXPECT_EQ(a["kept"], 1.5);
  // A transaction id is a 32-byte hash written as 64 hex digits.
  EXPECT_EQ(a["txid"].get<std::string>().size(), 64u);
  // The reserve stays, less the network fee paid on top of the amount.
  const double left = env_->result("getbalance").get<double>();
  EXPECT_LT(left, 1.5);
  EXPECT_GT(left, 1.4);
}

// No passphrase is given, so each pass stops at the locked wallet and its would_move shows the
// arithmetic without any money leaving.
TEST_F(SweepPasses, ExcessRoundsDownToWholeUnits) {
  settings(Json{{"to", elsewhere()}, {"above", 5}, {"keep", 1}, {"enabled", true}});
  // Replaces a single getbalance answer. 10.123456789 less 1 is 9.123456789, and the ninth decimal
  // is dropped.
  env_->node.fault("result", "getbalance", 0, 1, R"("result":10.123456789)");
  EXPECT_EQ(outcome("sweep_run"), std::string(R"({"swept":false,"why":"locked","say":)") +
                                      json_write(Json(std::string(kLockedSay))) + R"(,"would_move":9.12345678})");
  // The difference is taken in whole satoshi: 5.3 less 1.1 is 4.2, where
  // binary fractions cut down would leave 4.19999999.
  settings(Json{{"to", elsewhere()}, {"above", 5}, {"keep", 1.1}, {"enabled", true}});
  env_->node.fault("result", "getbalance", 0, 1, R"("result":5.3)");
  EXPECT_EQ(outcome("sweep_run"), std::string(R"({"swept":false,"why":"locked","say":)") +
                                      json_write(Json(std::string(kLockedSay))) + R"(,"would_move":4.2})");
  // A reserve past the eighth decimal is kept whole: what moves is cut down.
  settings(Json{{"to", elsewhere()}, {"above", 5}, {"keep", 1.000000001}, {"enabled", true}});
  // 5.3 less 1.000000001 is 4.299999999, which cuts down to 4.29999999. Cutting the reserve
  // instead would give 4.3 and leave less than was asked for.
  env_->node.fault("result", "getbalance", 0, 1, R"("result":5.3)");
  EXPECT_EQ(outcome("sweep_run"), std::string(R"({"swept":false,"why":"locked","say":)") +
                                      json_write(Json(std::string(kLockedSay))) + R"(,"would_move":4.29999999})");
  settings(Json{{"to", elsewhere()}, {"above", 5}, {"keep", 1}, {"enabled", true}});
  // A failed balance question reads as 0.
  env_->node.fault("error", "getbalance", 0, 1, R"("code":-1,"message":"x")");
  // The failure isn't passed on as an error: 0 is below the threshold, so nothing moves.
  EXPECT_EQ(outcome("sweep_run"), R"({"swept":false,"why":"아직 기준에 못 미칩니다","balance":0.0,"above":5.0})");
}

TEST_F(SweepPasses, HoldComesFirstAndEndsAtItsSecond) {
  // The clock counts milliseconds and the hold whole seconds: this is second 1700000000, one
  // before the hold ends.
  set_test_clock_ms(1700000000000);
  // Held even with no settings file at all.
  EXPECT_EQ(outcome("sweep_hold", Json{{"untilUnix", 1700000001}}), "null");
  EXPECT_EQ(outcome("sweep_run"), R"({"swept":false,"why":"발행 준비 중이라 잠시 멈춰 있습니다"})");
  // A text instead of a number is refused by field name, and the refused call leaves the earlier
  // hold as it was.
  EXPECT_NE(outcome("sweep_hold", Json{{"untilUnix", "0"}}).find("`untilUnix`"), std::string::npos);
  EXPECT_EQ(sweep_hold_until(), 1700000001);
  // At the named second itself the hold is over. With no settings file the pass then reads as
  // switched off, which proves it got past the hold.
  set_test_clock_ms(1700000001000);
  EXPECT_EQ(outcome("sweep_run"), R"({"swept":false,"why":"꺼져 있습니다"})");
  // Going back a second would bring the old hold back into force, so the "off" answer below can
  // only come from the 0 that lifts it.
  set_test_clock_ms(1700000000000);
  EXPECT_EQ(outcome("sweep_hold", Json{{"untilUnix", 0}}), "null");
  EXPECT_EQ(outcome("sweep_run"), R"({"swept":false,"why":"꺼져 있습니다"})");
  clear_test_clock();
  EXPECT_TRUE(take_calls(*env_).empty());
}

TEST_F(SweepPasses, PassesNeverOverlap) {
  settings(Json{{"to", elsewhere()}, {"above", 1}, {"keep", 1}, {"enabled", true}});
  (void)funded_sats();
  // Keeps the first pass waiting inside its balance question, so that the second surely arrives
  // while it runs.
  env_->node.fault("hold", "getbalance", 10);
  auto first = shell_.invoke("main", "sweep_run", Json::object());
  test::wait_until([&] { return env_->result("sim_stats")["in_flight"].get<int>() > 0; });
  // The second pass is turned away at once; it doesn't queue behind the first.
  EXPECT_EQ(outcome("sweep_run"), R"({"swept":false,"why":"이미 옮기는 중입니다"})");
  env_->result("sim_release");
  const InvokeAnswer a = first.wait();
  EXPECT_EQ(a.value["why"], "locked") << a.error;
  // Once a pass has ended, the next one runs.
  EXPECT_EQ(parse(outcome("sweep_run"))["why"], "locked");
}

// The background fee payer pays only an open wallet; it must never take the
// sweep's unlock window for one.
TEST_F(SweepPasses, FeePayerWaitsOutTheSweepsUnlockWindow) {
  std::string fee_address;
  // Looks for any address the fee check accepts, trying one repeated byte after another.
  for (int fill = 1; fill < 256 && fee_address.empty(); ++fill) {
    const std::string a = base58check_encode(kMainP2pkhVersion, Bytes(20, static_cast<std::uint8_t>(fill)));
    if (devfee::fee_address_looks_valid(a)) fee_address = a;
  }
  devfee::set_devfee_address_for_tests(fee_address);
  // Gives the payer a debt of 0.5, so that it has a reason to ask about the wallet at all.
  std::ofstream(devfee::devfee_ledger_path(), std::ios::trunc) << R"({"owed":0.5,"history":[]})";
  settings(Json{{"to", elsewhere()}, {"above", 1}, {"keep", 1}, {"enabled", true}});
  const std::int64_t balance = funded_sats();
  take_calls(*env_);

  env_->node.fault("hold", "sendtoaddress", 10);
  auto sweep = shell_.invoke("main", "sweep_run", Json{{"passphrase", test::kPassphrase}});
  // The sweep's payment is at the node: the wallet is open for it now.
  test::wait_until([&] { return env_->result("sim_stats")["in_flight"].get<int>() > 0; });
  std::optional<devfee::PayerRound> round;
  // round is written on this thread and read only after join().
  std::thread payer([&] { round = devfee::devfee_payer_round(); });
  // Room for a payer that did not wait its turn to ask and pay.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  env_->result("sim_release");
  EXPECT_EQ(parse(json_write(sweep.wait().value))["swept"], true);
  payer.join();
  devfee::set_devfee_address_for_tests(std::nullopt);

  // The payer got its turn after the sweep had locked the wallet again, so the debt stays unpaid.
  EXPECT_EQ(round, devfee::PayerRound::wallet_closed);
  // The last getwalletinfo is the payer's only call. Had it not waited, that call would stand
  // before walletlock, perhaps with a second payment.
  EXPECT_EQ(test::payout_ids_masked(take_calls(*env_)),
            (Calls{"getbalance []", "getwalletinfo []", R"(walletpassphrase ["***",30])",
                   "sendtoaddress [" + json_write(Json(elsewhere())) + "," +
                       json_write(Json(rvn(balance - 100000000))) + ",\"sweep-ID\",\"매출 이동\",false]",
                   "walletlock []", "getwalletinfo []"}));
}

// A sweep whose answer was lost may have moved the takings: the next pass
// moves nothing until it is settled, and send_ack finds it in the wallet.
TEST_F(SweepPasses, LostAnswerHoldsTheNextSweepBack) {
  settings(Json{{"to", elsewhere()}, {"above", 1}, {"keep", 1}, {"enabled", true}});
  funded_sats();
  // The payment goes through once but its answer is lost, so the sweep can't tell whether the
  // money left.
  env_->node.fault("drop_after", "sendtoaddress", 0, 1);
  const std::string lost = outcome("sweep_run", Json{{"passphrase", test::kPassphrase}});
  EXPECT_TRUE(lost.starts_with("error: " + std::string(kSentUnknownPrefix))) << lost;
  // The lost sweep left about 1 RVN. Without new funds the next pass would stop at the threshold
  // and the test would prove nothing about the unsettled payment.
  funded_sats();
  take_calls(*env_);
  const std::string held = outcome("sweep_run", Json{{"passphrase", test::kPassphrase}});
  EXPECT_TRUE(held.starts_with("error: " + std::string(payout::kUnconfirmedPayoutText))) << held;
  for (const std::string& call : take_calls(*env_)) EXPECT_FALSE(call.starts_with("sendtoaddress")) << call;
  auto settled = payout::payout_send_ack_or_settle("any", kSweepKind);
  // Two layers: the lookup itself may fail, or succeed and find nothing to settle. Each gets its
  // own message.
  ASSERT_TRUE(settled && settled->has_value()) << (settled ? "nothing" : settled.message());
  EXPECT_EQ((*settled)->settled, "paid");
  EXPECT_EQ((*settled)->address, elsewhere());
  // The balance topped up above is still there, so once the payout is settled the same command
  // sends.
  const std::string next = outcome("sweep_run", Json{{"passphrase", test::kPassphrase}});
  EXPECT_EQ(parse(next)["swept"], true) << next;
}

TEST_F(SweepPasses, ConfigureChecksOnlyWhenEnabling) {
  const std::string own = test::fresh_address(*env_);
  // The settings file also holds keys the sweep doesn't own; the expected answers below show them
  // kept in place.
  settings(Json{{"manual", "closed"}, {"hours", {{"1", {{"from", 540}}}}}, {"closed_note", "쉼"}});
  // The rows build on each other: the last, which disables, expects the address and amounts stored
  // by the row before it. In the 0.5/0.5 row both amount rules are broken, and the threshold's
  // text wins.
  struct Case {
    std::string to;
    Json above, keep;
    bool enabled;
    std::string answer;
  } cases[] = {
      {"nonsense", 5, 1, true, "error: 보낼 주소가 올바르지 않습니다."},
      {own, 5, 1, true, "error: " + std::string(kOwnTargetText)},
      {elsewhere(), 0.5, 0.5, true, "error: 보내는 기준이 남길 금액보다 커야 합니다."},
      {elsewhere(), 1.5, 0.99, true, "error: 최소 1 RVN은 남겨야 합니다. 수수료도 못 내면 환불도 못 합니다."},
      {elsewhere(), 1.5, 1, true,
       R"({"manual":"closed","hours":{"1":{"from":540}},"closed_note":"쉼","to":")" + elsewhere() +
           R"(","above":1.5,"keep":1.0,"enabled":true})"},
      // Disabling keeps the rest and checks nothing.
      {"", 0, 0, false,
       R"({"manual":"closed","hours":{"1":{"from":540}},"closed_note":"쉼","to":")" + elsewhere() +
           R"(","above":1.5,"keep":1.0,"enabled":false})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome("sweep_configure",
                      Json{{"toAddress", c.to}, {"above", c.above}, {"keep", c.keep}, {"enabled", c.enabled}}),
              c.answer)
        << c.to << " " << c.above << " " << c.keep;
  }
  // Reading gives back the stored settings as they are, including the other keys.
  EXPECT_EQ(outcome("sweep_read"), json_write(load_sweep_config()));
  EXPECT_EQ(load_sweep_config()["enabled"], false);
  // A file holding an array gives way to an object on disabling.
  std::ofstream(sweep_settings_path(), std::ios::trunc) << "[1]";
  // An array can't take keys, so nothing of it is kept and only the switch is written.
  EXPECT_EQ(outcome("sweep_configure", Json{{"toAddress", ""}, {"above", 0}, {"keep", 0}, {"enabled", false}}),
            R"({"enabled":false})");
  // Types are checked even when disabling; only the checks on the values are skipped.
  EXPECT_NE(outcome("sweep_configure", Json{{"toAddress", "x"}, {"above", "1"}, {"keep", 0}, {"enabled", false}})
                .find("`above`"),
            std::string::npos);
}

}  // namespace
}  // namespace qs::sweep
