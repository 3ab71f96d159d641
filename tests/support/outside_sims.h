#pragma once
// The stand-ins of the outside services for the chain tests: the public
// explorer / attack-cost service and the Electrum-style server, each
// started once per test program and pointed at by the program's settings.
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "chain/outside_services.h"
#include "chain/electrum_client.h"
#include "support/sim_node.h"

namespace qs::test {

class ExplorerSim {
 public:
  static ExplorerSim& get() {
    static ExplorerSim sim;
    return sim;
  }
  bool ok() const { return ok_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(service_.port()); }
  // Points both outside-service settings at the stand-in.
  void use() const {
    chain::set_public_explorer_base(base());
    chain::set_attack_cost_service_base(base());
  }
  // POST /sim/set with a JSON object text.
  void set(const std::string& config) {
    const auto r = http_request(service_.port(), "POST", "/sim/set", config);
    EXPECT_EQ(r.status, 200) << config;
  }
  void clear_faults() { set(R"({"clear_faults":true})"); }
  Json requests() {
    auto r = json_parse(http_request(service_.port(), "GET", "/sim/requests", "").body);
    return r ? *r : Json::array();
  }
  // Requests seen so far whose path begins with `prefix`.
  int count(const std::string& prefix) {
    int n = 0;
    for (const Json& q : requests())
      if (q["path"].get<std::string>().starts_with(prefix)) ++n;
    return n;
  }

 private:
  ExplorerSim() { ok_ = service_.start("explorer-sim"); }
  SimService service_;
  bool ok_ = false;
};

class ElectrumSimServer {
 public:
  static ElectrumSimServer& get() {
    static ElectrumSimServer sim;
    return sim;
  }
  bool ok() const { return ok_; }
  void use() const { chain::set_electrum_endpoint_for_tests(service_.port(), std::chrono::seconds(10)); }
  // A control call ("sim.add_utxo", "sim.set_result", "sim.fault", ...).
  Json control(const std::string& method, const std::string& params_json) {
    use();
    auto params = json_parse(params_json);
    EXPECT_TRUE(params) << params_json;
    auto r = chain::electrum_call(method, params ? *params : Json::array());
    EXPECT_TRUE(r) << method << ": " << r.message();
    return r ? *r : Json();
  }
  int requests() { return static_cast<int>(control("sim.requests", "[]").size()); }

 private:
  ElectrumSimServer() { ok_ = service_.start("electrum-sim"); }
  SimService service_;
  bool ok_ = false;
};

}  // namespace qs::test
