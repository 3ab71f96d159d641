#pragma once
// A simulated node with the address and transaction indexes, a fresh data
// home per test, and outside payments made from wallets that are not ours.
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/json.h"
#include "ledger/ledger_book.h"
#include "prices/price_services.h"
#include "support/price_sim.h"
#include "support/node_sim_env.h"

namespace qs::test {

class RefundSimSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new SimEnv(main_chain({"-txindex", "-addressindex"}));
    funded_ = false;
  }
  static void TearDownTestSuite() {
    delete env_;
    env_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(env_->ok) << env_->node.last_error() << env_->node.stderr_text();
    home_ = std::make_unique<NodeHome>(env_->node.datadir());
    env_->node.clear_faults();
  }
  void TearDown() override { home_.reset(); }

  static std::string own_address() { return env_->result("getnewaddress").get<std::string>(); }
  static std::string outside_address(const std::string& seed, const std::string& kind = "p2pkh") {
    return env_->result("sim_outside_address", R"([{"seed":")" + seed + R"(","kind":")" + kind + R"("}])")
        .get<std::string>();
  }
  // {"txid", "sources"}; `from_json` is the "from" array.
  static Json outside_payment(const std::string& to, double amount, const std::string& from_json,
                              int confirmations = 1, const std::string& more = "") {
    return env_->result("sim_outside_payment", R"([{"to":")" + to + R"(","amount":)" + json_write(Json(amount)) +
                                                   R"(,"from":)" + from_json + R"(,"confirmations":)" +
                                                   std::to_string(confirmations) + more + "}]");
  }
  // The methods the node received since `from` calls had come.
  static std::vector<std::string> calls_since(std::size_t from) {
    std::vector<std::string> out;
    Json all = env_->result("sim_calls");
    for (std::size_t i = from; i < all.size(); ++i)
      if (!all[i].get<std::string>().starts_with("sim_")) out.push_back(all[i].get<std::string>());
    return out;
  }
  static std::size_t calls_now() { return env_->result("sim_calls").size(); }

  static inline SimEnv* env_ = nullptr;
  static inline bool funded_ = false;
  std::unique_ptr<NodeHome> home_;
};

// A booked sale: our receiving address, the customer's, the payment.
struct StaffSale {
  std::string order;
  std::string payer;
  std::string txid;
};

// With the price stand-in's defaults (1 RVN = 101.5 won, 1 USD = 1,400 won)
// and a wallet holding enough to refund from.
class PricedRefundSimSuite : public RefundSimSuite {
 protected:
  void SetUp() override {
    RefundSimSuite::SetUp();
    ASSERT_TRUE(PriceSim::get().ok());
    PriceSim::get().reset();
    prices::set_price_services(PriceSim::get().services(std::chrono::milliseconds(3000)));
    prices::clear_fx_cache_for_tests();
    if (!funded_) {
      env_->node.receive(own_address(), "1000", 2);
      funded_ = true;
    }
  }
  void TearDown() override {
    prices::clear_fx_cache_for_tests();
    RefundSimSuite::TearDown();
  }
  // A sale booked in the ledger now and paid from an outside wallet.
  static StaffSale paid_sale(double krw, double rvn) {
    StaffSale s;
    s.order = own_address();
    s.payer = outside_address("staff-payer-" + std::to_string(++seed_));
    Json paid = outside_payment(s.order, rvn, R"([{"address":")" + s.payer + R"(","amount":)" + json_write(Json(rvn + 1)) + "}]");
    s.txid = paid["txid"].get<std::string>();
    Json sale = Json::object({{"kind", "sale"}, {"at", now_unix()}, {"address", s.order}, {"txid", s.txid},
                              {"amount", krw}, {"currency", "KRW"}, {"rvn", rvn}, {"confirmations", 1}});
    EXPECT_TRUE(ledger::ledger_append(sale).ok());
    return s;
  }
  static inline int seed_ = 0;
};

}  // namespace qs::test
