// What sales and refunds do to what is owed: one accrual per sale key, the
// price noted beside it, the history kept to its limit, the refund's
// give-back, a ledger that must not be overwritten, and the paid-order task
// that looks at the payment before it accrues.
#include <gtest/gtest.h>

#include <fstream>

#include "base/json.h"
#include "base/log.h"
#include "crypto/base58.h"
#include "devfee/devfee_accrual.h"
#include "devfee/devfee_address.h"
#include "devfee/devfee_ledger.h"
#include "support/app_test_env.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/wallet_test_support.h"

namespace qs::devfee {
namespace {

using test::parse;

// An amount from its RVN number.
Amount rvn(double value) { return amount_from_rvn(value).value(); }

struct PriceCalls {
  int count = 0;
  Result<Json> answer = Json::object();
  UsdPriceLookup lookup() {
    return [this]() -> Result<Json> {
      ++count;
      return answer;
    };
  }
};

std::vector<std::string>& captured_lines() {
  static std::vector<std::string> lines;
  return lines;
}

class Accrual : public ::testing::Test {
 protected:
  Accrual() : home_("qs-devfee-accrual"), env_("QUORN_DOROD_HOME", home_.path().string()) {}
  static void owe(const std::string& ledger) { std::ofstream(devfee_ledger_path(), std::ios::trunc) << ledger; }
  static Json ledger() { return devfee_ledger_load(); }

