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
    shop_server::set_server_start_options_for_tests({.address = "127.0.0.1", .port = sim_ws_port()});
    set_public_relays({sim().ws("b"), sim().ws("c"), sim().ws("d")});
    nostr::RelayClientSettings s;
    s.publish_open = s.query_open = s.inbox_open = std::chrono::milliseconds(2500);
    s.publish_answer = s.query_read = std::chrono::milliseconds(2000);
    s.inbox_read = std::chrono::milliseconds(3000);
    s.ca_file = sim().ca_file();
    nostr::set_relay_client_settings_for_tests(s);
  }
  void TearDown() override {
    nostr::set_relay_client_settings_for_tests({});
    set_public_relays({});
    shop_server::set_server_start_options_for_tests({});
  }

  static RelaySim& sim() { return relay_sim(); }
  static uint16_t sim_ws_port() {
    const std::string url = sim().ws("x");
    const size_t colon = url.rfind(':');
    return static_cast<uint16_t>(std::stoi(url.substr(colon + 1)));
  }
  // The four relays' names in relay-list order.
  static std::vector<std::string> names() { return {"api/relay", "b", "c", "d"}; }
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
