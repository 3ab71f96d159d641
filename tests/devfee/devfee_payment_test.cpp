// Paying the developer fee against the simulated node: the amount rules,
// the journal keeping a payment to at most once, one payment at a time,
// accruals that land while the node pays, and the background payer.
#include <gtest/gtest.h>

#include <fstream>

#include "crypto/base58.h"
#include "devfee/devfee_address.h"
#include "devfee/devfee_commands.h"
#include "devfee/devfee_ledger.h"
#include "devfee/devfee_payment.h"
#include "payout/payout_journal.h"
#include "support/json_text.h"
#include "support/waiting.h"
#include "support/wallet_test_support.h"

namespace qs::devfee {
namespace {

using test::Calls;
using test::parse;
using test::take_calls;

// A checksummed main-chain address that also passes the plausibility check.
std::string payable_fee_address() {
  for (int fill = 1; fill < 256; ++fill) {
    std::string a = base58check_encode(kMainP2pkhVersion, Bytes(20, static_cast<std::uint8_t>(fill)));
    if (fee_address_looks_valid(a)) return a;
  }
  return {};
}

class FeePayment : public test::EncryptedWalletSuite {
 protected:
  static void SetUpTestSuite() {
    test::EncryptedWalletSuite::SetUpTestSuite();
    if (!env_ || !env_->ok) return;
    env_->node.receive(test::fresh_address(*env_), "2000", 1);
  }
  FeePayment() {
    devfee_subsystem().register_commands(*registry_);
    shell_.set_command_handler(make_invoke_handler(registry_));
  }
  void SetUp() override {
    test::EncryptedWalletSuite::SetUp();
    address_ = payable_fee_address();
    ASSERT_FALSE(address_.empty());
    set_devfee_address_for_tests(address_);
    std::filesystem::remove_all(payout::payout_folder());
    std::filesystem::remove(devfee_ledger_path());
    open_wallet(3600);
  }
  void TearDown() override { set_devfee_address_for_tests(std::nullopt); }