  test::TempDir home_;
  test::ScopedEnv env_;
};

TEST_F(Accrual, SaleRules) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no file
    Amount fee;
    Result<Json> price;
    double owed;
    const char* entry;  // the new last entry without "at", nullptr: none added
  } cases[] = {
      {"first sale makes the file", nullptr, rvn(0.01), parse(R"({"rate":0.02,"sources":["A","B"]})"), 0.01,
       R"({"order":"k","rvn":0.01,"usd_per_rvn":0.02,"price_src":"A·B"})"},
      {"numbers among sources skipped", R"({"owed":1,"sent_total":0,"history":[]})", rvn(0.5),
       parse(R"({"rate":"x","sources":["A",3]})"), 1.5,
       R"({"order":"k","rvn":0.5,"usd_per_rvn":null,"price_src":"A"})"},
      {"no sources", R"({"owed":1,"sent_total":0,"history":[]})", rvn(0.5), parse(R"({"rate":1})"), 1.5,
       R"({"order":"k","rvn":0.5,"usd_per_rvn":1.0,"price_src":""})"},
      {"price failure still accrues", R"({"owed":"bad","history":[]})", rvn(0.25), fail("거래소 응답 없음"), 0.25,
       R"({"order":"k","rvn":0.25,"usd_per_rvn":null,"price_src":"못 얻음: 거래소 응답 없음"})"},
      {"repeated key", R"({"owed":0.3,"history":[{"order":"k","rvn":0.3}]})", rvn(0.3), parse("{}"), 0.3, nullptr},
      {"key of another type does not match", R"({"owed":0.3,"history":[{"order":7}]})", rvn(0.3), parse("{}"), 0.6,
       R"({"order":"k","rvn":0.3,"usd_per_rvn":null,"price_src":""})"},
      {"history not a list", R"({"owed":2,"history":{}})", rvn(0.5), parse("{}"), 2.5, nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(devfee_ledger_path());
    if (c.before) owe(c.before);
    const Json before = ledger();
    PriceCalls price{0, c.price};
    devfee_accrue_sale("k", c.fee, price.lookup());
    EXPECT_EQ(price.count, 1);
    const Json after = ledger();
    EXPECT_EQ(after["owed"], c.owed);
    const Json& h = after["history"];
    if (!c.entry) {
      EXPECT_EQ(h, before["history"]);
      continue;
    }
    ASSERT_TRUE(h.is_array() && !h.empty()) << after;
    Json last = h.back();
    EXPECT_TRUE(last["at"].is_number_integer() && last["at"].get<int64_t>() > 1700000000) << last;
    last.erase("at");
    EXPECT_EQ(json_write(last), c.entry);
  }
}

TEST_F(Accrual, NothingHappensForAFeeOfZeroOrLess) {
  for (Amount fee : {Amount(), -rvn(1)}) {
    PriceCalls price;
    devfee_accrue_sale("k", fee, price.lookup());
    EXPECT_EQ(price.count, 0);
    EXPECT_FALSE(std::filesystem::exists(devfee_ledger_path()));
  }
}

TEST_F(Accrual, UnknownMembersSurviveAndTheHistoryKeepsItsLimit) {
  Json l = parse(R"({"owed":0,"sent_total":3,"history":[],"note":"kept"})");
  for (int i = 0; i < 5000; ++i) l["history"].push_back(Json{{"order", "o" + std::to_string(i)}, {"rvn", 0.01}});
  owe(json_write(l));
  PriceCalls price;
  devfee_accrue_sale("new", rvn(0.01), price.lookup());
  Json after = ledger();
  ASSERT_EQ(after["history"].size(), 5000u);
  EXPECT_EQ(after["history"].front()["order"], "o1");
  EXPECT_EQ(after["history"].back()["order"], "new");
  EXPECT_EQ(after["note"], "kept");
  EXPECT_TRUE(json_write(after).starts_with(R"({"owed":0.01,"sent_total":3,"history":[)"));

  // Give-backs are not trimmed; the next sale trims again.
  devfee_accrue_refund(Amount::from_sats(Amount::kPerRvn));
  EXPECT_EQ(ledger()["history"].size(), 5001u);
  devfee_accrue_sale("newer", rvn(0.01), price.lookup());
  after = ledger();
  ASSERT_EQ(after["history"].size(), 5000u);
  EXPECT_EQ(after["history"].front()["order"], "o3");
}

TEST_F(Accrual, RefundGivesBackAtMostWhatIsOwed) {
  struct Case {
    const char* before;
    double refunded;
    double back;
    const char* owed_after;  // nullptr: file unchanged
  } cases[] = {
      {R"({"owed":0.3,"history":[]})", 100, 0.3, "0.0"},
      {R"({"owed":5,"history":[]})", 12.5, 0.125, "4.875"},
      {R"({"owed":0,"history":[]})", 10, 0, nullptr},
      {R"({"owed":"5","history":[]})", 10, 0, nullptr},
      {R"({"owed":5,"history":[]})", 0, 0, nullptr},
      {R"({"owed":5,"history":[]})", -3, 0, nullptr},
      {R"({"owed":5})", 10, 0.1, "4.9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " " + std::to_string(c.refunded));
    owe(c.before);
    EXPECT_EQ(devfee_accrue_refund(*amount_from_rvn(c.refunded)), *amount_from_rvn(c.back));
    const Json after = ledger();
    if (!c.owed_after) {
      EXPECT_EQ(after, parse(c.before));
      continue;
    }
    EXPECT_EQ(json_write(after["owed"]), c.owed_after);
    if (after.contains("history")) {
      ASSERT_EQ(after["history"].size(), 1u);
      EXPECT_EQ(after["history"][0]["order"], "refund");
      EXPECT_EQ(after["history"][0]["rvn"], -c.back);
    }
  }
}

TEST_F(Accrual, ALedgerThatCannotBeReadIsLeftAlone) {
  captured_lines().clear();
  set_log_capture([](const std::string& line, void*) { captured_lines().push_back(line); }, nullptr);
  struct Case {
    const char* name;
    const char* text;  // nullptr: a folder where the file should be
  } cases[] = {{"not json", "{\"owed\":"}, {"not an object", "[1,2]"}, {"unreadable", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(devfee_ledger_path());
    if (c.text)
      owe(c.text);
    else
      std::filesystem::create_directory(devfee_ledger_path());
    captured_lines().clear();
    PriceCalls price;
    devfee_accrue_sale("k", rvn(1), price.lookup());
    EXPECT_EQ(captured_lines(), std::vector<std::string>{"[devfee] " + std::string(kAccrualNotSavedText)});
    EXPECT_EQ(devfee_accrue_refund(Amount::from_sats(50 * Amount::kPerRvn)), Amount());
    if (c.text) {
      std::ifstream in(devfee_ledger_path());
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.text);
    } else {
      EXPECT_TRUE(std::filesystem::is_directory(devfee_ledger_path()));
    }
  }
  set_log_capture(nullptr, nullptr);
  std::filesystem::remove_all(devfee_ledger_path());
}

TEST(FeeOutputs, PaysAddressWithinOneSatoshi) {
  const std::string a = "RFeeAddress";
  auto out = [&](const char* value, const std::string& address) {
    return parse(std::string(R"({"value":)") + value + R"(,"scriptPubKey":{"addresses":[")" + address + R"("]}})");
  };
  struct Case {
    const char* name;
    Json outputs;
    bool pays;
  } cases[] = {
      {"exact", Json::array({out("0.01", a)}), true},
      {"half a satoshi short", Json::array({out("0.009999995", a)}), true},
      {"two satoshi short", Json::array({out("0.00999998", a)}), false},
      {"other address", Json::array({out("1", "RElse")}), false},
      {"second output", Json::array({out("1", "RElse"), out("0.02", a)}), true},
      {"value not a number", Json::array({out("\"0.01\"", a)}), false},
      {"no addresses", parse(R"([{"value":1,"scriptPubKey":{}}])"), false},
      {"empty", Json::array(), false},
      {"not a list", Json::object(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(vout_pays_address(c.outputs, Amount::from_sats(1'000'000), a), c.pays) << c.name;
}

// A checksummed main-chain address that also passes the plausibility check.
std::string accrual_fee_address() {
  for (int fill = 7; fill < 256; ++fill) {
    std::string a = base58check_encode(kMainP2pkhVersion, Bytes(20, static_cast<std::uint8_t>(fill)));
    if (fee_address_looks_valid(a)) return a;
  }
  return {};
}

class PaidOrders : public test::SimSuite {
 protected:
  static void SetUpTestSuite() {
    test::SimSuite::SetUpTestSuite();
    if (!env_ || !env_->ok) return;
    env_->node.receive(test::fresh_address(*env_), "100", 1);
  }
  void SetUp() override {
    test::SimSuite::SetUp();
    fee_address_ = accrual_fee_address();
    ASSERT_FALSE(fee_address_.empty());
    set_devfee_address_for_tests(fee_address_);
    std::filesystem::remove(devfee_ledger_path());
  }
  void TearDown() override { set_devfee_address_for_tests(std::nullopt); }
  // A payment that sends `to_fee` RVN to the developer-fee address.
  std::string payment(const std::string& to_fee) {
    const std::string shop = test::fresh_address(*env_);
    return env_->result("sendmany", R"(["", {")" + shop + R"(": 1, ")" + fee_address_ + R"(": )" + to_fee + "}]")
        .get<std::string>();
  }
  std::string fee_address_;
};

TEST_F(PaidOrders, AccruesOnlyWhatThePaymentDidNotPay) {
  const std::string fee_paid = payment("0.01");
  const std::string fee_short = payment("0.009");
  struct Case {
    const char* name;
    PaidOrderFee item;
    bool accrued;
    int node_calls;
  } cases[] = {
      {"paid to the developer", {"o1", fee_paid, rvn(0.01), rvn(0.5), rvn(5)}, false, 1},
      {"not paid", {"o2", fee_short, rvn(0.01), rvn(1.0), rvn(1.0)}, true, 1},
      {"undecided, covered", {"o3", "", rvn(0.01), rvn(1.01), rvn(1.0)}, true, 0},
      {"undecided, not covered", {"o4", "  ", rvn(0.01), rvn(1.0), rvn(1.0)}, false, 0},
      {"undecided, one satoshi short of covered", {"o6", "", rvn(0.01), rvn(1.00999999), rvn(1.0)}, true, 0},
      {"undecided, two satoshi short", {"o7", "", rvn(0.01), rvn(1.00999998), rvn(1.0)}, false, 0},
      {"undecided by the node, covered", {"o5", std::string(64, 'a'), rvn(0.01), rvn(1.01), rvn(1.0)}, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(devfee_ledger_path());
    test::take_calls(*env_);
    PriceCalls price;
    order_devfee_run({c.item}, price.lookup());
    EXPECT_EQ(static_cast<int>(test::take_calls(*env_).size()), c.node_calls);
    const Json l = devfee_ledger_load();
    EXPECT_EQ(l["owed"], c.accrued ? 0.01 : 0.0);
    EXPECT_EQ(l["history"].size(), c.accrued ? 1u : 0u);
    if (c.accrued) { EXPECT_EQ(l["history"][0]["order"], c.item.order_id); }
  }
  // A list runs in order, and an order handed over twice accrues once.
  std::filesystem::remove(devfee_ledger_path());
  PriceCalls price;
  order_devfee_run({{"a", fee_short, rvn(0.01), rvn(1), rvn(1)},
                    {"b", fee_short, rvn(0.02), rvn(1), rvn(1)},
                    {"a", fee_short, rvn(0.01), rvn(1), rvn(1)}},
                   price.lookup());
  const Json l = devfee_ledger_load();
  EXPECT_EQ(l["owed"], 0.03);
  ASSERT_EQ(l["history"].size(), 2u);
  EXPECT_EQ(l["history"][0]["order"], "a");
  EXPECT_EQ(l["history"][1]["order"], "b");
}

}  // namespace
}  // namespace qs::devfee
