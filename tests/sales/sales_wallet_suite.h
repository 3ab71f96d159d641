#pragma once
// A simulated node whose encrypted wallet holds RVN and the asset ART (with
// its owner token), the price stand-in for the developer fee's dollar price,
// and the sales commands behind a headless shell. Each test starts with the
// wallet locked, a fresh buyer address in to_ and an empty call record.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

#include "prices/price_services.h"
#include "sales/sales_commands.h"
#include "support/data_home_test.h"
#include "support/price_sim.h"
#include "support/wallet_test_support.h"

namespace qs::sales::test_support {

class SalesWalletSuite : public test::EncryptedWalletSuite {
 protected:
  static void SetUpTestSuite() { start_selling({}); }
  // The node started with `args` more.
  static void start_selling(std::vector<std::string> args) {
    start_encrypted(test::main_chain(std::move(args)));
    if (!env_ || !env_->ok) return;
    env_->node.receive(test::fresh_address(*env_), "2000", 1);
    open_wallet(600);
    env_->result("issue", R"(["ART",1000,"","",0,true,false,""])");
    env_->node.generate(1);
  }
  void SetUp() override {
    EncryptedWalletSuite::SetUp();
    ASSERT_TRUE(test::PriceSim::get().ok());
    prices::set_price_services(test::PriceSim::get().services(std::chrono::milliseconds(3000)));
    to_ = test::fresh_address(*env_);
    test::take_calls(*env_);
  }
  std::string run(std::string_view command, const Json& payload = Json::object()) {
    const InvokeAnswer a = shell_.run_json(command, payload);
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  // How many transfers the node was asked for since the last take.
  int transfers() {
    int n = 0;
    for (const std::string& c : test::take_calls(*env_)) n += c.starts_with("transfer ") ? 1 : 0;
    return n;
  }

  std::string to_;
  test::SubsystemShell shell_{sales_subsystem()};
};

}  // namespace qs::sales::test_support
