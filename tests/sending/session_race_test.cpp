// Flows that unlock or spend (sends, an owner-token move, the phone's send,
// a sweep pass and the developer-fee payer), started together on a locked
// wallet: the node's call record must show each flow's window whole, never
// another flow's call inside it, and no relock of a window it did not open.
#include <future>
#include <thread>

#include "devfee/devfee_address.h"
#include "devfee/devfee_ledger.h"
#include "devfee/devfee_payment.h"
#include "sending/wallet_sends.h"
#include "sending_test_support.h"
#include "support/session_windows.h"
#include "sweep/sweep_pass.h"
#include "wallet/unlocked_wallet.h"

namespace qs::sending {
namespace {

using qs::test::Calls;
using qs::test::foreign_address;
using qs::test::kPassphrase;
using qs::test::take_calls;

const std::set<std::string> kSpends = {"sendtoaddress", "transfer"};
Calls session_calls(const Calls& calls) { return qs::test::session_calls(calls, kSpends); }
std::string windows_broken(const Calls& seq) { return qs::test::windows_broken(seq, kSpends); }

class SessionRace : public qs::test::SendSuite {};

TEST(SessionRecord, RuleCatchesInterleavedWindows) {
  EXPECT_EQ(windows_broken({"getwalletinfo", "walletpassphrase", "sendtoaddress", "walletlock", "getwalletinfo",
                            "sendtoaddress"}),
            "");
  EXPECT_NE(windows_broken({"getwalletinfo", "getwalletinfo", "walletpassphrase", "walletpassphrase",
                            "sendtoaddress", "walletlock", "transfer", "walletlock"}),
            "");
  EXPECT_NE(windows_broken({"getwalletinfo", "walletpassphrase", "transfer", "getwalletinfo", "walletlock"}), "");
  EXPECT_NE(windows_broken({"getwalletinfo", "sendtoaddress", "walletlock"}), "") << "a relock it did not open";
}

TEST_F(SessionRace, FlowsStartedTogetherKeepTheirWindowsApart) {
  qs::test::SendCommands c;
  const std::string to = foreign_address(50);
  const std::string own = qs::test::fresh_address(*env_);
  // The developer fee is owed and has somewhere to go; the payer pays only
  // into a wallet it finds open.
  devfee::set_devfee_address_for_tests(foreign_address(51));
  {
    Json ledger = devfee::new_devfee_ledger();
    ledger["owed"] = 0.5;
    std::lock_guard lock(devfee::devfee_ledger_lock());
    ASSERT_TRUE(devfee::devfee_ledger_save(ledger).ok());
  }
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    env_->node.receive(own, "20", 1);
    // A sweep that moves a few RVN beyond what it keeps.
    const double balance = env_->result("getbalance").get<double>();
    ASSERT_TRUE(sweep::sweep_configure(foreign_address(52), *amount_from_rvn(balance - 1), *amount_from_rvn(balance - 5), true).ok());
    env_->result("sim_wallet", R"([{"lock":true}])");
    take_calls(*env_);
    const std::string r = std::to_string(round);
    std::vector<InvokeTicket> tickets;
    tickets.push_back(c.start("send_rvn", Json{{"toAddress", to}, {"amount", 0.01}, {"requestId", "rvn" + r},
                                               {"passphrase", kPassphrase}}));
    tickets.push_back(c.start("send_asset", Json{{"asset", "GEM"}, {"qty", 1}, {"toAddress", to},
                                                 {"requestId", "gem" + r}, {"passphrase", kPassphrase}}));
    tickets.push_back(c.start("move_owner_token", Json{{"asset", "GEM!"}, {"confirmName", "GEM!"}, {"toAddress", own},
                                                       {"passphrase", kPassphrase}}));
    tickets.push_back(c.start("send_rvn", Json{{"toAddress", to}, {"amount", 0.01}, {"requestId", "bad_id"},
                                               {"passphrase", kPassphrase}}));
    std::promise<Result<std::string>> phone;
    phone_send(to, Amount::from_sats(1000000), [&](Result<std::string> p) { phone.set_value(std::move(p)); });
    std::promise<Result<Json>> swept;
    sweep::sweep_once(wallet::share_passphrase(std::string(kPassphrase)),
                      [&](Result<Json> r) { swept.set_value(std::move(r)); });
    devfee::PayerRound payer = devfee::PayerRound::paid;
    std::thread payer_thread([&] { payer = devfee::devfee_payer_round(); });

    int paid = 0;
    for (auto& t : tickets) {
      const InvokeAnswer a = t.wait();
      if (!a.is_error()) ++paid;
    }
    payer_thread.join();
    EXPECT_EQ(payer, devfee::PayerRound::wallet_closed);
    const auto sweep_answer = swept.get_future().get();
    ASSERT_TRUE(sweep_answer.ok()) << sweep_answer.message();
    EXPECT_EQ((*sweep_answer)["swept"], true) << json_write(*sweep_answer);
    const auto phone_answer = phone.get_future().get();
    EXPECT_EQ(phone_answer.message(), wallet::kLockedNeedsPassphraseText);
    // The owner-token move and one of the two journal sends paid.
    EXPECT_EQ(paid, 2);
    const Calls seq = session_calls(take_calls(*env_));
    EXPECT_EQ(windows_broken(seq), "") << testing::PrintToString(seq);
    EXPECT_TRUE(wallet_locked());
    std::filesystem::remove_all(payout::payout_folder());
  }
  devfee::set_devfee_address_for_tests(std::nullopt);
}

}  // namespace
}  // namespace qs::sending
