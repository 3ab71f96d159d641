#pragma once
// Browser flows with the program's own price-services file pointed where
// the test says, among them a shop network whose internet accepts every
// connection and never answers: a loopback server that says nothing until
// the client hangs up.
#include <chrono>
#include <string>

#include "base/files.h"
#include "browser_flows.h"
#include "home/paths.h"
#include "prices/price_services.h"
#include "prices/price_settings.h"
#include "prices/prices_commands.h"
#include "shop/price_source.h"
#include "support/loopback_server.h"

namespace qs::test {

class StalledNetFlows : public BrowserFlows {
 protected:
  void TearDown() override {
    prices::set_price_services(prices::PriceServices{});
    prices::clear_fx_cache_for_tests();
    shop::set_price_source(nullptr);
    BrowserFlows::TearDown();
  }
  // After the boot (the file lives in the data folder): the program's
  // price-services file naming `bases`, each ask held `bases.limit` (the
  // file keeps the limit it finds), read as at start.
  void use_price_services(const prices::PriceServices& bases) {
    const Json services{
        {"upbit", bases.upbit}, {"bithumb", bases.bithumb},         {"binance", bases.binance},
        {"okx", bases.okx},     {"frankfurter", bases.frankfurter}, {"exchangerate_api", bases.exchangerate_api}};
    ASSERT_TRUE(write_file_atomic(app_home_dir() / prices::kPriceServicesFile, json_write(services)));
    prices::set_price_services(prices::PriceServices{.limit = bases.limit});
    prices::clear_fx_cache_for_tests();
    prices::prices_subsystem().install();
    ASSERT_EQ(prices::price_services().upbit, bases.upbit);
  }
  // Every service the stalled one.
  void stall_price_services(std::chrono::milliseconds limit) {
    const std::string base = "http://127.0.0.1:" + std::to_string(stalled_.port());
    use_price_services({.upbit = base,
                        .bithumb = base,
                        .binance = base,
                        .okx = base,
                        .frankfurter = base,
                        .exchangerate_api = base,
                        .limit = limit});
  }

  testing::LoopbackServer stalled_{[](testing::Connection& c) { c.wait_for_close(); }, 64};
};

}  // namespace qs::test
