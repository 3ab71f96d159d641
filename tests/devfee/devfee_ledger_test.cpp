// The developer-fee ledger's views and readers, the address check, and the
// rounding every writer uses.
#include <gtest/gtest.h>

#include <fstream>

#include "base/json.h"
#include "base/record_write.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "devfee/devfee_address.h"
#include "devfee/devfee_commands.h"
#include "devfee/devfee_ledger.h"
#include "platform/headless_shell.h"
#include "support/app_test_env.h"
#include "support/temp_dir.h"

namespace qs::devfee {
namespace {

// A plausible address: 34 characters without 0, O, I or l.
const std::string kFeeAddress = "RCxYzabcdefghijkmnopqrstuvwxyz1234";

class LedgerViews : public ::testing::Test {
 protected:
  LedgerViews() : home_("qs-devfee-home"), env_("QUORN_DOROD_HOME", home_.path().string()) {
    devfee_subsystem().register_commands(*registry_);
    shell_.set_command_handler(make_invoke_handler(registry_));
    set_devfee_address_for_tests(kFeeAddress);
  }
  ~LedgerViews() override { set_devfee_address_for_tests(std::nullopt); }
  void write_ledger(const std::string& text) { std::ofstream(devfee_ledger_path(), std::ios::trunc) << text; }
  std::string fee_owed() {
    const InvokeAnswer a = shell_.invoke("main", "fee_owed", Json::object()).wait();
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }

  test::TempDir home_;
  test::ScopedEnv env_;
  std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
  HeadlessShell shell_;
};

TEST_F(LedgerViews, StatusRoundsAndSummaryShowsAsStored) {
  const std::string tail = R"(,"rate":0.01,"address":")" + kFeeAddress + R"(","ready":true})";
  struct Case {
    const char* file;  // nullptr: no file
    std::string status;
    std::string summary;
  } cases[] = {
      {nullptr, R"({"owed":0.0,"sent_total":0.0,"count":0)" + tail,
       R"({"owed":0.0,"sent_total":0.0,"count":0,"last_at":null,"why":")" + std::string(kNeverCollectedText) + "\"}"},
      {"not json", R"({"owed":0.0,"sent_total":0.0,"count":0)" + tail,
       R"({"owed":0.0,"sent_total":0.0,"count":0,"last_at":null,"why":")" + std::string(kNeverCollectedText) + "\"}"},
      {R"({"owed":0.123456789,"sent_total":2,"history":[{"order":"a","at":5},{"sent":1,"txid":"t","at":"x"}]})",
       R"({"owed":0.12345679,"sent_total":2.0,"count":2)" + tail,
       R"({"owed":0.123456789,"sent_total":2.0,"count":2,"last_at":"x","why":"걷히고 있습니다."})"},
      {R"({"owed":"3","history":{"a":1}})", R"({"owed":0.0,"sent_total":0.0,"count":0)" + tail,
       R"({"owed":0.0,"sent_total":0.0,"count":0,"last_at":null,"why":")" + std::string(kNeverCollectedText) + "\"}"},
      {R"({"owed":1e-9,"history":[{"order":"a"}]})", R"({"owed":0.0,"sent_total":0.0,"count":1)" + tail,
       R"({"owed":1e-9,"sent_total":0.0,"count":1,"last_at":null,"why":"걷히고 있습니다."})"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(devfee_ledger_path());
    if (c.file) write_ledger(c.file);
    EXPECT_EQ(fee_owed(), c.status) << (c.file ? c.file : "no file");
    EXPECT_EQ(write_record(devfee_summary()), c.summary) << (c.file ? c.file : "no file");
  }
}

TEST_F(LedgerViews, StrictReaderTellsMissingFromDamaged) {
  EXPECT_EQ(devfee_ledger_load_strict().message(), kLedgerUnreadableText);
  write_ledger("{\"owed\":");
  EXPECT_EQ(devfee_ledger_load_strict().message(), kLedgerDamagedText);
  write_ledger(R"({"owed":1,"mine":true})");
  EXPECT_EQ(json_write(*devfee_ledger_load_strict()), R"({"owed":1,"mine":true})");
}

TEST_F(LedgerViews, NoAddressBuiltMeansNotReady) {
  set_devfee_address_for_tests("");
  const InvokeAnswer a = shell_.invoke("main", "fee_owed", Json::object()).wait();
  EXPECT_EQ(a.value["address"], "");
  EXPECT_EQ(a.value["ready"], false);
}

TEST(DevfeeRounding, HalfAwayFromZeroToWholeUnits) {
  const std::pair<double, double> cases[] = {
      {0.123456789, 0.12345679}, {0.000000016, 0.00000002}, {-0.000000016, -0.00000002},
      {0.000000004, 0.0},        {2.0, 2.0},                {1000.000000001, 1000.0},
      {-1.234567891, -1.23456789},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(round_rvn8(in), out) << in;
}

TEST(DevfeeAddress, PlausibilityCheck) {
  const std::string body33 = "abcdefghijkmnopqrstuvwxyz12345678";
  const std::pair<std::string, bool> cases[] = {
      {" R" + body33 + " ", true},
      {"R" + std::string(25, 'a'), true},
      {"R" + std::string(41, 'a'), true},
      {"R" + std::string(24, 'a'), false},
      {"R" + std::string(42, 'a'), false},
      {"r" + body33, false},
      {"R0" + body33, false},
      {"RO" + body33, false},
      {"RI" + body33, false},
      {"Rl" + body33, false},
      {"R-" + body33, false},
      {"R가" + body33, false},
      {"", false},
  };
  for (const auto& [address, ok] : cases) EXPECT_EQ(fee_address_looks_valid(address), ok) << address;
}

}  // namespace
}  // namespace qs::devfee