  std::string outcome(std::string_view command) {
    const InvokeAnswer a = shell_.invoke("main", command, Json::object()).wait();
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  static void owe(const std::string& ledger) { std::ofstream(devfee_ledger_path(), std::ios::trunc) << ledger; }
  static bool pending() { return std::filesystem::exists(payout::payout_folder() / "devfee.pending"); }
  std::string pay_call(const std::string& amount) const {
    // The fresh payout id is the wallet's comment, the fee's words its "to".
    return "sendtoaddress [" + json_write(Json(address_)) + "," + amount +
           R"(,"ID","Quillstone Desktop 개발비",false])";
  }

  std::string address_;
  std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
  HeadlessShell shell_;
};

TEST_F(FeePayment, PaysWhatIsOwedAndRecordsIt) {
  owe(R"({"owed":0.123456789,"sent_total":1,"history":[{"order":"o1","rvn":0.1,"at":1}],"extra":"kept"})");
  const Json a = parse(outcome("fee_pay"));
  ASSERT_TRUE(a.contains("txid")) << a;
  const std::string txid = a["txid"];
  EXPECT_EQ(json_write(a), R"({"txid":")" + txid + R"(","sent":0.12345679,"left":0.0})");
  EXPECT_EQ(test::payout_ids_masked(take_calls(*env_)), (Calls{pay_call("0.12345679")}));

  const Json l = devfee_ledger_load();
  EXPECT_EQ(l["owed"], 0.0);
  EXPECT_EQ(l["sent_total"], 1.12345679);
  EXPECT_EQ(l["extra"], "kept");
  ASSERT_EQ(l["history"].size(), 2u);
  EXPECT_EQ(l["history"][1]["sent"], 0.12345679);
  EXPECT_EQ(l["history"][1]["txid"], txid);
  // The journal holds the done record and no marker.
  EXPECT_FALSE(pending());
  int done = 0;
  for (const auto& e : std::filesystem::directory_iterator(payout::payout_folder())) {
    const std::string name = e.path().filename().string();
    if (!name.ends_with(".done")) continue;
    ++done;
    EXPECT_TRUE(name.starts_with("devfee-")) << name;
    std::ifstream in(e.path());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              txid + "\n" + R"({"owed":0.12345679,"address":")" + address_ + "\"}");
  }
  EXPECT_EQ(done, 1);
}

TEST_F(FeePayment, AmountAddressAndLedgerRules) {
  struct Case {
    const char* ledger;  // nullptr: no file
    std::string address;
    std::string answer_start;
    const char* paid;  // the amount sent, nullptr: nothing
  } cases[] = {
      {R"({"owed":0.00999999})", address_, "error: 아직 보낼 만큼 쌓이지 않았습니다.", nullptr},
      {R"({"owed":0.01})", address_, R"({"txid":")", "0.01"},
      {R"({"owed":1000})", address_, R"({"txid":")", "1000.0"},
      {R"({"owed":1000.00000001})", address_, "error: 아직 보낼 만큼 쌓이지 않았습니다.", nullptr},
      {R"({"owed":"5"})", address_, "error: 아직 보낼 만큼 쌓이지 않았습니다.", nullptr},
      {R"({"owed":5})", "", "error: 보낼 주소가 아직 정해지지 않았습니다.", nullptr},
      {nullptr, address_, "error: 개발비 장부를 확인할 수 없습니다.", nullptr},
      {nullptr, "", "error: 보낼 주소가 아직 정해지지 않았습니다.", nullptr},
      {"{\"owed\":", address_, "error: 개발비 장부가 손상되었습니다. 정산을 보류합니다.", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ledger ? c.ledger : "no ledger");
    std::filesystem::remove_all(payout::payout_folder());
    std::filesystem::remove(devfee_ledger_path());
    if (c.ledger) owe(c.ledger);
    set_devfee_address_for_tests(c.address);
    env_->node.receive(test::fresh_address(*env_), "1001", 1);
    take_calls(*env_);
    const std::string answer = outcome("fee_pay");
    EXPECT_TRUE(answer.starts_with(c.answer_start)) << answer;
    EXPECT_EQ(test::payout_ids_masked(take_calls(*env_)), c.paid ? Calls{pay_call(c.paid)} : Calls{});
    // Refused before the journal: nothing written at all.
    if (!c.paid) { EXPECT_FALSE(std::filesystem::exists(payout::payout_folder())); }
    if (!c.ledger) { EXPECT_FALSE(std::filesystem::exists(devfee_ledger_path())); }
  }
}

TEST_F(FeePayment, RefusalFreesTheKindALostAnswerIsSettled) {
  owe(R"({"owed":0.5,"sent_total":0,"history":[]})");
  // A locked wallet: the node refuses, nothing was sent, nothing blocks.
  env_->result("sim_wallet", R"([{"lock":true}])");
  for (int i = 0; i < 2; ++i) {
    const std::string answer = outcome("fee_pay");
    EXPECT_NE(answer.find("sendtoaddress"), std::string::npos) << answer;
    EXPECT_FALSE(pending());
  }
  EXPECT_EQ(test::payout_ids_masked(take_calls(*env_)), (Calls{pay_call("0.5"), pay_call("0.5")}));

  // The payment never reaches the node: it stays unknown, the ledger still
  // owes it, and the refusal names it.
  open_wallet(3600);
  env_->node.fault("drop", "sendtoaddress");
  EXPECT_TRUE(outcome("fee_pay").starts_with("error: ")) << "";
  EXPECT_TRUE(pending());
  const std::string waiting = outcome("fee_pay");
  EXPECT_TRUE(waiting.starts_with("error: " + std::string(payout::kUnconfirmedPayoutText) + " (미확인 지급: 개발비 · " +
                                  address_ + " · 0.5 RVN · "))
      << waiting;
  EXPECT_EQ(devfee_ledger_load()["owed"], 0.5);
  std::filesystem::remove(payout::payout_folder() / "devfee.pending");
  take_calls(*env_);

  // The node carries the payment out and the answer is lost: the next round
  // finds it in the wallet, books it and sends nothing more.
  env_->node.fault("drop_after", "sendtoaddress");
  EXPECT_TRUE(outcome("fee_pay").starts_with("error: ")) << "";
  EXPECT_TRUE(pending());
  EXPECT_EQ(devfee_ledger_load()["owed"], 0.5) << "the ledger records only payments it saw through";
  const Json found = *json_parse(outcome("fee_pay"));
  ASSERT_TRUE(found.is_object()) << json_write(found);
  EXPECT_EQ(found["sent"], 0.5);
  EXPECT_EQ(found["left"], 0.0);
  EXPECT_EQ(devfee_ledger_load()["owed"], 0.0);
  EXPECT_EQ(devfee_ledger_load()["history"].back()["txid"], found["txid"]);
  EXPECT_FALSE(pending());
  const Calls calls = test::payout_ids_masked(take_calls(*env_));
  EXPECT_EQ(std::count(calls.begin(), calls.end(), pay_call("0.5")), 1) << "only the lost one";
  EXPECT_EQ(outcome("fee_pay"), "error: " + std::string(kNotEnoughYetText));
}

// A marker written while sums were floating point holds such a sum as the
// node took it; the payment found is the satoshi the node paid.
TEST_F(FeePayment, AnOlderMarkerWithAFloatingSumSettlesAgainstThePayment) {
  owe(R"({"owed":0.3,"sent_total":0,"history":[]})");
  std::filesystem::create_directories(payout::payout_folder());
  std::ofstream(payout::payout_folder() / "devfee.pending")
      << "old-fee-1\n" << R"({"owed":0.30000000000000004,"address":)" << json_write(Json(address_)) << "}";
  // The payment carries the payout id as its wallet comment, as every fee payment does.
  ASSERT_TRUE(env_->result("sendtoaddress", json_write(Json::array({address_, 0.3, "old-fee-1"}))).is_string());
  const Json found = *json_parse(outcome("fee_pay"));
  ASSERT_TRUE(found.is_object()) << json_write(found);
  EXPECT_EQ(json_write(found["sent"]), "0.3");
  EXPECT_EQ(devfee_ledger_load()["owed"], 0.0);
  EXPECT_FALSE(pending());
}

TEST_F(FeePayment, TwoAtOncePayOnceAndAccrualsStayOwed) {
  owe(R"({"owed":1.0,"sent_total":0,"history":[]})");
  env_->node.fault("hold", "sendtoaddress", 10);
  auto first = shell_.invoke("main", "fee_pay", Json::object());
  test::wait_until([&] { return env_->result("sim_stats")["in_flight"].get<int>() > 0; });
  EXPECT_EQ(outcome("fee_pay"), "error: " + std::string(kAlreadyPayingText));
  {
    // A sale accrues while the node pays.
    std::lock_guard lock(devfee_ledger_lock());
    Json l = devfee_ledger_load();
    l["owed"] = 1.05;
    ASSERT_TRUE(devfee_ledger_save(l));
  }
  env_->result("sim_release");
  const InvokeAnswer a = first.wait();
  ASSERT_FALSE(a.is_error()) << a.error;
  EXPECT_EQ(a.value["sent"], 1.0);
  EXPECT_EQ(a.value["left"], 0.05);
  EXPECT_EQ(devfee_ledger_load()["owed"], 0.05);
  EXPECT_EQ(devfee_ledger_load()["sent_total"], 1.0);
  EXPECT_EQ(test::payout_ids_masked(take_calls(*env_)), (Calls{pay_call("1.0")}));
}

TEST_F(FeePayment, PayerWaitsItsPeriodAndPaysOnlyAnOpenWallet) {
  std::vector<std::chrono::seconds> waits;
  // Each wait runs the test's step for the round that follows it.
  const auto run_payer = [&](std::vector<std::function<void()>> steps) {
    waits.clear();
    std::size_t next = 0;
    devfee_payer([&](std::chrono::seconds s) {
      waits.push_back(s);
      if (next == steps.size()) return false;
      steps[next++]();
      return true;
    });
  };

  // Nothing owed: no node call at all.
  owe(R"({"owed":0.009,"history":[]})");
  run_payer({[] {}});
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{std::chrono::seconds(180), std::chrono::seconds(180)}));
  EXPECT_TRUE(take_calls(*env_).empty());

  // Owed but locked: only the lock state is asked; no journal file.
  owe(R"({"owed":0.5,"history":[]})");
  env_->result("sim_wallet", R"([{"lock":true}])");
  run_payer({[] {}});
  EXPECT_EQ(take_calls(*env_), (Calls{"getwalletinfo []"}));
  EXPECT_FALSE(std::filesystem::exists(payout::payout_folder()));

  // Opened before the next round: paid then.
  run_payer({[] {}, [] { open_wallet(3600); }});
  EXPECT_EQ(test::payout_ids_masked(take_calls(*env_)),
            (Calls{"getwalletinfo []", "getwalletinfo []", pay_call("0.5")}));
  EXPECT_EQ(devfee_ledger_load()["owed"], 0.0);
  EXPECT_EQ(waits.size(), 3u);
}

}  // namespace
}  // namespace qs::devfee
