#pragma once
// The price services stand-in, started once per test program, and a fixture
// that points the six base addresses at it with a short request limit.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/json.h"
#include "prices/price_services.h"
#include "support/sim_node.h"

namespace qs::test {

class PriceSim {
 public:
  static PriceSim& get() {
    static PriceSim sim;
    return sim;
  }
  bool ok() const { return ok_; }
  std::string base(const std::string& service) const {
    return "http://127.0.0.1:" + std::to_string(service_.port()) + "/" + service;
  }
  // Each service at its own prefix, so a request sent to another
  // service's base finds no route.
  prices::PriceServices services(std::chrono::milliseconds limit) const {
    return {.upbit = base("upbit"),
            .bithumb = base("bithumb"),
            .binance = base("binance"),
            .okx = base("okx"),
            .frankfurter = base("frankfurter"),
            .exchangerate_api = base("erapi"),
            .limit = limit};
  }
  void reset() { EXPECT_EQ(http_request(service_.port(), "POST", "/sim/reset", "").status, 200); }
  // POST /sim/set with a JSON object text.
  void set(const std::string& config) {
    EXPECT_EQ(http_request(service_.port(), "POST", "/sim/set", config).status, 200) << config;
  }
  // The routes asked so far, in order ("?" for a path no route knows).
  std::vector<std::string> routes() {
    std::vector<std::string> out;
    auto r = json_parse(http_request(service_.port(), "GET", "/sim/requests", "").body);
    if (!r) return out;
    for (const Json& q : *r) out.push_back(q["route"].is_string() ? q["route"].get<std::string>() : "?");
    return out;
  }
  // The routes asked, each run of `sizes` sorted: the sources of one step
  // are asked side by side, in no promised order (the rest as asked).
  std::vector<std::string> routes_in_steps(std::vector<size_t> sizes) { return in_steps(routes(), sizes); }
  static std::vector<std::string> in_steps(std::vector<std::string> list, const std::vector<size_t>& sizes) {
    size_t at = 0;
    for (size_t n : sizes) {
      if (at + n > list.size()) break;
      std::sort(list.begin() + at, list.begin() + at + n);
      at += n;
    }
    return list;
  }
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    auto r = json_parse(http_request(service_.port(), "GET", "/sim/requests", "").body);
    if (!r) return out;
    for (const Json& q : *r) out.push_back(q["path"].get<std::string>());
    return out;
  }

 private:
  PriceSim() { ok_ = service_.start("prices-sim"); }
  SimService service_;
  bool ok_ = false;
};

inline constexpr int64_t kPriceTestNow = 1'800'000'000;

class PriceSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim().ok());
    sim().reset();
    prices::set_price_services(sim().services(std::chrono::milliseconds(1500)));
    prices::clear_fx_cache_for_tests();
    set_test_clock_ms(kPriceTestNow * 1000);
  }
  void TearDown() override {
    clear_test_clock();
    prices::clear_fx_cache_for_tests();
  }
  static PriceSim& sim() { return PriceSim::get(); }
};

}  // namespace qs::test
