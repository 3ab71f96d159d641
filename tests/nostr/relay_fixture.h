#pragma once
// The relay client's tests: the relay double stands in for all four relays
// of the relay list (the local one at "/api/relay" on its port, then "b",
// "c" and "d"), with deadlines short enough for a table of cases.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "home/public_relays.h"
#include "nostr/relay_list.h"
#include "nostr/relay_socket.h"
#include "shop_server/server_start.h"
#include "support/relay_sim.h"
#include "support/relay_sim_list.h"

namespace qs::test {

inline RelaySim& relay_sim() {
  static RelaySim sim;
  return sim;
}

class RelayClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(relay_sim().start()); }
  static void TearDownTestSuite() { relay_sim().stop(); }

  void SetUp() override {
    ASSERT_TRUE(sim().reset());
    point_relay_list_at(sim());
  }
  void TearDown() override { restore_relay_list(); }

  static RelaySim& sim() { return relay_sim(); }
  static uint16_t sim_ws_port() { return relay_sim_ws_port(sim()); }
  // The four relays' names in relay-list order.
  static std::vector<std::string> names() { return relay_sim_names(); }
  static std::vector<std::string> urls() { return nostr::relay_list(); }
  // The same scripts on all four.
  static void script_all(const Json& scripts) {
    for (const std::string& n : names()) ASSERT_TRUE(sim().script(n, scripts));
  }
  static int all_connections() {
    int n = 0;
    for (const std::string& name : names()) n += sim().connections(name);
    return n;
  }
};

}  // namespace qs::test
